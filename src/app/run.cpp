#include "app/run.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "app/app_shell.h"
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

void stop_start(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

int run_shell(const AppHandle& app, const ApplicationContext& context, const Services& services,
              const std::vector<std::string>& argv, platform::InvokeHandler invoke,
              const RunOptions& options) {
  auto& shell = *services.shell;
  const WeakApp weak(app);
  auto role = shell.claim_single_instance(argv, [weak](const auto& args, const auto& cwd) {
    if (auto app = weak.lock(); app.state) on_second_instance(app, args, cwd);
  });
  if (!role) stop_start("error while running application: " + role.error());
  if (*role == platform::InstanceRole::HandedOver) return 0;

  // The credential store is asked now, so its answer is usually in by the
  // time set-up decides on the first window.
  if (auto probe = app.try_get<SessionProbe>()) probe->ask_first();

  // The deep-link service keeps a link the program was started with; set-up
  // hands it on once its listener is in place.
  if (auto links = app.try_get<DeepLinkService>()) links->test_command_line(argv);

  shell.on_invoke(std::move(invoke));
  shell.on_window_event([weak](platform::WindowEvent& e) {
    if (auto app = weak.lock(); app.state) on_window_event(app, e);
  });
  shell.on_scheme_request([context, options](const platform::SchemeRequest& r) {
    auto res = answer_scheme_request(*context.assets, context.config.csp, options.shots_dir, r);
    bench_mark(options.bench, "served " + r.window + " " + r.path);
    return res;
  });
  // Every exit request, whatever asked for it; it never holds the exit up.
  shell.on_exit_requested([weak](int) {
    if (auto app = weak.lock(); app.state) stop_running_on_quit(app);
  });
  // Ready comes once; the services (the shell among them) are let go after it.
  auto kept = std::make_shared<Services>(services);
  shell.on_ready([weak, config = context.config, kept, bench = options.bench]() mutable {
    auto app = weak.lock();
    if (!app.state || !kept) return;
    bench_mark(bench, "ready");
    auto st = on_ready(app, config, *kept);
    kept.reset();
    if (!st) stop_start(st.error());
    bench_mark(bench, "setup-done");
  });
  return shell.run();
}

}  // namespace qt::app
