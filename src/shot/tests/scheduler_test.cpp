// The screenshot scheduler tick by tick on a hand-moved clock, a fake capture
// and encoder, and a real store file.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "db/store.h"
#include "platform/fake/fake_activity.h"
#include "platform/fake/fake_capture.h"
#include "platform/testing/temp_dir.h"
#include "shot/scheduler.h"

namespace qt::shot {
namespace {

namespace fs = std::filesystem;

TEST(MinutesRule, WholeNumbersOnlyAtLeastOneMinute) {
  const std::pair<std::optional<std::string>, std::int64_t> cases[] = {
      {"5", 300},          {"+5", 300},      {"1", 60},         {"0", 60},       {"-1", 60},
      {"-3", 60},          {"2.5", 600},     {"ten", 600},      {"", 600},       {" 5", 600},
      {"5 ", 600},         {"+", 600},       {"-", 600},        {"+-5", 600},    {std::nullopt, 600},
      {"99999999999999999999", 600},         {"153722867280912930", 9223372036854775800},
      {"153722867280912931", 9223372036854775807},
  };
  for (auto& [text, seconds] : cases) EXPECT_EQ(minutes_rule(text), seconds) << text.value_or("(none)");
}

class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = tmp.path() / "shots";
    fs::create_directories(folder);
    auto conn = db::open_store(tmp.path() / "time.sqlite");
    ASSERT_TRUE(conn.ok()) << conn.error();
    db = std::make_shared<db::Db>(std::move(*conn));
    app.state->manage(db);
    auto activity = std::make_shared<platform::ActivityServices>();
    activity->idle = idle;
    app.state->manage(activity);
    auto shots = std::make_shared<platform::ScreenshotServices>();
    shots->capture = capture;
    shots->encoder = encoder;
    app.state->manage(shots);
    capture->fill(8, 6, 10, 20, 30);
    setting("activity_enabled", "1");
    setting("activity_shots", "1");
    setting("activity_shot_minutes", "10");
    meta("activity_current_app", "code");
    meta("activity_current_app_name", "Code");
  }

  void start(std::int64_t t) {
    now = t;
    scheduler = std::make_unique<ShotScheduler>(app, folder, [this] { return now; });
  }
  void tick_at(std::int64_t t) {
    now = t;
    scheduler->tick();
  }
  // Ticks every 30 s after `from` up to `to`; answers the times that took a shot.
  std::vector<std::int64_t> ticks(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> shots;
    for (std::int64_t t = from + 30; t <= to; t += 30) {
      int before = capture->calls;
      tick_at(t);
      if (capture->calls != before) shots.push_back(t);
    }
    return shots;
  }

  void setting(const std::string& name, const std::string& value) { meta("setting:" + name, value); }
  void meta(const std::string& key, const std::string& value) {
    auto g = db->lock();
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(db::meta_put(g->conn(), key, value).ok());
  }
  std::vector<db::ScreenshotRow> rows() {
    auto g = db->lock();
    auto r = db::screenshots_in_range(g->conn(), 0, std::numeric_limits<std::int64_t>::max());
    return r.ok() ? *r : std::vector<db::ScreenshotRow>{};
  }
  void row(std::int64_t taken_at, const std::string& path) {
    auto g = db->lock();
    ASSERT_TRUE(db::insert_screenshot(g->conn(), {0, taken_at, path, "k", "K"}).ok());
  }
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  qt::testing::TempDir tmp{"qt-shot-sched"};
  fs::path folder;
  std::shared_ptr<db::Db> db;
  core::AppHandle app{std::make_shared<core::ManagedState>()};
  std::shared_ptr<platform::FakeIdleSource> idle = std::make_shared<platform::FakeIdleSource>();
  std::shared_ptr<platform::FakeScreenCapture> capture = std::make_shared<platform::FakeScreenCapture>();
  std::shared_ptr<platform::FakeJpegEncoder> encoder = std::make_shared<platform::FakeJpegEncoder>();
  std::unique_ptr<ShotScheduler> scheduler;
  std::int64_t now = 0;
};

