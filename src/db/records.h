#pragma once
// The records that the store, the commands and the web interface exchange,
// with their JSON writers and readers. JSON keys are the field names, written
// in declaration order without white space.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace qt::db {

struct Entry {
  std::string id;
  std::optional<std::string> server_id;
  std::string user_id;
  std::string project_id;
  std::optional<std::string> activity_id;
  std::optional<std::string> task_id;
  std::optional<std::string> ticket_id;
  std::string spent_on;
  int64_t seconds = 0;
  std::string notes;
  int64_t billable = 1;
  std::optional<int64_t> started_at;
  std::optional<int64_t> ended_at;
  int64_t parallel = 0;
  int64_t locked = 0;
  int64_t dirty = 1;
  std::optional<std::string> conflict;
  int64_t updated_at = 0;
  int64_t deleted = 0;
  int64_t rev = 0;
  bool operator==(const Entry&) const = default;
};

struct CacheRow {
  std::string id;
  std::string label;
  std::string sub;
  bool operator==(const CacheRow&) const = default;
};

struct TrackerRule {
  std::string id;
  std::string term;
  std::string match_mode = "phrase";
  std::string project_id;
  std::optional<std::string> activity_id;
  std::optional<std::string> task_id;
  std::optional<std::string> ticket_id;
  std::string description;
  int64_t when_running = 0;
  int64_t auto_start = 1;
  int64_t enabled = 1;
  int64_t position = 0;
  bool operator==(const TrackerRule&) const = default;
};

struct LearnedPick {
  std::string app_key;
  std::string project_id;
  std::optional<std::string> activity_id;
  std::optional<std::string> task_id;
  std::optional<std::string> ticket_id;
  int64_t updated_at = 0;
  bool operator==(const LearnedPick&) const = default;
};

struct ActivityRow {
  int64_t id = 0;
  std::string app_key;
  std::string app;
  std::string title;
  std::string url;
  int64_t keys = 0;
  int64_t clicks = 0;
  int64_t started_at = 0;
  int64_t ended_at = 0;
  bool operator==(const ActivityRow&) const = default;
};

struct AppListRow {
  std::string app_key;
  std::string app;
  int64_t seconds = 0;
  bool blocked = false;
  bool operator==(const AppListRow&) const = default;
};

struct ScreenshotRow {
  int64_t id = 0;
  int64_t taken_at = 0;
  std::string path;
  std::string app_key;
  std::string app;
  bool operator==(const ScreenshotRow&) const = default;
};

// A line of the browser bridge's listing; its two compound keys are camel case.
struct BrowserInfo {
  std::string id;
  std::string name;
  std::string family;
  bool installed = false;
  bool connected = false;
  std::optional<std::string> installUrl;
  bool storeless = false;
  std::string appKey;
  bool bundled = false;
  bool operator==(const BrowserInfo&) const = default;
};

// Writers: append the record's compact JSON object to `out`.
void entry_to_json(const Entry& e, std::string& out);
void cache_row_to_json(const CacheRow& r, std::string& out);
void tracker_rule_to_json(const TrackerRule& r, std::string& out);
void learned_pick_to_json(const LearnedPick& p, std::string& out);
void activity_row_to_json(const ActivityRow& r, std::string& out);
void app_list_row_to_json(const AppListRow& r, std::string& out);
void screenshot_row_to_json(const ScreenshotRow& r, std::string& out);
void browser_info_to_json(const BrowserInfo& b, std::string& out);

// Appends `s` as a JSON string (quotation mark, backslash and control
// characters escaped, everything else as its UTF-8 bytes).
void append_json_string(std::string_view s, std::string& out);

inline void write_json(const Entry& v, std::string& out) { entry_to_json(v, out); }
inline void write_json(const CacheRow& v, std::string& out) { cache_row_to_json(v, out); }
inline void write_json(const TrackerRule& v, std::string& out) { tracker_rule_to_json(v, out); }
inline void write_json(const LearnedPick& v, std::string& out) { learned_pick_to_json(v, out); }
inline void write_json(const ActivityRow& v, std::string& out) { activity_row_to_json(v, out); }
inline void write_json(const AppListRow& v, std::string& out) { app_list_row_to_json(v, out); }
inline void write_json(const ScreenshotRow& v, std::string& out) { screenshot_row_to_json(v, out); }
inline void write_json(const BrowserInfo& v, std::string& out) { browser_info_to_json(v, out); }

// The two result forms built on the writers: a list is an array of the
// objects in order; an optional record is null or the object.
template <class T>
void write_json(const std::vector<T>& list, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out.push_back(',');
    write_json(list[i], out);
  }
  out.push_back(']');
}

template <class T>
void write_json(const std::optional<T>& value, std::string& out) {
  if (value) write_json(*value, out);
  else out += "null";
}

template <class T>
std::string to_json_text(const T& value) {
  std::string out;
  write_json(value, out);
  return out;
}

// The same text as an ordered JSON value, for callers that build documents.
template <class T>
nlohmann::ordered_json to_json(const T& value) {
  return nlohmann::ordered_json::parse(to_json_text(value));
}

// Readers: a JSON array is the positional form, an object the keyed form;
// anything else is refused as "invalid type: ..., expected struct <Name>".
Result<Entry> entry_from_json(const nlohmann::json& value);
Result<CacheRow> cache_row_from_json(const nlohmann::json& value);
Result<TrackerRule> tracker_rule_from_json(const nlohmann::json& value);
Result<LearnedPick> learned_pick_from_json(const nlohmann::json& value);

Result<Entry> entry_from_array(const nlohmann::json& value);
Result<Entry> entry_from_object(const nlohmann::json& value);
Result<CacheRow> cache_row_from_array(const nlohmann::json& value);
Result<CacheRow> cache_row_from_object(const nlohmann::json& value);
Result<TrackerRule> tracker_rule_from_array(const nlohmann::json& value);
Result<TrackerRule> tracker_rule_from_object(const nlohmann::json& value);
Result<LearnedPick> learned_pick_from_array(const nlohmann::json& value);
Result<LearnedPick> learned_pick_from_object(const nlohmann::json& value);

// A JSON array of CacheRow values; the first bad element refuses the list.
Result<std::vector<CacheRow>> cache_rows_from_json(const nlohmann::json& value);

// Field number of a key, or the field count for a key that names no field.
std::size_t entry_field_of_key(std::string_view key);
std::size_t tracker_rule_field_of_key(std::string_view key);

}  // namespace qt::db
