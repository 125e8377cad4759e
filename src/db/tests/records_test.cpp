#include <gtest/gtest.h>

#include <functional>

#include "db/json_read.h"
#include "db/records.h"

namespace qt::db {
namespace {

using nlohmann::json;
namespace jr = qt::db::json;

// Runs a reader and answers "ok" or its error text.
template <class F>
std::string outcome(F reader, const std::string& text) {
  auto r = reader(json::parse(text));
  return r.ok() ? "ok" : r.error();
}

const std::string ENTRY_KEYS = R"("id":"a","project_id":"p","spent_on":"2026-01-05")";
std::string entry_with(const std::string& extra) { return "{" + ENTRY_KEYS + "," + extra + "}"; }
std::string twenty_one() {
  return R"(["a",null,"u","p",null,null,null,"d",0,"",1,null,null,0,0,1,null,0,0,0,0])";
}

TEST(RecordReaders, ErrorTexts) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> read;
    std::string input;
    std::string want;
  };
  auto E = [](const std::string& t) { return outcome(entry_from_json, t); };
  auto C = [](const std::string& t) { return outcome(cache_row_from_json, t); };
  auto R = [](const std::string& t) { return outcome(tracker_rule_from_json, t); };
  auto L = [](const std::string& t) { return outcome(learned_pick_from_json, t); };
  auto Rows = [](const std::string& t) { return outcome(cache_rows_from_json, t); };
  const Case cases[] = {
      // Not an object or array.
      {"string", E, R"("abc")", R"(invalid type: string "abc", expected struct Entry)"},
      {"escaped string", E, R"("a\"b")", R"(invalid type: string "a\"b", expected struct Entry)"},
      {"null", E, "null", "invalid type: null, expected struct Entry"},
      {"number", R, "5", "invalid type: integer `5`, expected struct TrackerRule"},
      {"bool", L, "false", "invalid type: boolean `false`, expected struct LearnedPick"},
      // Missing fields, first required in field order.
      {"empty entry", E, "{}", "missing field `id`"},
      {"no project or day", E, R"({"id":"a"})", "missing field `project_id`"},
      {"no day", E, R"({"id":"a","project_id":"p"})", "missing field `spent_on`"},
      {"empty pick", L, "{}", "missing field `app_key`"},
      {"rule without term", R, R"({"id":"r","project_id":"p"})", "missing field `term`"},
      {"cache without label", C, R"({"id":"c"})", "missing field `label`"},
      // A wrong value wins over a missing key; the first key in byte order wins.
      {"wrong before missing", E, R"({"activity_id":5})", "invalid type: integer `5`, expected a string"},
      {"first key in byte order", E, entry_with(R"("seconds":"x","billable":true)"),
       "invalid type: boolean `true`, expected i64"},
      {"upper case sorts first", E, entry_with(R"("notes":1,"Notes":{"x":[1]},"deleted":"z")"),
       R"(invalid type: string "z", expected i64)"},
      // Integers.
      {"float", E, entry_with(R"("seconds":1.5)"), "invalid type: floating point `1.5`, expected i64"},
      {"integral float", E, entry_with(R"("seconds":1.0)"), "invalid type: floating point `1.0`, expected i64"},
      {"exponent", E, entry_with(R"("seconds":1e3)"), "invalid type: floating point `1000.0`, expected i64"},
      {"past i64", E, entry_with(R"("updated_at":9223372036854775808)"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"i64 max", E, entry_with(R"("updated_at":9223372036854775807)"), "ok"},
      {"i64 min", E, entry_with(R"("updated_at":-9223372036854775808)"), "ok"},
      {"negative", E, entry_with(R"("seconds":-30)"), "ok"},
      {"flag as bool", R, R"({"id":"r","term":"t","project_id":"p","enabled":true})",
       "invalid type: boolean `true`, expected i64"},
      {"null integer", E, entry_with(R"("seconds":null)"), "invalid type: null, expected i64"},
      {"null optional integer", E, entry_with(R"("started_at":null)"), "ok"},
      // Texts.
      {"null text", E, entry_with(R"("notes":null)"), "invalid type: null, expected a string"},
      {"null sub", C, R"({"id":"c","label":"l","sub":null})", "invalid type: null, expected a string"},
      {"number as text", L, R"({"app_key":7,"project_id":"p"})", "invalid type: integer `7`, expected a string"},
      {"array as text", E, entry_with(R"("conflict":[])"), "invalid type: sequence, expected a string"},
      {"object as text", E, entry_with(R"("server_id":{})"), "invalid type: map, expected a string"},
      {"unknown keys pass", E, entry_with(R"("ID":{"a":1},"Rev":[true],"extra":null)"), "ok"},
      // Array lengths: the position of the first missing required field.
      {"empty entry array", E, "[]", "invalid length 0, expected struct Entry with 20 elements"},
      {"entry of 1", E, R"(["a"])", "invalid length 3, expected struct Entry with 20 elements"},
      {"entry of 3", E, R"(["a",null,"u"])", "invalid length 3, expected struct Entry with 20 elements"},
      {"entry of 4", E, R"(["a",null,"u","p"])", "invalid length 7, expected struct Entry with 20 elements"},
      {"entry of 7", E, R"(["a",null,"u","p",null,null,null])",
       "invalid length 7, expected struct Entry with 20 elements"},
      {"entry of 8", E, R"(["a",null,"u","p",null,null,null,"d"])", "ok"},
      {"entry of 21", E, twenty_one(), "invalid length 21, expected fewer elements in array"},
      {"bad element before length", E, R"(["a",5])", "invalid type: integer `5`, expected a string"},
      {"rule of 1", R, R"(["r"])", "invalid length 1, expected struct TrackerRule with 12 elements"},
      {"rule of 2", R, R"(["r","t"])", "invalid length 3, expected struct TrackerRule with 12 elements"},
      {"rule of 3", R, R"(["r","t","words"])", "invalid length 3, expected struct TrackerRule with 12 elements"},
      {"cache of 1", C, R"(["c"])", "invalid length 1, expected struct CacheRow with 3 elements"},
      {"cache of 4", C, R"(["c","l","s","x"])", "invalid length 4, expected fewer elements in array"},
      {"pick of 1", L, R"(["k"])", "invalid length 1, expected struct LearnedPick with 6 elements"},
      // Lists of cache rows.
      {"rows as map", Rows, "{}", "invalid type: map, expected a sequence"},
      {"empty rows", Rows, "[]", "ok"},
      {"number row", Rows, R"([["a","b"],5])", "invalid type: integer `5`, expected struct CacheRow"},
      {"bad row", Rows, R"([{"id":"a"}])", "missing field `label`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.want) << c.what;
}

TEST(RecordReaders, AbsentKeysTakeTheColumnDefaults) {
  auto e = entry_from_json(json::parse("{" + ENTRY_KEYS + "}"));
  ASSERT_TRUE(e.ok()) << e.error();
  Entry want;
  want.id = "a";
  want.project_id = "p";
  want.spent_on = "2026-01-05";
  EXPECT_EQ(*e, want);
  EXPECT_EQ(e->billable, 1);
  EXPECT_EQ(e->dirty, 1);

  // The tombstone that a pull builds.
  auto tomb = entry_from_json(json::parse(
      R"({"id":"a","server_id":"s","project_id":"","spent_on":"","seconds":0,"notes":"","updated_at":5,"deleted":1})"));
  ASSERT_TRUE(tomb.ok()) << tomb.error();
  EXPECT_EQ(tomb->deleted, 1);
  EXPECT_EQ(tomb->server_id, "s");

  auto rule = tracker_rule_from_json(json::parse(R"(["r","t","words","p"])"));
  ASSERT_TRUE(rule.ok()) << rule.error();
  TrackerRule want_rule;
  want_rule.id = "r";
  want_rule.term = "t";
  want_rule.match_mode = "words";
  want_rule.project_id = "p";
  EXPECT_EQ(*rule, want_rule);
  EXPECT_EQ(tracker_rule_from_json(json::parse(R"({"id":"r","term":"t","project_id":"p"})"))->match_mode, "phrase");

  auto row = cache_row_from_json(json::parse(R"(["c","Label"])"));
  ASSERT_TRUE(row.ok());
  EXPECT_EQ(*row, (CacheRow{"c", "Label", ""}));
}

TEST(RecordWriters, CompactObjectsInFieldOrder) {
  Entry e;
  e.id = "a";
  e.project_id = "p";
  e.spent_on = "2026-01-05";
  e.notes = "say \"hi\"\\\n\t\x01 ü";
  e.started_at = -5;
  EXPECT_EQ(to_json_text(e),
            R"({"id":"a","server_id":null,"user_id":"","project_id":"p","activity_id":null,"task_id":null,)"
            R"("ticket_id":null,"spent_on":"2026-01-05","seconds":0,"notes":"say \"hi\"\\\n\t\u0001 ü",)"
            R"("billable":1,"started_at":-5,"ended_at":null,"parallel":0,"locked":0,"dirty":1,"conflict":null,)"
            R"("updated_at":0,"deleted":0,"rev":0})");
  EXPECT_EQ(to_json_text(std::vector<AppListRow>{{"code", "Code", 60, true}, {"x", "X", 0, false}}),
            R"([{"app_key":"code","app":"Code","seconds":60,"blocked":true},)"
            R"({"app_key":"x","app":"X","seconds":0,"blocked":false}])");
  EXPECT_EQ(to_json_text(std::vector<CacheRow>{}), "[]");
  EXPECT_EQ(to_json_text(std::optional<LearnedPick>()), "null");
  EXPECT_EQ(to_json_text(ScreenshotRow{3, 100, "2026/a.jpg", "k", "K"}),
            R"({"id":3,"taken_at":100,"path":"2026/a.jpg","app_key":"k","app":"K"})");
  EXPECT_EQ(to_json_text(ActivityRow{1, "k", "K", "T", "", 2, 3, 10, 20}),
            R"({"id":1,"app_key":"k","app":"K","title":"T","url":"","keys":2,"clicks":3,"started_at":10,"ended_at":20})");
  BrowserInfo b{"chrome", "Chrome", "chromium", true, false, std::nullopt, false, "chrome", true};
  EXPECT_EQ(to_json_text(b),
            R"({"id":"chrome","name":"Chrome","family":"chromium","installed":true,"connected":false,)"
            R"("installUrl":null,"storeless":false,"appKey":"chrome","bundled":true})");
  // The ordered value keeps the same key order.
  EXPECT_EQ(to_json(b).dump(), to_json_text(b));
}

TEST(RecordWriters, WhatIsWrittenReadsBack) {
  Entry e;
  e.id = "01JABC";
  e.server_id = "77";
  e.user_id = "u";
  e.project_id = "p";
  e.activity_id = "a";
  e.ticket_id = "k";
  e.spent_on = "2026-01-05";
  e.seconds = 3600;
  e.notes = "line\nnext";
  e.billable = 0;
  e.started_at = 1;
  e.ended_at = 3601;
  e.parallel = 1;
  e.locked = 1;
  e.dirty = 0;
  e.conflict = "refused";
  e.updated_at = INT64_MAX;
  e.deleted = 1;
  e.rev = 9;
  EXPECT_EQ(*entry_from_json(json::parse(to_json_text(e))), e);

  TrackerRule r{"r", "zoom meeting", "words", "p", "a", "t", std::nullopt, "Meetings", 1, 0, 0, 4};
  EXPECT_EQ(*tracker_rule_from_json(json::parse(to_json_text(r))), r);
  LearnedPick p{"code", "p", std::nullopt, std::nullopt, "k", -1};
  EXPECT_EQ(*learned_pick_from_json(json::parse(to_json_text(p))), p);
  CacheRow c{"p:a", "Dev", "p"};
  EXPECT_EQ(*cache_row_from_json(json::parse(to_json_text(c))), c);
}

TEST(JsonRead, SharedValueReaders) {
  EXPECT_EQ(jr::read_bool(json(1)).error(), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(jr::read_bool(json("1")).error(), R"(invalid type: string "1", expected a boolean)");
  EXPECT_FALSE(jr::read_opt_bool(json(nullptr))->has_value());
  EXPECT_TRUE(**jr::read_opt_bool(json(true)));
  EXPECT_EQ(*jr::read_f64(json(3)), 3.0);
  EXPECT_EQ(*jr::read_f64(json::parse("2.5")), 2.5);
  EXPECT_EQ(jr::read_f64(json("x")).error(), R"(invalid type: string "x", expected f64)");
  EXPECT_EQ(jr::read_opt_text(json(nullptr))->has_value(), false);
  EXPECT_EQ(jr::read_opt_i64(json::parse("-1e2")).error(), "invalid type: floating point `-100.0`, expected i64");
}

}  // namespace
}  // namespace qt::db
