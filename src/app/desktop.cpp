// The desktop mode, built as the shared module that quorvia-time loads when
// it is not started as a browser's native-messaging host.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "auth/sign_in.h"
#include "bridge/manifests.h"
#include "db/data_dir.h"
#include "app/app_shell.h"
#include "app/context.h"
#include "app/crash.h"
#include "app/deep_link.h"
#include "app/run.h"
#include "app/setup.h"
#include "app/sign_in_port.h"
#include "app/state.h"
#include "commands/dispatch.h"
#include "commands/sign_in_port.h"
#include "platform/linux/curl_http.h"
#include "platform/linux/display_backend.h"
#include "platform/linux/gtk_failure_dialog.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/opener_linux.h"
#include "platform/linux/secret_credential.h"
#include "platform/linux/tray_linux.h"
#include "platform/linux/updater_linux.h"
#include "platform/linux/x11_activity.h"
#include "platform/linux/x11_capture.h"
#include "platform/linux/x11_shortcuts.h"
#include "platform/shell_router.h"
#include "platform/updater_plugin.h"
#include "shot/scheduler.h"
#include "watch/watcher.h"

namespace qt::app {
namespace {

// Shortcuts when the X display refuses key grabs altogether: every
// registration fails with the reason, which set-up reports.
class UnavailableShortcuts : public platform::GlobalShortcuts {
 public:
  explicit UnavailableShortcuts(std::string why) : why_(std::move(why)) {}
  Status register_shortcut(const std::string&, Handler) override { return err(why_); }
  Status unregister_shortcut(const std::string&) override { return {}; }
  bool is_registered(const std::string&) const override { return false; }

 private:
  std::string why_;
};

class ShellResponder : public commands::Responder {
 public:
  explicit ShellResponder(platform::Responder r) : r_(std::move(r)) {}
  void answer(std::string json_text) override { r_.answer(std::move(json_text)); }
  void reject(nlohmann::json value) override { r_.reject(value); }

 private:
  platform::Responder r_;
};

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && std::string(v) == "1";
}

}  // namespace

