#include "app/run.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app_config.h"
#include "app/app_shell.h"
#include "auth/sign_in.h"
#include "app/deep_link.h"
#include "app/state.h"

namespace qt::app {
namespace {

void bench_mark(bool on, const std::string& what) {
  if (!on) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  long long ms = static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  std::fprintf(stderr, "bench: %lld %s\n", ms, what.c_str());
}

}  // namespace

void report_start_failure(const std::string& message, platform::FailureDialog* dialog,
                          const std::optional<std::filesystem::path>& store) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  if (!dialog) return;
  platform::FailureNotice notice{config::kProductName, message, std::nullopt};
  if (store) notice.path = store->string();
  (void)dialog->show(notice);
}

void stop_start(const std::string& message, platform::FailureDialog* dialog,
                const std::optional<std::filesystem::path>& store) {
  report_start_failure(message, dialog, store);
  std::_Exit(101);
}

int run_shell(const core::AppHandle& app, const ApplicationContext& context, const Services& services,
              const std::vector<std::string>& argv, platform::InvokeHandler invoke,
              const RunOptions& options) {
  auto& shell = *services.shell;
  const WeakApp weak(app);
  auto dialog = options.failure_dialog;
  // Set while the failure dialog is up: the program is over but for it.
  auto failing = std::make_shared<std::atomic<bool>>(false);
  auto role = shell.claim_single_instance(argv, [weak, failing, dialog](const auto& args, const auto& cwd) {
    if (failing->load()) {
      if (dialog) dialog->present();
      return;
    }
    if (auto app = weak.lock(); app.state) on_second_instance(app, args, cwd);
  });
  if (!role) stop_start("error while running application: " + role.error(), dialog.get());
  if (*role == platform::InstanceRole::HandedOver) return 0;

  // The credential store is asked now, so its answer is usually in by the
  // time set-up decides on the first window.
  if (auto probe = app.try_get<SessionProbe>()) probe->ask_first();

  // The deep-link service keeps a link the program was started with; set-up
  // hands it on once its listener is in place.
  if (auto links = app.try_get<DeepLinkService>()) links->test_command_line(argv);

  shell.on_invoke([failing, invoke = std::move(invoke)](const platform::InvokeRequest& req,
                                                        platform::Responder responder) {
    if (failing->load()) return responder.reject("the program could not start");
    invoke(req, std::move(responder));
  });
  shell.on_window_event([weak, failing](platform::WindowEvent& e) {
    if (failing->load()) return;
    if (auto app = weak.lock(); app.state) on_window_event(app, e);
  });
  shell.on_scheme_request([context, options](const platform::SchemeRequest& r) {
    auto res = answer_scheme_request(*context.assets, context.config.csp, options.shots_dir, r);
    bench_mark(options.bench, "served " + r.window + " " + r.path);
    return res;
  });
  // Every exit request, whatever asked for it. Only keyring work still to do
  // (a renewed token to store, a signed-out one to remove) holds the exit up,
  // for one more go of at most kQuitKeyringWait.
  shell.on_exit_requested([weak, failing](int) {
    if (failing->load()) std::_Exit(101);  // the session ends while the dialog is up
    auto app = weak.lock();
    if (!app.state) return;
    stop_running_on_quit(app);
    if (auto sign_in = app.try_get<auth::SignIn>()) sign_in->finish_keyring_work(kQuitKeyringWait);
  });
  // Ready comes once; the services (the shell among them) are let go after it.
  auto kept = std::make_shared<Services>(services);
  shell.on_ready([weak, config = context.config, kept, bench = options.bench, failing, dialog]() mutable {
    auto app = weak.lock();
    if (!app.state || !kept) return;
    bench_mark(bench, "ready");
    auto st = on_ready(app, config, *kept);
    kept.reset();
    if (!st) {
      failing->store(true);
      auto store = app.try_get<StoreAtFault>();
      stop_start(st.error(), dialog.get(), store ? std::optional(store->path) : std::nullopt);
    }
    bench_mark(bench, "setup-done");
  });
  return shell.run();
}

}  // namespace qt::app
