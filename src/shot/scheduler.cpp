#include "shot/scheduler.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>

#include "db/store.h"
#include "platform/activity.h"
#include "platform/capture.h"
#include "shot/capture.h"
#include "shot/encode.h"
#include "shot/shots_dir.h"

namespace qt::shot {

namespace fs = std::filesystem;

std::int64_t minutes_rule(const std::optional<std::string>& stored) {
  if (!stored || stored->empty()) return DEFAULT_MINUTES_SECONDS;
  const std::string& text = *stored;
  std::size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (start == text.size()) return DEFAULT_MINUTES_SECONDS;
  for (std::size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return DEFAULT_MINUTES_SECONDS;
  // from_chars takes a '-' but no '+'.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  std::int64_t v = 0;
  auto read = std::from_chars(first, text.data() + text.size(), v);
  if (read.ec != std::errc() || read.ptr != text.data() + text.size()) return DEFAULT_MINUTES_SECONDS;
  if (v < 1) v = 1;
  if (v > std::numeric_limits<std::int64_t>::max() / 60) return std::numeric_limits<std::int64_t>::max();
  return v * 60;
}

namespace {

// The value when it was read and is there; nothing for absence or an error.
std::optional<std::string> read_meta(db::Connection& conn, const char* key) {
  auto value = db::meta_get(conn, key);
  if (!value) return std::nullopt;
  return *value;
}

bool is_on(db::Connection& conn, const char* key) {
  auto value = read_meta(conn, key);
  return value && *value == "1";
}

}  // namespace

std::optional<ShotDue> shot_due(const core::AppHandle& app) {
  auto db = app.try_get<db::Db>();
  if (!db) return std::nullopt;
  auto activity = app.try_get<platform::ActivityServices>();
  auto guard = db->lock();
  if (!guard) return std::nullopt;
  auto& conn = guard->conn();
  if (!is_on(conn, "setting:activity_enabled")) return std::nullopt;
  if (!is_on(conn, "setting:activity_shots")) return std::nullopt;
  ShotDue due;
  due.interval = minutes_rule(read_meta(conn, "setting:activity_shot_minutes"));
  std::int64_t idle_threshold = minutes_rule(read_meta(conn, "setting:idle_minutes"));
  if (activity && activity->idle) {
    if (auto ms = activity->idle->idle_ms(); ms && *ms / 1000 >= static_cast<std::uint64_t>(idle_threshold))
      return std::nullopt;
  }
  due.app_key = read_meta(conn, "activity_current_app").value_or("");
  if (!due.app_key.empty()) {
    auto blocked = db::blocked_app_keys(conn);
    if (!blocked || blocked->count(due.app_key)) return std::nullopt;
  }
  due.app = read_meta(conn, "activity_current_app_name").value_or("");
  return due;
}

void prune_screenshots(const core::AppHandle& app, const fs::path& folder, std::int64_t cutoff) {
  auto db = app.try_get<db::Db>();
  if (!db) return;
  std::vector<std::string> paths;
  {
    auto guard = db->lock();
    if (!guard) return;
    auto removed = db::remove_screenshots_before(guard->conn(), cutoff);
    if (!removed) return;
    paths = std::move(*removed);
  }
  // Only the file name of a stored path counts, so no row reaches outside
  // the folder; unlink leaves a folder of that name alone.
  for (const auto& stored : paths) {
    std::string name = last_path_component(stored);
    if (!name.empty()) (void)::unlink((folder / name).c_str());
  }
}

ShotScheduler::ShotScheduler(core::AppHandle app, fs::path folder, Clock now)
    : app_(std::move(app)), folder_(std::move(folder)), now_(std::move(now)) {
  last_shot_ = now_();
}

void ShotScheduler::tick() {
  std::int64_t now = now_();
  if (now < 0) now = 0;
  if (now - last_prune_ >= PRUNE_PERIOD) {
    prune_screenshots(app_, folder_, now - RETENTION);
    last_prune_ = now;
  }
  auto due = shot_due(app_);
  if (!due) return;
  if (now - last_shot_ < due->interval) return;
  take(*due, now);
  // A failed attempt waits a whole interval too.
  last_shot_ = now;
}

void ShotScheduler::take(const ShotDue& due, std::int64_t now) {
  auto services = app_.try_get<platform::ScreenshotServices>();
  if (!services) return;
  // A folder removed while the program runs is made again, so screenshots
  // that are switched on do not stop without a word.
  (void)db::make_private_dir(folder_);
  auto name = capture_screen(folder_, *services);
  if (!name) return;
  bool stored = false;
  if (auto db = app_.try_get<db::Db>()) {
    if (auto guard = db->lock()) {
      db::ScreenshotRow row;
      row.taken_at = now;
      row.path = *name;
      row.app_key = due.app_key;
      row.app = due.app;
      stored = db::insert_screenshot(guard->conn(), row).ok();
    }
  }
  // The prune works from rows: a file without one would stay for ever.
  if (!stored) (void)::unlink((folder_ / *name).c_str());
}

void screenshot_scheduler(core::AppHandle app) {
  auto folder = ensure_shots_dir(app);
  if (!folder) return;
  ShotScheduler scheduler(std::move(app), std::move(*folder), epoch_seconds);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(TICK_SECONDS));
    scheduler.tick();
  }
}

void start_screenshot_scheduler(const core::AppHandle& app) {
  try {
    std::thread(screenshot_scheduler, app).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "could not start the screenshot scheduler: %s\n", e.what());
    std::abort();
  }
}

}  // namespace qt::shot
