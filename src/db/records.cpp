#include "db/records.h"

#include <array>
#include <variant>

#include "db/json_read.h"

namespace qt::db {

// ---- writers ----

void append_json_string(std::string_view s, std::string& out) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

namespace {

// Appends `"key":value` with a leading comma for every field but the first.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  ~ObjectWriter() { out_.push_back('}'); }

  void field(const char* key, std::string_view v) { name(key); append_json_string(v, out_); }
  void field(const char* key, const std::string& v) { field(key, std::string_view(v)); }
  void field(const char* key, const std::optional<std::string>& v) {
    if (v) field(key, std::string_view(*v));
    else { name(key); out_ += "null"; }
  }
  void field(const char* key, int64_t v) { name(key); out_ += std::to_string(v); }
  void field(const char* key, const std::optional<int64_t>& v) {
    if (v) field(key, *v);
    else { name(key); out_ += "null"; }
  }
  void flag(const char* key, bool v) { name(key); out_ += v ? "true" : "false"; }

 private:
  void name(const char* key) {
    if (!first_) out_.push_back(',');
    first_ = false;
    append_json_string(key, out_);
    out_.push_back(':');
  }
  std::string& out_;
  bool first_ = true;
};

}  // namespace

void entry_to_json(const Entry& e, std::string& out) {
  ObjectWriter w(out);
  w.field("id", e.id);
  w.field("server_id", e.server_id);
  w.field("user_id", e.user_id);
  w.field("project_id", e.project_id);
  w.field("activity_id", e.activity_id);
  w.field("task_id", e.task_id);
  w.field("ticket_id", e.ticket_id);
  w.field("spent_on", e.spent_on);
  w.field("seconds", e.seconds);
  w.field("notes", e.notes);
  w.field("billable", e.billable);
  w.field("started_at", e.started_at);
  w.field("ended_at", e.ended_at);
  w.field("parallel", e.parallel);
  w.field("locked", e.locked);
  w.field("dirty", e.dirty);
  w.field("conflict", e.conflict);
  w.field("updated_at", e.updated_at);
  w.field("deleted", e.deleted);
  w.field("rev", e.rev);
}

void cache_row_to_json(const CacheRow& r, std::string& out) {
  ObjectWriter w(out);
  w.field("id", r.id);
  w.field("label", r.label);
  w.field("sub", r.sub);
}

void tracker_rule_to_json(const TrackerRule& r, std::string& out) {
  ObjectWriter w(out);
  w.field("id", r.id);
  w.field("term", r.term);
  w.field("match_mode", r.match_mode);
  w.field("project_id", r.project_id);
  w.field("activity_id", r.activity_id);
  w.field("task_id", r.task_id);
  w.field("ticket_id", r.ticket_id);
  w.field("description", r.description);
  w.field("when_running", r.when_running);
  w.field("auto_start", r.auto_start);
  w.field("enabled", r.enabled);
  w.field("position", r.position);
}

void learned_pick_to_json(const LearnedPick& p, std::string& out) {
  ObjectWriter w(out);
  w.field("app_key", p.app_key);
  w.field("project_id", p.project_id);
  w.field("activity_id", p.activity_id);
  w.field("task_id", p.task_id);
  w.field("ticket_id", p.ticket_id);
  w.field("updated_at", p.updated_at);
}

void activity_row_to_json(const ActivityRow& r, std::string& out) {
  ObjectWriter w(out);
  w.field("id", r.id);
  w.field("app_key", r.app_key);
  w.field("app", r.app);
  w.field("title", r.title);
  w.field("url", r.url);
  w.field("keys", r.keys);
  w.field("clicks", r.clicks);
  w.field("started_at", r.started_at);
  w.field("ended_at", r.ended_at);
}

void app_list_row_to_json(const AppListRow& r, std::string& out) {
  ObjectWriter w(out);
  w.field("app_key", r.app_key);
  w.field("app", r.app);
  w.field("seconds", r.seconds);
  w.flag("blocked", r.blocked);
}