TEST_F(Scheduler, FirstShotAfterAWholeIntervalThenEveryInterval) {
  const std::int64_t t0 = 1'700'000'000;
  start(t0);
  EXPECT_EQ(ticks(t0, t0 + 1800), (std::vector<std::int64_t>{t0 + 600, t0 + 1200, t0 + 1800}));

  auto stored = rows();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].taken_at, t0 + 600);
  EXPECT_EQ(stored[0].app_key, "code");
  EXPECT_EQ(stored[0].app, "Code");
  EXPECT_TRUE(std::regex_match(stored[0].path, std::regex("[0-9]+-[0-9]{6,8}\\.jpg"))) << stored[0].path;
  EXPECT_TRUE(fs::exists(folder / stored[0].path));
  // The capture was halved before it reached the encoder.
  EXPECT_EQ(encoder->last_width, 4u);
  EXPECT_EQ(encoder->last_height, 3u);
}

TEST_F(Scheduler, SettingsDecideEachTick) {
  const std::int64_t t0 = 1'700'000'000;
  start(t0);
  struct Step {
    const char* what;
    std::function<void()> change;
    bool shoots;
  } steps[] = {
      {"recording off", [&] { setting("activity_enabled", "0"); }, false},
      {"recording \"1 \"", [&] { setting("activity_enabled", "1 "); }, false},
      {"recording on, screenshots \"true\"", [&] { setting("activity_enabled", "1"); setting("activity_shots", "true"); }, false},
      {"excluded application in front",
       [&] {
         setting("activity_shots", "1");
         auto g = db->lock();
         ASSERT_TRUE(db::activity_block_app(g->conn(), "code", "Code", true).ok());
       },
       false},
      {"nothing known in front", [&] { meta("activity_current_app", ""); meta("activity_current_app_name", ""); }, true},
      {"idle exactly the 10-minute threshold", [&] { idle->ms = 600'000; }, false},
      {"idle just under it", [&] { idle->ms = 599'999; }, true},
      {"idle_minutes 0 is one minute", [&] { setting("idle_minutes", "0"); idle->ms = 60'000; }, false},
      {"idle_minutes -3 is one minute too", [&] { setting("idle_minutes", "-3"); idle->ms = 59'000; }, true},
      {"idle time unknown counts as present", [&] { idle->ms = std::nullopt; }, true},
  };
  std::int64_t t = t0 + 3600;  // every step is long past an interval
  for (auto& s : steps) {
    s.change();
    int before = capture->calls;
    tick_at(t += 3600);
    EXPECT_EQ(capture->calls != before, s.shoots) << s.what;
  }
  auto stored = rows();
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.back().app_key, "");
  EXPECT_EQ(stored.back().app, "");
}

TEST_F(Scheduler, IntervalTimingRules) {
  const std::int64_t t0 = 1'700'000'000;
  // Off at the start and on an hour later: the next tick shoots at once.
  setting("activity_shots", "0");
  start(t0);
  EXPECT_TRUE(ticks(t0, t0 + 3600).empty());
  setting("activity_shots", "1");
  EXPECT_EQ(ticks(t0 + 3600, t0 + 3630), (std::vector<std::int64_t>{t0 + 3630}));

  // A failed capture waits a whole interval like a good one.
  capture->failure = "no display";
  setting("activity_shot_minutes", "1");
  EXPECT_EQ(ticks(t0 + 3630, t0 + 3720), (std::vector<std::int64_t>{t0 + 3690}));
  capture->failure.reset();

  // The clock set back an hour: nothing until one interval past the last shot.
  EXPECT_TRUE(ticks(t0 + 3690 - 3600, t0 + 3690 + 30).empty());
  EXPECT_EQ(ticks(t0 + 3690 + 30, t0 + 3690 + 60), (std::vector<std::int64_t>{t0 + 3750}));

  // "2.5" minutes is not a number: 600 s.
  setting("activity_shot_minutes", "2.5");
  EXPECT_EQ(ticks(t0 + 3750, t0 + 3750 + 600), (std::vector<std::int64_t>{t0 + 4350}));
}

TEST_F(Scheduler, LockIsFreeWhileCapturing) {
  // The sampler must be able to write while a screenshot is being taken.
  capture->during_capture = [this] { meta("activity_current_app", "other"); };
  start(1000);
  tick_at(1600);
  EXPECT_EQ(capture->calls, 1);
  ASSERT_EQ(rows().size(), 1u);
}

TEST_F(Scheduler, FileWithoutRowIsRemoved) {
  start(1000);
  {
    auto g = db->lock();
    ASSERT_EQ(sqlite3_exec(g->raw(), "DROP TABLE screenshots", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  tick_at(1600);
  EXPECT_EQ(capture->calls, 1);
  EXPECT_TRUE(files().empty());

  // The lock broken during the capture: no row, so no file either.
  capture->during_capture = [this] { db->poison(); };
  tick_at(2200);
  EXPECT_EQ(capture->calls, 2);
  EXPECT_TRUE(files().empty());
  // From then on nothing is taken at all.
  tick_at(4000);
  EXPECT_EQ(capture->calls, 2);
}

TEST_F(Scheduler, FolderRemovedWhileRunningIsMadeAgainAtTheNextShot) {
  start(1000);
  tick_at(1600);
  ASSERT_EQ(rows().size(), 1u);
  fs::remove_all(folder);
  tick_at(2200);
  auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_TRUE(fs::exists(folder / stored[1].path));
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(Scheduler, FailedEncodingWritesNothing) {
  encoder->failure = "Maximum supported image dimension is 65500 pixels";
  start(1000);
  tick_at(1600);
  EXPECT_EQ(encoder->calls, 1);
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(rows().empty());
}

TEST_F(Scheduler, DailyPruneWithFilesPresentMissingAndOutsideTheFolder) {
  const std::int64_t t0 = 1'700'000'000;
  setting("activity_enabled", "0");  // the prune runs with recording off too
  fs::create_directories(folder / "sub");
  for (auto name : {"old.jpg", "edge.jpg", "deep.jpg", "sub/deep.jpg", "new.jpg"}) std::ofstream(folder / name) << "x";
  std::ofstream(tmp.path() / "outside.jpg") << "x";
  std::ofstream(tmp.path() / "abs.jpg") << "x";
  const std::int64_t cutoff = t0 + 30 - RETENTION;
  row(cutoff - 1, "old.jpg");
  row(cutoff - 100, "gone.jpg");  // its file is already missing
  row(cutoff - 2, "../outside.jpg");
  row(cutoff - 3, (tmp.path() / "abs.jpg").string());
  row(cutoff - 4, "sub/deep.jpg");
  row(cutoff - 5, "..");
  row(cutoff, "edge.jpg");  // exactly seven days old: stays
  row(t0, "new.jpg");

  start(t0);
  tick_at(t0 + 30);
  auto left = rows();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].path, "edge.jpg");
  EXPECT_EQ(left[1].path, "new.jpg");
  // Only files directly in the folder went, by their last path component.
  EXPECT_EQ(files(), (std::vector<std::string>{"edge.jpg", "new.jpg", "sub"}));
  EXPECT_TRUE(fs::exists(folder / "sub" / "deep.jpg"));
  EXPECT_TRUE(fs::exists(tmp.path() / "outside.jpg"));
  EXPECT_TRUE(fs::exists(tmp.path() / "abs.jpg"));

  // The next prune comes a day later, not at the next tick.
  row(t0 - RETENTION, "later.jpg");
  tick_at(t0 + 60);
  EXPECT_EQ(rows().size(), 3u);
  tick_at(t0 + 30 + PRUNE_PERIOD);
  left = rows();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].path, "new.jpg");
}

TEST_F(Scheduler, NothingWithoutAStoreOrWithABrokenLock) {
  db->poison();
  start(1000);
  tick_at(5000);
  EXPECT_EQ(capture->calls, 0);
  EXPECT_FALSE(shot_due(app).has_value());
  core::AppHandle bare{std::make_shared<core::ManagedState>()};
  EXPECT_FALSE(shot_due(bare).has_value());
  prune_screenshots(bare, folder, 1 << 30);  // does nothing, fails nothing
}

}  // namespace
}  // namespace qt::shot
