#include "watch/tests/sampler_fixture.h"

namespace qt::watch::testing {
namespace {

constexpr std::int64_t T = 1'800'000'000;

using ::testing::Values;

// ---- block timings ----

TEST_F(SamplerTest, BlockIsInsertedAtTenSecondsUpdatedAfterMoreThan299AndOnClose) {
  begin();
  tick_at(T);
  tick_at(T + 5);
  EXPECT_TRUE(rows().empty()) << "5 s old: not yet written";
  tick_at(T + 10);
  auto r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].started_at, T);
  EXPECT_EQ(r[0].ended_at, T + 10);
  EXPECT_EQ(r[0].app_key, "code");
  EXPECT_EQ(r[0].title, "main.cpp");

  ticks(T + 15, T + 305);
  EXPECT_EQ(rows()[0].ended_at, T + 10) << "299 s after the last write: not yet";
  tick_at(T + 310);
  EXPECT_EQ(rows()[0].ended_at, T + 310);
  tick_at(T + 315);
  EXPECT_EQ(rows()[0].ended_at, T + 310);

  setting("activity_enabled", "0");
  tick_at(T + 320);
  r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].ended_at, T + 315) << "a block ends at its last extension";
  EXPECT_FALSE(sampler->open_block());
}

TEST_F(SamplerTest, ShortBlockLeavesNoRow) {
  begin();
  tick_at(T);
  tick_at(T + 5);
  in_front("term", "term", "bash");
  tick_at(T + 10);
  EXPECT_TRUE(rows().empty()) << "the 5 s block of code is dropped";
  ASSERT_TRUE(sampler->open_block());
  EXPECT_EQ(sampler->open_block()->app_key, "term");
  EXPECT_EQ(sampler->open_block()->started_at, T + 10);
}

TEST_F(SamplerTest, ApplicationChangeClosesAStoredBlockWithItsLastExtension) {
  begin();
  ticks(T, T + 20);
  in_front("term", "term", "bash");
  ticks(T + 25, T + 35);
  auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].app_key, "code");
  EXPECT_EQ(r[0].ended_at, T + 20);
  EXPECT_EQ(r[1].app_key, "term");
  EXPECT_EQ(r[1].started_at, T + 25);
}

TEST_F(SamplerTest, FailedInsertIsRetriedOnTheNextExtension) {
  begin();
  tick_at(T);
  tick_at(T + 5);
  {
    auto g = db->lock();
    ASSERT_TRUE(g->conn().exec("ALTER TABLE activity RENAME TO activity_away").ok());
  }
  tick_at(T + 10);
  {
    auto g = db->lock();
    ASSERT_TRUE(g->conn().exec("ALTER TABLE activity_away RENAME TO activity").ok());
  }
  EXPECT_TRUE(rows().empty());
  tick_at(T + 15);
  auto r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].ended_at, T + 15);
}

TEST_F(SamplerTest, BrokenLockStopsAllWorkAndKeepsTheBlock) {
  begin();
  ticks(T, T + 10);
  setting("activity_enabled", "0");
  db->poison();
  tick_at(T + 15);
  ASSERT_TRUE(sampler->open_block());
  EXPECT_EQ(sampler->open_block()->ended_at, T + 10);
  EXPECT_EQ(input->stop_requests, 0);
}

// ---- idle ----

struct IdleCase {
  std::optional<std::string> text;
  std::int64_t seconds;
};

class IdleThreshold : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleThreshold, FromTheSettingText) {
  EXPECT_EQ(idle_threshold_seconds(GetParam().text), GetParam().seconds)
      << (GetParam().text ? *GetParam().text : "<missing>");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IdleThreshold,
    Values(IdleCase{"15", 900}, IdleCase{"+5", 300}, IdleCase{"0", 600}, IdleCase{"-3", 600},
           IdleCase{"", 600}, IdleCase{" 5", 600}, IdleCase{"5 ", 600}, IdleCase{"5.5", 600},
           IdleCase{"abc", 600}, IdleCase{"+", 600}, IdleCase{"-", 600}, IdleCase{"+-5", 600},
           IdleCase{std::nullopt, 600}, IdleCase{"99999999999999999999", 600},
           IdleCase{"153722867280912931", std::numeric_limits<std::int64_t>::max()}));

