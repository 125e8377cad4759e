#include "shot/shots_dir.h"

#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "db/data_dir.h"
#include "platform/os_error.h"

namespace qt::shot {

namespace fs = std::filesystem;

Result<fs::path> ensure_shots_dir(const app::AppHandle&) {
  auto base = db::data_dir();
  if (!base) return err(std::string(DATA_DIR_UNKNOWN));
  fs::path dir = *base / "shots";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return err(os_error_text(ec.value()));
  return dir;
}

Result<std::string> shot_dir(const app::AppHandle& app) {
  auto dir = ensure_shots_dir(app);
  if (!dir) return err(dir.error());
  return utf8_lossy(dir->native());
}

Result<std::vector<db::ScreenshotRow>> shots_for_range(db::Db& db, std::int64_t from, std::int64_t to) {
  auto guard = db.lock();
  if (!guard) return err(guard.error());
  return db::screenshots_in_range(guard->conn(), from, to);
}

Status shots_clear_all(const app::AppHandle& app, db::Db& db) {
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

void delete_shot_files(const app::AppHandle& app, const std::vector<std::string>& paths) {
  auto dir = ensure_shots_dir(app);
  if (!dir) return;
  for (const auto& stored : paths) {
    std::string name = last_path_component(stored);
    if (name.empty()) continue;
    (void)::unlink((*dir / name).c_str());
  }
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = b[i];
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c < 0x80) len = 1;
    else if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (len == 1) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Take the longest valid prefix; an invalid one becomes one U+FFFD.
    std::size_t k = 1;
    bool ok = len > 0;
    while (ok && k < len) {
      if (i + k >= n) { ok = false; break; }
      unsigned char d = b[i + k];
      unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (d < l || d > h) { ok = false; break; }
      ++k;
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += k;  // the bytes that began the broken sequence
    }
  }
  return out;
}

}  // namespace qt::shot
