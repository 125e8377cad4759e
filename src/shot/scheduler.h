#pragma once
// The screenshot scheduler: a tick every 30 seconds takes a screenshot when
// recording and screenshots are on, the person is present and no excluded
// application is in front, no more often than the chosen interval; once a
// day it deletes screenshots older than seven days.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/managed.h"

namespace qt::shot {

inline constexpr std::int64_t TICK_SECONDS = 30;
inline constexpr std::int64_t PRUNE_PERIOD = 86400;
inline constexpr std::int64_t RETENTION = 604800;
inline constexpr std::int64_t DEFAULT_MINUTES_SECONDS = 600;

struct ShotDue {
  std::string app_key;
  std::string app;
  std::int64_t interval = 0;
};

// The interval or idle threshold in seconds from a minutes setting: a whole
// decimal number v (optional sign, digits only) gives max(v, 1) * 60, capped
// at the largest 64-bit value; anything else, or nothing, gives 600.
std::int64_t minutes_rule(const std::optional<std::string>& stored);

// Whether a screenshot may be taken now, decided under one hold of the store
// lock: recording and screenshots on, the person not idle (idle seconds below
// the threshold; an unknown idle time counts as present), and the application
// in front not excluded.
std::optional<ShotDue> shot_due(const core::AppHandle& app);

// Deletes the rows taken before `cutoff` under the lock, then their files,
// each by the last component of its stored path only.
void prune_screenshots(const core::AppHandle& app, const std::filesystem::path& folder, std::int64_t cutoff);

// The scheduler's state between ticks; the thread sleeps, then calls tick().
class ShotScheduler {
 public:
  using Clock = std::function<std::int64_t()>;
  // The last-shot time starts now, the last-prune time at 0.
  ShotScheduler(core::AppHandle app, std::filesystem::path folder, Clock now);

  void tick();

 private:
  void take(const ShotDue& due, std::int64_t now);

  core::AppHandle app_;
  std::filesystem::path folder_;
  Clock now_;
  std::int64_t last_shot_ = 0;
  std::int64_t last_prune_ = 0;
};

// The thread body: ends only when the shots folder cannot be made at start.
void screenshot_scheduler(core::AppHandle app);

// Starts the scheduler on a detached thread and returns at once; the program
// stops when no thread can be started. Set-up calls it once, after the
// activity watcher.
void start_screenshot_scheduler(const core::AppHandle& app);

}  // namespace qt::shot