TEST_F(SamplerTest, IdleEqualToTheThresholdIsPresentOneSecondMoreEndsTheBlock) {
  setting("idle_minutes", "1");
  begin();
  ticks(T, T + 20);
  idle->ms = 60'999;  // 60 whole seconds
  tick_at(T + 25);
  ASSERT_TRUE(sampler->open_block());
  idle->ms = 61'000;
  tick_at(T + 30);
  EXPECT_FALSE(sampler->open_block());
  EXPECT_EQ(rows().at(0).ended_at, T + 25);
  EXPECT_EQ(meta_value("activity_current_app"), "");
  idle->ms = std::nullopt;  // cannot tell: present
  tick_at(T + 35);
  EXPECT_TRUE(sampler->open_block());
}

// ---- exclusion, own windows, recording off ----

TEST_F(SamplerTest, ExcludedApplicationClosesTheBlockButStaysTheCurrentApplication) {
  begin();
  ticks(T, T + 10);
  events.clear();
  exclude("secret");
  in_front("secret", "Secret", "passwords");
  tick_at(T + 15);
  EXPECT_FALSE(sampler->open_block());
  EXPECT_FALSE(read_current_block(slot));
  EXPECT_TRUE(block_events().empty());
  EXPECT_EQ(meta_value("activity_current_app"), "secret");
  EXPECT_EQ(meta_value("activity_current_app_name"), "Secret");
  auto r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].app_key, "code");
  ticks(T + 20, T + 60);
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(SamplerTest, RecordingOffClosesClearsAndStopsCountingInOneTick) {
  begin();
  ticks(T, T + 10);
  ASSERT_TRUE(input->active);
  EXPECT_EQ(meta_value("activity_current_app"), "code");
  setting("activity_enabled", "0");
  tick_at(T + 15);
  EXPECT_FALSE(sampler->open_block());
  EXPECT_FALSE(read_current_block(slot));
  EXPECT_EQ(meta_value("activity_current_app"), "");
  EXPECT_EQ(meta_value("activity_current_app_name"), "");
  EXPECT_FALSE(input->active);
}

TEST_F(SamplerTest, NothingCountableInFrontEndsTheBlock) {
  begin();
  ticks(T, T + 10);
  nothing_in_front();
  tick_at(T + 15);
  EXPECT_FALSE(sampler->open_block());
  EXPECT_EQ(meta_value("activity_current_app"), "");
}

TEST_F(SamplerTest, StartResetsTheCurrentApplication) {
  meta("activity_current_app", "old");
  meta("activity_current_app_name", "Old");
  begin();
  EXPECT_EQ(meta_value("activity_current_app"), "");
  EXPECT_EQ(meta_value("activity_current_app_name"), "");
}

// ---- titles and events ----

TEST_F(SamplerTest, NewTitleExtendsTheBlockAndEmitsWithTheUnchangedStart) {
  begin();
  ticks(T, T + 10);
  ASSERT_EQ(block_events().size(), 1u);
  in_front("code", "code", "other.cpp");
  tick_at(T + 15);
  auto ev = block_events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].window, "");
  // The payload as it goes out, keys in the design's order.
  EXPECT_EQ(ev[1].text, R"({"appKey":"code","app":"code","title":"other.cpp","url":"","startedAt":)" +
                            std::to_string(T) + "}");
  tick_at(T + 20);
  EXPECT_EQ(block_events().size(), 2u) << "nothing changed: no event";
  // The row takes the new title at its next write.
  setting("activity_enabled", "0");
  tick_at(T + 25);
  EXPECT_EQ(rows().at(0).title, "other.cpp");
}

