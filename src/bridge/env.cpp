#include "bridge/env.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "db/data_dir.h"
#include "platform/os_error.h"

namespace qt::bridge {
namespace {

std::optional<std::string> env_var(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> data_folder() {
  auto dir = db::data_dir();
  if (!dir) return std::nullopt;
  return dir->string();
}

}  // namespace

Env Env::from_process() {
  Env env;
  env.home = env_var("HOME");
  env.data_dir = data_folder();
  env.path = env_var("PATH").value_or("");
  env.exe_path = own_exe_path;
  env.now = unix_now;
  return env;
}

Result<std::string> own_exe_path() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return err(last_os_error());
  if (static_cast<std::size_t>(n) >= buf.size()) return err(os_error_text(ENAMETOOLONG));
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

std::int64_t unix_now() {
  const std::time_t t = std::time(nullptr);
  return t < 0 ? 0 : static_cast<std::int64_t>(t);
}

}  // namespace qt::bridge
