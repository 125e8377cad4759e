// The program entry. Host mode is decided from the command line before any
// library of the desktop is loaded: the browser's native-messaging host never
// touches GTK, a display or a session bus. The desktop part lives in a shared
// module next to the executable and is loaded only for desktop mode.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/host.h"

namespace {

using qt::bridge::is_native_messaging_launch;
using qt::bridge::run_host_and_exit;

std::string own_dir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  _exit(101);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (is_native_messaging_launch(args)) run_host_and_exit();

  std::string module = own_dir() + "/quorvia-desktop.so";
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) fail(std::string("could not load the desktop module: ") + dlerror());
  using Entry = int (*)(int, char**);
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "quorvia_desktop_main"));
  if (!entry) fail(std::string("could not load the desktop module: ") + dlerror());
  return entry(argc, argv);
}