int run_application(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // First, while this is the only thread: the choice may set GDK_BACKEND.
  platform::choose_display_backend();
  // A start that cannot go on says why in a window where there is a display.
  std::shared_ptr<platform::FailureDialog> failure_dialog = platform::make_gtk_failure_dialog();

  // The context, on its own large stack.
  auto context = context_thread();
  if (!context) stop_start(context.error(), failure_dialog.get());
  const auto& config = context->config;

  // Crash reporting (off when the build has no DSN).
  auto crash = CrashReporter::start(config::crash_report_dsn(),
                                    {"quorvia-time@" + config.identity.version});
  if (!crash) stop_start(crash.error(), failure_dialog.get());

  // The shell. WebKit's DMA-BUF renderer keeps a GPU-style buffer set per
  // view that costs ~50 MB across the processes for windows this small; the
  // shared-memory path draws them just as well. A value set by the person wins.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  auto opener = std::make_shared<platform::LinuxOpener>();
  platform::ShellOptions options;
  options.identifier = config.identity.identifier;
  options.product_name = config.identity.product_name;
  options.version = config.identity.version;
  options.grant = config.grant;
  options.bundle_type = commands::bundle_type();
  // Test-only: lets WebKit's WebDriver drive the windows.
  options.automation = env_on("QUORVIA_TIME_AUTOMATION");
  auto made = platform::make_gtk_shell(options, *opener);
  if (!made) stop_start("error while running application: " + made.error(), failure_dialog.get());
  std::shared_ptr<platform::Shell> shell = std::move(*made);

  core::AppHandle app{std::make_shared<core::ManagedState>()};
  app.state->manage(*crash);

  Services services;
  services.shell = shell;
  services.opener = opener;
  services.tray = platform::make_linux_tray(config.identity.identifier);
  // The session probe asks it too (set-up's choice of question).
  services.credentials = std::make_shared<platform::SecretCredentialStore>();
  services.data_dir = [] { return db::data_dir(); };
  services.refresh_bridge_manifests = [] { bridge::refresh_bridge_manifests(); };
  services.start_activity_watcher = [](const core::AppHandle& a) { watch::start_activity_watcher(a); };
  services.start_screenshot_scheduler = [](const core::AppHandle& a) { shot::start_screenshot_scheduler(a); };
  services.manage_more = [opener, shell](const core::AppHandle& a) {
    // Registered by manage_services, noted by the session probe.
    auto credentials = a.try_get<platform::CredentialStore>();
    auto http = std::make_shared<platform::CurlHttpClient>();
    a.state->manage<platform::HttpClient>(http);
    auto sign_in = std::make_shared<auth::SignIn>(*credentials, *http, *opener, *shell,
                                                  config::service_origin());
    a.state->manage(sign_in);
    a.state->manage<commands::SignInPort>(make_sign_in_port(sign_in));
    a.state->manage<platform::ActivityServices>(platform::make_x11_activity_services());
    a.state->manage<platform::ScreenshotServices>(platform::make_x11_screenshot_services());
  };
  auto shortcuts = platform::make_x11_shortcuts();
  if (shortcuts)
    services.shortcuts = std::shared_ptr<platform::GlobalShortcuts>(std::move(*shortcuts));
  else
    services.shortcuts = std::make_shared<UnavailableShortcuts>(shortcuts.error());
  manage_services(app, services);

  // The updater plug-in, for this copy's installer kind.
  platform::UpdaterConfig updater_config;
  updater_config.endpoint = config.updater.endpoint;
  updater_config.pubkey = config.updater.pubkey;
  updater_config.arch = platform::build_arch();
  updater_config.current_version = config.identity.version;
  updater_config.bundle_type = options.bundle_type;
  platform::LinuxUpdaterOptions updater_options;
  updater_options.app_root = platform::running_program_folder();
  updater_options.user_agent = "quorvia-time-updater/" + config.identity.version;
  auto updater = std::make_shared<platform::UpdaterPlugin>(
      platform::make_linux_updater(updater_config, updater_options), *shell);

  // The command handler; run_shell adds the others and the quit step.
  const std::string own_origin = platform::own_origin(options);
  auto invoke = [weak = WeakApp(app), own_origin, crash = *crash, updater](
                    const platform::InvokeRequest& req, platform::Responder responder) {
    auto app = weak.lock();
    if (req.origin != own_origin) {
      responder.reject(commands::command_not_allowed_text(req.name));
      return;
    }
    if (req.name == "plugin:crash|breadcrumb") {
      crash->add_breadcrumb(req.args.is_object() ? req.args.value("breadcrumb", nlohmann::json())
                                                : nlohmann::json());
      responder.answer(std::string("null"));
      return;
    }
    if (req.name == "plugin:crash|envelope") {
      crash->capture_envelope(req.raw ? req.body : req.args.dump());
      responder.answer(std::string("null"));
      return;
    }
    if (req.name.rfind("plugin:updater|", 0) == 0) {
      if (!updater->handle(req, responder)) responder.reject(commands::command_not_found_text(req.name));
      return;
    }
    commands::Invocation inv;
    inv.command = req.name;
    if (req.raw)
      inv.args = std::vector<std::uint8_t>(req.body.begin(), req.body.end());
    else
      inv.args = req.args;
    inv.app = app;
    inv.responder = std::make_shared<ShellResponder>(responder);
    if (!commands::invoke_handler(std::move(inv)))
      responder.reject(commands::command_not_found_text(req.name));
  };
  RunOptions run_options;
  run_options.shots_dir = db::data_dir();
  if (run_options.shots_dir) *run_options.shots_dir /= "shots";
  run_options.bench = env_on("QUORVIA_TIME_BENCH");
  run_options.failure_dialog = failure_dialog;

  // The event loop; it ends with the code of the exit carried out.
  return run_shell(app, *context, services, args, invoke, run_options);
}
}  // namespace qt::app

extern "C" __attribute__((visibility("default"))) int quorvia_desktop_main(int argc, char** argv) {
  return qt::app::run_application(argc, argv);
}
