// Window, form and update commands whose bodies need no window.
#include <cstring>

#include "lib/commands/bodies.h"
#include "lib/commands/reply.h"
#include "lib/commands/dispatch.h"
#include "lib/core/app_state.h"
#include "lib/core/hooks.h"

// The installer kind this executable was packaged as. Packaging rewrites the
// last three bytes in the built file (DEB, RPM, APP, MSI or NSS); a plain
// build keeps UNK.
extern "C" [[gnu::used]] volatile const char quorvia_installer_kind[28] = "QUORVIA_INSTALLER_KIND__UNK";

namespace qt::commands {

namespace {
constexpr std::string_view kMarkerStem = "QUORVIA_INSTALLER_KIND__";
}

std::string update_mode_for(std::string_view marker) {
  auto is = [&](std::string_view kind) {
    return marker.size() == kMarkerStem.size() + 3 && marker.substr(0, kMarkerStem.size()) == kMarkerStem &&
           marker.substr(kMarkerStem.size()) == kind;
  };
  if (is("DEB") || is("RPM")) return "prompted";
  if (is("APP") || is("MSI") || is("NSS")) return "unattended";
  return "none";
}

Reply update_mode() {
  // Read afresh every time, byte by byte, so the compiler cannot fold it.
  char marker[27];
  for (std::size_t i = 0; i < sizeof marker; ++i) marker[i] = quorvia_installer_kind[i];
  return json_reply(nlohmann::json(update_mode_for(std::string_view(marker, sizeof marker))));
}

Reply toggle_window(App app) {
  auto toggler = app.try_get<app::MainWindowToggler>();
  if (!toggler) return err(command_not_available_text("toggle_window"));
  toggler->toggle_main_window(app);
  return null_reply();
}

Reply update_installed(App app) {
  if (auto flag = app.try_get<app::UpdateInstalled>()) flag->value = true;
  return null_reply();
}

Reply form_gutter() { return json_reply(nlohmann::json(160.0)); }

namespace {
Reply optional_text_reply(const std::optional<std::string>& text) {
  if (!text) return null_reply();
  return json_reply(nlohmann::json(*text));
}
}  // namespace

Reply entry_form_payload(App app) {
  auto payload = app.try_get<app::EntryFormPayload>();
  return optional_text_reply(payload ? payload->copy() : std::nullopt);
}

Reply take_entry_link(App app) {
  auto link = app.try_get<app::PendingLink>();
  return optional_text_reply(link ? link->take() : std::nullopt);
}

Reply set_dock_icon(App, Db db, bool visible) {
  return with_store(db, [&](db::Connection& c) {
    return status_reply(db::meta_put(c, "setting:dock_icon", visible ? "1" : "0"));
  });
}

Reply window_detached(App app) {
  auto state = app.try_get<app::DetachState>();
  return std::string(state && state->detached ? "true" : "false");
}

}  // namespace qt::commands
