#include "shot/shots_dir.h"

#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "db/data_dir.h"
#include "platform/os_error.h"
#include "platform/utf8.h"

namespace qt::shot {

namespace fs = std::filesystem;

Result<fs::path> ensure_shots_dir(const core::AppHandle&) {
  auto base = db::data_dir();
  if (!base) return err(std::string(DATA_DIR_UNKNOWN));
  fs::path dir = *base / "shots";
  if (auto made = db::make_private_dir(dir); !made) return err(made.error());
  return dir;
}

Result<std::string> shot_dir(const core::AppHandle& app) {
  auto dir = ensure_shots_dir(app);
  if (!dir) return err(dir.error());
  return utf8_lossy(dir->native());
}

Result<std::vector<db::ScreenshotRow>> shots_for_range(db::Db& db, std::int64_t from, std::int64_t to) {
  auto guard = db.lock();
  if (!guard) return err(guard.error());
  return db::screenshots_in_range(guard->conn(), from, to);
}

Status shots_clear_all(const core::AppHandle& app, db::Db& db) {
  {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    auto removed = db::remove_screenshots_before(guard->conn(), std::numeric_limits<std::int64_t>::max());
    if (!removed) return err(removed.error());
  }
  auto dir = ensure_shots_dir(app);
  if (!dir) return err(dir.error());
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (p.extension().native() != ".jpg") continue;
    // unlink, not fs::remove: a folder named "x.jpg" must stay.
    (void)::unlink(p.c_str());
  }
  return {};
}

std::string last_path_component(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  auto cut = path.find_last_of("/\\");
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (name == "." || name == "..") return {};
  return std::string(name);
}

void delete_shot_files(const core::AppHandle& app, const std::vector<std::string>& paths) {
  auto dir = ensure_shots_dir(app);
  if (!dir) return;
  for (const auto& stored : paths) {
    std::string name = last_path_component(stored);
    if (name.empty()) continue;
    (void)::unlink((*dir / name).c_str());
  }
}

}  // namespace qt::shot
