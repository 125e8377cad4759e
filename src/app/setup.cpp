#include "app/setup.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "auth/noted_credentials.h"
#include "auth/sign_in.h"
#include "db/store.h"
#include "db/wal_upkeep.h"
#include "app/deep_link.h"
#include "app/state.h"
#include "app/bubbles.h"
#include "app/placement.h"
#include "app/tray_menu.h"
#include "app/windows.h"
#include "core/hooks.h"
#include "core/hotkeys.h"

namespace qt::app {
namespace {

class Toggler : public core::MainWindowToggler {
 public:
  void toggle_main_window(const core::AppHandle& app) override { app::toggle_main_window(app); }
};

// The window catalogue as the window commands reach it.
class Windows : public core::WindowOpener {
 public:
  void show_main_window(const core::AppHandle& app) override { app::show_main_window(app); }
  void open_settings_window(const core::AppHandle& app) override { app::open_settings_window(app); }
  void open_welcome_window(const core::AppHandle& app) override { app::open_welcome_window(app); }
  void open_getstarted_window(const core::AppHandle& app) override { app::open_getstarted_window(app); }
  void open_update_window(const core::AppHandle& app) override { app::open_update_window(app); }
};

class TrayRefresher : public core::TrayMenuRefresher {
 public:
  void sync_tray_items(const core::AppHandle& app) override { apply_tray_items(app); }
};

// The form and bubble windows as the commands reach them.
class Forms : public core::FormWindows {
 public:
  void set_form_open(const core::AppHandle& app, bool open) override { app::set_form_open(app, open); }
  void show_entry_form(const core::AppHandle& app, std::string payload) override {
    app::show_entry_form(app, std::move(payload));
  }
  void hide_main_window(const core::AppHandle& app) override {
    if (auto main = get_main_window(app)) (void)main->hide();
    follow_notify_window(app);
  }
};

class Bubbles : public core::Notifications {
 public:
  void push(const core::AppHandle& app, Bubble bubble) override { push_bubble(app, std::move(bubble)); }
  std::vector<Bubble> list(const core::AppHandle& app) override { return list_bubbles(app); }
  void resize(const core::AppHandle& app, double height) override { resize_notify_window(app, height); }
  void dismiss(const core::AppHandle& app, const std::string& id) override { dismiss_bubble(app, id); }
  void action(const core::AppHandle& app, const std::string& id, const std::string& action) override {
    handle_bubble_action(app, id, action);
  }
};

uint32_t to_physical(double logical, double scale) {
  double v = std::round(logical * scale);  // half away from zero
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

}  // namespace

void DeepLinkService::test_command_line(const std::vector<std::string>& argv) {
  auto link = deep_link_from_args(argv, schemes_);
  if (!link) return;
  std::function<void(const nlohmann::json&)> listener;
  {
    std::lock_guard lock(mu_);
    current_ = {*link};
    listener = listener_;
  }
  if (listener) listener(nlohmann::json::array({*link}));
}

std::vector<std::string> DeepLinkService::current_links() const {
  std::lock_guard lock(mu_);
  return current_;
}

void DeepLinkService::on_new_url(std::function<void(const nlohmann::json&)> listener) {
  std::lock_guard lock(mu_);
  listener_ = std::move(listener);
}

std::optional<double> parse_setting_number(const std::string& text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  if (text.find_first_of("xX") != std::string::npos &&
      text.find_first_of("nN") == std::string::npos)
    return std::nullopt;  // no hexadecimal floats
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return v;
}

void manage_services(const core::AppHandle& app, const Services& s) {
  auto& state = *app.state;
  if (s.shell) {
    state.manage<platform::Shell>(s.shell);
    state.manage<platform::Events>(std::static_pointer_cast<platform::Events>(s.shell));
  }
  if (s.shortcuts) state.manage<platform::GlobalShortcuts>(s.shortcuts);
  if (s.opener) state.manage<platform::Opener>(s.opener);
  if (s.tray) state.manage<platform::Tray>(s.tray);
  std::weak_ptr<platform::Shell> weak_shell = s.shell;
  SessionProbe::Runner start = s.ask_off_main;
  if (!start) start = [](SessionProbe::Task t) { std::thread(std::move(t)).detach(); };
  SessionProbe::Ask ask = s.stored_session_known;
  if (!ask && s.credentials) ask = [store = s.credentials] { return auth::stored_session_known(*store); };
  if (!ask) ask = [] { return std::optional<bool>(false); };
  // Signed out: a token the keyring has not let go of yet is no session.
  auto removing = [weak = WeakApp(app)] {
    auto sign_in = weak.lock().try_get<auth::SignIn>();
    return sign_in && sign_in->removing_token();
  };
  auto probe = std::make_shared<SessionProbe>(
      [ask, removing]() -> std::optional<bool> {
        if (removing()) return false;
        return ask();
      },
      std::move(start), [weak_shell](SessionProbe::Task t) {
        if (auto shell = weak_shell.lock()) shell->dispatch(std::move(t));
      });
  // A late answer, or one that changed behind the program's back, reaches
  // the pages and on_session_changed like any sign-in or sign-out.
  probe->on_change([weak = WeakApp(app)](bool) {
    auto app = weak.lock();
    if (auto events = app.try_get<platform::Events>()) events->emit("session-changed", nullptr);
  });
  state.manage(probe);
  // The sign-in's own token writes, reads and removals keep the probe's
  // answer current without asking the store again.
  if (s.credentials) {
    state.manage<platform::CredentialStore>(std::make_shared<auth::NotedCredentialStore>(
        s.credentials, [weak = std::weak_ptr<SessionProbe>(probe), removing](bool stored) {
          if (stored && removing()) return;
          if (auto p = weak.lock()) p->note(stored);
        }));
  }
  state.manage(std::make_shared<DeepLinkService>(s.deep_link_schemes));
  state.manage<core::MainWindowToggler>(std::make_shared<Toggler>());
  state.manage<core::WindowOpener>(std::make_shared<Windows>());
  state.manage<core::TrayMenuRefresher>(std::make_shared<TrayRefresher>());
  state.manage<core::FormWindows>(std::make_shared<Forms>());
  state.manage<core::Notifications>(std::make_shared<Bubbles>());
}

void on_session_changed(const core::AppHandle& app) {
  core::sync_tray_items(app);
  if (signed_in(app)) {
    if (!core::onboarding_done(app)) open_getstarted_window(app);
    if (auto welcome = get_window(app, "welcome")) (void)welcome->close();
    return;
  }
  if (auto main = get_main_window(app)) (void)main->hide();
  open_welcome_window(app);
}

void listen_session_changed(const core::AppHandle& app) {
  auto shell = app.try_get<platform::Shell>();
  if (!shell) return;
  // The native sign-in sends it from a worker thread; windows are the main
  // thread's business.
  std::weak_ptr<platform::Shell> weak = shell;
  shell->listen("session-changed", [weak_app = WeakApp(app), weak](const nlohmann::json&) {
    auto s = weak.lock();
    if (!s) return;
    s->dispatch([weak_app] {
      if (auto app = weak_app.lock(); app.state) on_session_changed(app);
    });
  });
}

namespace {

// The settings the start needs, read before the store is shared.
struct StartSettings {
  std::string hotkey, show_hotkey;
  bool onboarded = false;
  std::optional<std::pair<double, double>> saved_size;  // the popover's, in logical pixels
};

Result<StartSettings> read_start_settings(db::Connection& conn) {
  StartSettings out;
  auto read = [&](const char* key) { return db::meta_get(conn, key); };
  auto hotkey = read("setting:hotkey");
  if (!hotkey) return err(hotkey.error());
  auto show_hotkey = read("setting:show_hotkey");
  if (!show_hotkey) return err(show_hotkey.error());
  auto onboarding = read("setting:onboarding_done");
  if (!onboarding) return err(onboarding.error());
  auto dock_icon = read("setting:dock_icon");  // not used on this platform
  if (!dock_icon) return err(dock_icon.error());
  auto window_w = read("setting:window_w");
  if (!window_w) return err(window_w.error());
  auto window_h = read("setting:window_h");
  if (!window_h) return err(window_h.error());
  out.hotkey = hotkey->value_or(std::string(core::default_hotkey));
  out.show_hotkey = show_hotkey->value_or(std::string(core::default_show_hotkey));
  out.onboarded = *onboarding && **onboarding == "1";
  if (*window_w && *window_h) {
    auto w = parse_setting_number(**window_w), h = parse_setting_number(**window_h);
    if (w && h && *w > 0 && *h > 0) out.saved_size = {*w, *h};
  }
  return out;
}

// The window the session calls for. Without an answer yet, it waits a moment
// for a late one, then opens as signed out; a later answer "signed in" comes
// as "session-changed" and on_session_changed takes it from there.
void open_first_window(const core::AppHandle& app, const Services& s, const std::shared_ptr<SessionProbe>& probe,
                       bool onboarded) {
  std::optional<bool> known_session = probe ? probe->known() : std::optional<bool>(false);
  if (known_session) {
    if (*known_session && !onboarded) open_getstarted_window(app);
    if (!*known_session) open_welcome_window(app);
    return;
  }
  auto once = std::make_shared<std::atomic<bool>>(false);
  auto first_window = [weak = WeakApp(app), once] {
    auto app = weak.lock();
    if (!app.state || once->exchange(true)) return;
    if (!signed_in(app)) open_welcome_window(app);
    else if (!core::onboarding_done(app)) open_getstarted_window(app);
  };
  probe->when_known(first_window);
  std::weak_ptr<platform::Shell> weak_shell = s.shell;
  start_worker(app, [weak_shell, first_window, wait = s.first_window_wait] {
    std::this_thread::sleep_for(wait);
    if (auto shell = weak_shell.lock()) shell->dispatch(first_window);
  });
}

}  // namespace

Status setup_app(const core::AppHandle& app, const Services& s) {
  auto& state = *app.state;

  // The updater has no service of its own in this build.

  std::optional<std::filesystem::path> dir = s.data_dir ? s.data_dir() : std::nullopt;
  if (!dir) return err("could not find the application data folder");
  const auto store_path = *dir / db::STORE_FILE_NAME;
  auto store_failed = [&](const std::string& error) -> Status {
    state.manage(std::make_shared<StoreAtFault>(StoreAtFault{store_path}));
    return err(error);
  };
  auto conn = db::open_store(store_path);
  if (!conn) return store_failed(conn.error());
  auto settings = read_start_settings(*conn);
  if (!settings) return store_failed(settings.error());
  // Signed in: set-up never waits for the credential store's answer; the
  // first window goes by what is known when it is chosen.
  auto probe = app.try_get<SessionProbe>();
  if (probe) probe->ask_first();

  state.manage(std::make_shared<db::Db>(std::move(*conn)));
  state.emplace<core::DetachState>();
  state.emplace<ResizeState>();
  state.emplace<HiddenAt>();
  state.emplace<DragWatch>();
  state.emplace<core::FormOpen>();
  state.emplace<core::EntryFormPayload>();
  state.emplace<core::PendingLink>();
  if (s.manage_more) s.manage_more(app);

  if (auto links = app.try_get<DeepLinkService>()) {
    links->on_new_url([weak = WeakApp(app)](const nlohmann::json& payload) {
      if (auto app = weak.lock(); app.state) on_deep_link_urls(app, payload);
    });
    if (s.shell) (void)s.shell->register_url_scheme(std::string(kDeepLinkScheme));
    for (const auto& link : links->current_links()) handle_deep_link(app, link);
  }

  state.emplace<PlacingMain>();
  state.emplace<NotifySliding>();
  state.emplace<SettingsGotoSlot>();
  state.emplace<BubbleQueue>();
  state.emplace<core::UpdateInstalled>();

  if (settings->saved_size) {
    if (auto main = get_main_window(app)) {
      double scale = main->scale_factor().ok() ? *main->scale_factor() : 1.0;
      (void)main->set_size({to_physical(settings->saved_size->first, scale),
                            to_physical(settings->saved_size->second, scale)});
    }
  }

  // The neighbours: browser registrations, the activity sampler and the
  // screenshot thread; beside them the store's log upkeep.
  if (s.refresh_bridge_manifests) s.refresh_bridge_manifests();
  // Kept with the rest of the state, which stops it when the program is done.
  if (auto upkeep = db::start_wal_upkeep(app.try_get<db::Db>()))
    state.manage(std::shared_ptr<db::WalUpkeep>(std::move(upkeep)));
  if (s.start_activity_watcher) s.start_activity_watcher(app);
  if (s.start_screenshot_scheduler) s.start_screenshot_scheduler(app);

  // The tray icon with its menu, the menu's items kept for the enabling
  // rules, which apply at once.
  if (auto tray = build_tray(app); !tray) return tray;

  listen_session_changed(app);
  open_first_window(app, s, probe, settings->onboarded);

  if (s.shortcuts) {
    auto reg = [&](const std::string& accelerator, platform::GlobalShortcuts::Handler handler) {
      auto st = s.shortcuts->register_shortcut(accelerator, std::move(handler));
      if (!st)
        std::fprintf(stderr, "global hotkey %s could not be registered: %s\n",
                     accelerator.c_str(), st.error().c_str());
    };
    auto weakly = [weak = WeakApp(app)](auto make) -> platform::GlobalShortcuts::Handler {
      return [weak, make](platform::ShortcutState state) {
        if (auto app = weak.lock(); app.state) make(app)(state);
      };
    };
    reg(settings->hotkey, weakly([](const core::AppHandle& a) { return core::hotkey_handler(a); }));
    reg(settings->show_hotkey, weakly([](const core::AppHandle& a) { return core::show_hotkey_handler(a); }));
  }
  return {};
}

void stop_running_on_quit(const core::AppHandle& app) {
  auto db = app.try_get<db::Db>();
  if (!db) return;
  auto guard = db->lock();
  if (!guard) return;
  auto& conn = guard->conn();
  auto setting = db::meta_get(conn, "setting:stop_on_quit");
  if (!setting || !*setting || **setting != "1") return;
  auto rows = db::select_entries(
      conn,
      "WHERE started_at IS NOT NULL AND ended_at IS NULL AND deleted = 0 AND parallel = 0 LIMIT 1");
  if (!rows || rows->empty()) return;
  db::Entry entry = rows->front();
  int64_t started = entry.started_at.value_or(0);
  std::time_t now = std::time(nullptr);
  int64_t ended = now < 0 ? started : std::max<int64_t>(now, started);
  entry.ended_at = ended;
  entry.seconds = ended - started;
  entry.dirty = 1;
  (void)db::save(conn, entry);
}

}  // namespace qt::app
