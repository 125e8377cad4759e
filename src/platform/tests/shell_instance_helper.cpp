// Test helper: claims the single instance and reports what happens.
// Prints "primary" or "handed-over"; as the primary, prints one line per later
// start ("second cwd=<dir> <argv joined by |>") and ends on "--quit-helper".
// With "--restart" it restarts itself once and the new process reports
// "primary" again with its own process id; the restart leaves windows open.
// The "primary" line ends with "backend=" and the GDK_BACKEND the process was
// started with; the backend is chosen as the program's start does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fake/fake_opener.h"
#include "platform/linux/display_backend.h"
#include "platform/linux/gtk_shell.h"

int main(int argc, char** argv) {
  const char* given = std::getenv("GDK_BACKEND");
  std::string started_with = given ? given : "(unset)";
  qt::platform::choose_display_backend();
  qt::platform::FakeOpener opener;
  auto shell = qt::platform::make_gtk_shell({}, opener);
  if (!shell) {
    std::printf("error %s\n", shell.error().c_str());
    return 2;
  }
  std::vector<std::string> args(argv, argv + argc);
  auto& s = **shell;
  auto role = s.claim_single_instance(args, [&](const std::vector<std::string>& a, const std::string& cwd) {
    std::string line = "second cwd=" + cwd + " ";
    for (size_t i = 0; i < a.size(); ++i) line += (i ? "|" : "") + a[i];
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    for (const auto& x : a)
      if (x == "--quit-helper") s.exit(0);
  });
  if (!role) {
    std::printf("error %s\n", role.error().c_str());
    return 2;
  }
  if (*role == qt::platform::InstanceRole::HandedOver) {
    std::printf("handed-over\n");
    return 0;
  }
  std::printf("primary %d backend=%s\n", static_cast<int>(getpid()), started_with.c_str());
  std::fflush(stdout);
  bool restart = false;
  for (const auto& a : args) restart = restart || a == "--restart";
  if (restart && !std::getenv("QT_HELPER_RESTARTED")) {
    setenv("QT_HELPER_RESTARTED", "1", 1);
    s.on_ready([&] {
      // Open windows, one of them on its way out, go down with the old process.
      for (const char* label : {"a", "b", "c", "d"}) {
        qt::platform::WindowSpec spec;
        spec.label = label;
        spec.url = "app://localhost/index.html";
        if (auto w = s.create_window(spec); w && spec.label == "b") (void)(*w)->destroy();
      }
      auto r = s.restart();
      std::printf("restart failed %s\n", r.error().c_str());
      std::fflush(stdout);
    });
  }
  return s.run();
}