TEST_F(SamplerTest, TitlesNotRecordedGiveEmptyTitles) {
  setting("activity_detail", "apps");
  begin();
  ticks(T, T + 10);
  EXPECT_FALSE(probe->last_with_title);
  EXPECT_EQ(rows().at(0).title, "");
  in_front("code", "code", "changed");
  tick_at(T + 15);
  EXPECT_EQ(block_events().size(), 1u);
}

TEST_F(SamplerTest, SlotHoldsTheOpenBlockFromTheTickThatOpenedIt) {
  begin();
  tick_at(T);
  auto current = read_current_block(slot);
  ASSERT_TRUE(current);
  EXPECT_EQ(*current, (CurrentBlock{"code", "code", "main.cpp", "", T}));
  in_front("term", "term", "bash");
  tick_at(T + 5);
  EXPECT_EQ(read_current_block(slot)->startedAt, T + 5);
}

// ---- browser tabs ----

struct TabCase {
  const char* name;
  std::int64_t tab_at;     // relative to the tick
  const char* tab_app;
  bool block_started_before;  // a block is open that started at or before the tab
  bool taken;
};

class TabRule : public SamplerTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabRule, AgeAndApplication) {
  const auto& c = GetParam();
  in_front("firefox", "firefox", "News");
  begin();
  std::int64_t tick = T + 100;
  if (c.block_started_before) tick_at(tick + c.tab_at - 5);
  tab("https://news.example/today", c.tab_app, tick + c.tab_at);
  tick_at(tick);
  EXPECT_EQ(sampler->open_block()->url, c.taken ? "https://news.example/today" : "") << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Reports, TabRule,
    Values(TabCase{"fresh", 0, "firefox", false, true},
           TabCase{"29 s old", -29, "firefox", false, true},
           TabCase{"30 s old, no block", -30, "firefox", false, false},
           TabCase{"40 s old, no block", -40, "firefox", false, false},
           TabCase{"40 s old, block started before it", -40, "firefox", true, true},
           TabCase{"in the future", 3, "firefox", false, false},
           TabCase{"another browser", 0, "chromium", false, false}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (auto& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(SamplerTest, TabOfAnotherApplicationGivesNoAddress) {
  tab("https://news.example/", "firefox", T);
  begin();
  tick_at(T);
  EXPECT_EQ(sampler->open_block()->url, "");
}

TEST_F(SamplerTest, UnreadableTabGivesNoAddress) {
  in_front("firefox", "firefox", "News");
  meta("browser_tab", R"({"url": 5, "app_key": "firefox", "at": 1})");
  begin();
  tick_at(T);
  EXPECT_EQ(sampler->open_block()->url, "");
}

TEST_F(SamplerTest, SiteChangeSplitsAStoredBlockWithoutAnEvent) {
  in_front("firefox", "firefox", "Reading");
  begin();
  tab("https://www.News.example/world/1", "firefox", T);
  ticks(T, T + 10);
  tab("https://news.example/World/2?x=1", "firefox", T + 15);
  tick_at(T + 15);
  EXPECT_EQ(sampler->open_block()->started_at, T) << "same site: extended";
  EXPECT_EQ(sampler->open_block()->url, "https://news.example/World/2?x=1");
  events.clear();
  tab("https://news.example/sport", "firefox", T + 20);
  tick_at(T + 20);
  EXPECT_EQ(sampler->open_block()->started_at, T + 20);
  EXPECT_EQ(sampler->open_block()->url, "https://news.example/sport");
  EXPECT_TRUE(block_events().empty());
  auto r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].url, "https://news.example/World/2?x=1");
  EXPECT_EQ(r[0].ended_at, T + 15);
}

TEST_F(SamplerTest, SiteChangeInAYoungBlockExtendsIt) {
  in_front("firefox", "firefox", "Reading");
  begin();
  tab("https://a.example/", "firefox", T);
  tick_at(T);
  tab("https://b.example/", "firefox", T + 5);
  tick_at(T + 5);
  EXPECT_EQ(sampler->open_block()->started_at, T);
  EXPECT_EQ(sampler->open_block()->url, "https://b.example/");
}

// ---- counts ----

TEST_F(SamplerTest, CountsStartAfterTheFirstBaselineWhileHooksRun) {
  begin();
  tick_at(T);  // starts the hooks; the baseline was taken without them
  input->press_keys(3);
  input->click(1);
  tick_at(T + 5);
  EXPECT_EQ(sampler->open_block()->keys, 3);
  EXPECT_EQ(sampler->open_block()->clicks, 1);
  input->press_keys(2);
  tick_at(T + 10);
  EXPECT_EQ(sampler->open_block()->keys, 5);
  EXPECT_EQ(rows().at(0).keys, 5);
}

TEST_F(SamplerTest, CountingOffStopsHooksAndResumesAfterAFreshBaseline) {
  begin();
  ticks(T, T + 5);
  setting("activity_input", "0");
  tick_at(T + 10);
  EXPECT_FALSE(input->active);
  setting("activity_input", "1");
  tick_at(T + 15);  // restarts the hooks; baseline read while they were off
  input->press_keys(4);
  tick_at(T + 20);
  EXPECT_EQ(sampler->open_block()->keys, 4);
}

TEST_F(SamplerTest, CountsWrapModulo32Bits) {
  input->active = true;
  input->keys = 0xFFFF'FFFFull;
  begin();
  tick_at(T);
  input->keys = 0x1'0000'0002ull;
  tick_at(T + 5);
  EXPECT_EQ(sampler->open_block()->keys, 3);
}

TEST_F(SamplerTest, InputWhileNothingIsRecordedGoesToNoBlock) {
  begin();
  ticks(T, T + 10);
  exclude("secret");
  in_front("secret", "secret", "");
  tick_at(T + 15);
  input->press_keys(50);
  input->click(7);
  tick_at(T + 20);
  nothing_in_front();  // e.g. this program's own window
  input->press_keys(20);
  tick_at(T + 25);
  in_front("code", "code", "main.cpp");
  tick_at(T + 30);
  input->press_keys(1);
  tick_at(T + 35);
  EXPECT_EQ(sampler->open_block()->keys, 1);
  EXPECT_EQ(sampler->open_block()->clicks, 0);
}

// ---- retention ----

TEST_F(SamplerTest, RetentionRunsOnTheFirstTickThenDaily) {
  auto add_row = [&](std::int64_t ended) {
    auto g = db->lock();
    db::ActivityRow row{0, "old", "old", "", "", 0, 0, ended - 60, ended};
    ASSERT_TRUE(db::insert_activity_block(g->conn(), row).ok());
  };
  const std::int64_t month = 2'592'000;
  add_row(T - month - 1);
  add_row(T - month);
  begin();
  tick_at(T);
  auto r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].ended_at, T - month) << "exactly 30 days old stays";
  add_row(T - month);  // now older than 30 days at the next run
  tick_at(T + 86'399);
  EXPECT_EQ(rows().size(), 3u) << "not a day since the last run";
  tick_at(T + 86'400);
  EXPECT_EQ(rows().size(), 1u) << "only the open block's row is left";
}

TEST_F(SamplerTest, RetentionRunsWhileRecordingIsOff) {
  setting("activity_enabled", "0");
  {
    auto g = db->lock();
    db::ActivityRow row{0, "old", "old", "", "", 0, 0, 100, 200};
    ASSERT_TRUE(db::insert_activity_block(g->conn(), row).ok());
  }
  begin();
  tick_at(T);
  EXPECT_TRUE(rows().empty());
}

}  // namespace
}  // namespace qt::watch::testing