void screenshot_row_to_json(const ScreenshotRow& r, std::string& out) {
  ObjectWriter w(out);
  w.field("id", r.id);
  w.field("taken_at", r.taken_at);
  w.field("path", r.path);
  w.field("app_key", r.app_key);
  w.field("app", r.app);
}

void browser_info_to_json(const BrowserInfo& b, std::string& out) {
  ObjectWriter w(out);
  w.field("id", b.id);
  w.field("name", b.name);
  w.field("family", b.family);
  w.flag("installed", b.installed);
  w.flag("connected", b.connected);
  w.field("installUrl", b.installUrl);
  w.flag("storeless", b.storeless);
  w.field("appKey", b.appKey);
  w.flag("bundled", b.bundled);
}

// ---- readers ----

namespace {

template <class R>
struct Field {
  using Slot = std::variant<std::string R::*, std::optional<std::string> R::*, int64_t R::*,
                            std::optional<int64_t> R::*>;
  const char* name;
  Slot slot;
  bool required;
};

template <class R>
Status convert(const Field<R>& f, const nlohmann::json& v, R& out) {
  return std::visit(
      [&](auto member) -> Status {
        using M = std::remove_reference_t<decltype(out.*member)>;
        Result<M> got = [&]() -> Result<M> {
          if constexpr (std::is_same_v<M, std::string>) return json::read_text(v);
          else if constexpr (std::is_same_v<M, std::optional<std::string>>) return json::read_opt_text(v);
          else if constexpr (std::is_same_v<M, int64_t>) return json::read_i64(v);
          else return json::read_opt_i64(v);
        }();
        if (!got) return err(got.error());
        out.*member = std::move(*got);
        return {};
      },
      f.slot);
}

// A record's reading: its fields in order, its reading name ("struct Entry")
// and its length text for the positional form.
template <class R, std::size_t N>
struct Shape {
  const char* name;
  const char* length_text;
  std::array<Field<R>, N> fields;

  std::size_t field_of_key(std::string_view key) const {
    for (std::size_t i = 0; i < N; ++i)
      if (key == fields[i].name) return i;
    return N;
  }

  Result<R> from_object(const nlohmann::json& obj) const {
    R out{};
    std::array<bool, N> set{};
    // The parsed object keeps its keys in byte order, which decides which
    // bad value is reported first.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      std::size_t i = field_of_key(it.key());
      if (i == N) continue;
      if (auto s = convert(fields[i], it.value(), out); !s) return err(s.error());
      set[i] = true;
    }
    for (std::size_t i = 0; i < N; ++i)
      if (fields[i].required && !set[i]) return err(json::missing_field(fields[i].name));
    return out;
  }

  Result<R> from_array(const nlohmann::json& arr) const {
    R out{};
    std::size_t n = arr.size();
    for (std::size_t i = 0; i < N && i < n; ++i)
      if (auto s = convert(fields[i], arr[i], out); !s) return err(s.error());
    for (std::size_t i = n; i < N; ++i)
      if (fields[i].required) return err(json::invalid_length(i, length_text));
    if (n > N) return err(json::invalid_length(n, "fewer elements in array"));
    return out;
  }

  Result<R> from_json(const nlohmann::json& v) const {
    if (v.is_array()) return from_array(v);
    if (v.is_object()) return from_object(v);
    return err(json::invalid_type(v, name));
  }
};

const Shape<Entry, 20> ENTRY_SHAPE{
    "struct Entry",
    "struct Entry with 20 elements",
    {{{"id", &Entry::id, true},
      {"server_id", &Entry::server_id, false},
      {"user_id", &Entry::user_id, false},
      {"project_id", &Entry::project_id, true},
      {"activity_id", &Entry::activity_id, false},
      {"task_id", &Entry::task_id, false},
      {"ticket_id", &Entry::ticket_id, false},
      {"spent_on", &Entry::spent_on, true},
      {"seconds", &Entry::seconds, false},
      {"notes", &Entry::notes, false},
      {"billable", &Entry::billable, false},
      {"started_at", &Entry::started_at, false},
      {"ended_at", &Entry::ended_at, false},
      {"parallel", &Entry::parallel, false},
      {"locked", &Entry::locked, false},
      {"dirty", &Entry::dirty, false},
      {"conflict", &Entry::conflict, false},
      {"updated_at", &Entry::updated_at, false},
      {"deleted", &Entry::deleted, false},
      {"rev", &Entry::rev, false}}}};

