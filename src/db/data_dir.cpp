#include "db/data_dir.h"

#include <cstdlib>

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

}  // namespace qt::db
