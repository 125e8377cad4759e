#include "db/data_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os_error.h"

namespace qt::db {

namespace {
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}
}  // namespace

std::optional<std::filesystem::path> data_dir_from(const std::optional<std::string>& xdg_data_home,
                                                   const std::optional<std::string>& home) {
  if (xdg_data_home && std::filesystem::path(*xdg_data_home).is_absolute())
    return std::filesystem::path(*xdg_data_home) / APP_IDENTIFIER;
  // A relative HOME would name a different folder for each working directory,
  // and the two processes must always find the same file.
  if (home && std::filesystem::path(*home).is_absolute()) return std::filesystem::path(*home) / ".local" / "share" / APP_IDENTIFIER;
  return std::nullopt;
}

std::optional<std::filesystem::path> data_dir() { return data_dir_from(env("XDG_DATA_HOME"), env("HOME")); }

std::optional<std::filesystem::path> store_path() {
  auto dir = data_dir();
  if (!dir) return std::nullopt;
  return *dir / STORE_FILE_NAME;
}

Status make_private_dir(const std::filesystem::path& dir) {
  std::filesystem::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      return err(os_error_text(errno));
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return err(os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return err(os_error_text(ENOTDIR));
  if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid() && ::chmod(dir.c_str(), st.st_mode & 07700) != 0)
    return err(os_error_text(errno));
  return {};
}

Status make_private_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return err(os_error_text(errno));
  struct stat st {};
  Status out;
  if (::fstat(fd, &st) != 0) out = err(os_error_text(errno));
  else if (S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 07700) != 0)
    out = err(os_error_text(errno));
  ::close(fd);
  return out;
}

}  // namespace qt::db
