#include "app/deep_link.h"

#include "app/setup.h"
#include "app/state.h"
#include "app/windows.h"
#include "platform/events.h"
#include "platform/url.h"

namespace qt::app {

void handle_deep_link(const core::AppHandle& app, std::string_view url) {
  auto payload = parse_entry_link(url);
  if (!payload) return;
  // Before the credential store's first answer a link waits for it (an
  // unlock prompt, say) rather than being refused as from a signed-out person.
  auto probe = app.try_get<SessionProbe>();
  if (probe && !probe->known()) {
    probe->when_known([weak = WeakApp(app), link = std::string(url)] {
      if (auto app = weak.lock(); app.state) handle_deep_link(app, link);
    });
    return;
  }
  if (!signed_in(app) || !core::onboarding_done(app)) return;
  if (auto pending = app.try_get<core::PendingLink>()) pending->put(*payload);
  show_main_window(app);
  if (auto events = app.try_get<platform::Events>()) events->emit_to("main", "entry:link", nullptr);
}

void on_deep_link_urls(const core::AppHandle& app, const nlohmann::json& payload) {
  if (!payload.is_array()) return;
  std::vector<std::string> urls;
  for (const auto& item : payload) {
    if (!item.is_string() || !parse_url(item.get<std::string>())) return;
    urls.push_back(item.get<std::string>());
  }
  for (const auto& url : urls) handle_deep_link(app, url);
}

void on_second_instance(const core::AppHandle& app, const std::vector<std::string>& args,
                        const std::string& /*cwd: not used*/) {
  if (auto links = app.try_get<DeepLinkService>()) links->test_command_line(args);
  if (auto main = get_main_window(app)) {
    (void)main->show();
    (void)main->set_focus();
  }
}

}  // namespace qt::app