const Shape<CacheRow, 3> CACHE_ROW_SHAPE{
    "struct CacheRow",
    "struct CacheRow with 3 elements",
    {{{"id", &CacheRow::id, true}, {"label", &CacheRow::label, true}, {"sub", &CacheRow::sub, false}}}};

const Shape<TrackerRule, 12> TRACKER_RULE_SHAPE{
    "struct TrackerRule",
    "struct TrackerRule with 12 elements",
    {{{"id", &TrackerRule::id, true},
      {"term", &TrackerRule::term, true},
      {"match_mode", &TrackerRule::match_mode, false},
      {"project_id", &TrackerRule::project_id, true},
      {"activity_id", &TrackerRule::activity_id, false},
      {"task_id", &TrackerRule::task_id, false},
      {"ticket_id", &TrackerRule::ticket_id, false},
      {"description", &TrackerRule::description, false},
      {"when_running", &TrackerRule::when_running, false},
      {"auto_start", &TrackerRule::auto_start, false},
      {"enabled", &TrackerRule::enabled, false},
      {"position", &TrackerRule::position, false}}}};

const Shape<LearnedPick, 6> LEARNED_PICK_SHAPE{
    "struct LearnedPick",
    "struct LearnedPick with 6 elements",
    {{{"app_key", &LearnedPick::app_key, true},
      {"project_id", &LearnedPick::project_id, true},
      {"activity_id", &LearnedPick::activity_id, false},
      {"task_id", &LearnedPick::task_id, false},
      {"ticket_id", &LearnedPick::ticket_id, false},
      {"updated_at", &LearnedPick::updated_at, false}}}};

}  // namespace

Result<Entry> entry_from_json(const nlohmann::json& v) { return ENTRY_SHAPE.from_json(v); }
Result<Entry> entry_from_array(const nlohmann::json& v) { return ENTRY_SHAPE.from_array(v); }
Result<Entry> entry_from_object(const nlohmann::json& v) { return ENTRY_SHAPE.from_object(v); }
Result<CacheRow> cache_row_from_json(const nlohmann::json& v) { return CACHE_ROW_SHAPE.from_json(v); }
Result<CacheRow> cache_row_from_array(const nlohmann::json& v) { return CACHE_ROW_SHAPE.from_array(v); }
Result<CacheRow> cache_row_from_object(const nlohmann::json& v) { return CACHE_ROW_SHAPE.from_object(v); }
Result<TrackerRule> tracker_rule_from_json(const nlohmann::json& v) { return TRACKER_RULE_SHAPE.from_json(v); }
Result<TrackerRule> tracker_rule_from_array(const nlohmann::json& v) { return TRACKER_RULE_SHAPE.from_array(v); }
Result<TrackerRule> tracker_rule_from_object(const nlohmann::json& v) { return TRACKER_RULE_SHAPE.from_object(v); }
Result<LearnedPick> learned_pick_from_json(const nlohmann::json& v) { return LEARNED_PICK_SHAPE.from_json(v); }
Result<LearnedPick> learned_pick_from_array(const nlohmann::json& v) { return LEARNED_PICK_SHAPE.from_array(v); }
Result<LearnedPick> learned_pick_from_object(const nlohmann::json& v) { return LEARNED_PICK_SHAPE.from_object(v); }

std::size_t entry_field_of_key(std::string_view key) { return ENTRY_SHAPE.field_of_key(key); }
std::size_t tracker_rule_field_of_key(std::string_view key) { return TRACKER_RULE_SHAPE.field_of_key(key); }

Result<std::vector<CacheRow>> cache_rows_from_json(const nlohmann::json& v) {
  if (!v.is_array()) return err(json::invalid_type(v, "a sequence"));
  std::vector<CacheRow> rows;
  rows.reserve(v.size());
  for (const auto& element : v) {
    auto row = cache_row_from_json(element);
    if (!row) return err(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace qt::db
