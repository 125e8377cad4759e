// The settings destination, the week summary and the bubble reader.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "db/data_dir.h"
#include "db/json_read.h"
#include "commands/bodies.h"
#include "commands/reply.h"
#include "core/hooks.h"
#include "platform/files.h"
#include "platform/opener.h"
#include "platform/os_error.h"
#include "platform/tray.h"
#include "platform/utf8.h"
#include "shot/shots_dir.h"

namespace qt::commands {

Reply take_settings_goto(std::reference_wrapper<core::SettingsGotoSlot> slot) {
  std::optional<core::SettingsGoto> taken;
  {
    std::lock_guard lock(slot.get().mu);
    taken = std::move(slot.get().value);
    slot.get().value.reset();
  }
  if (!taken) return null_reply();
  return json_reply(core::settings_goto_to_json(*taken));
}

Reply notify(App app, core::Bubble bubble) {
  if (auto n = app.try_get<core::Notifications>()) n->push(app, std::move(bubble));
  return null_reply();
}

Reply notifications(App app) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  if (auto n = app.try_get<core::Notifications>())
    for (const auto& b : n->list(app)) list.push_back(core::bubble_to_json(b));
  return list.dump();
}

Reply notify_resize(App app, double height) {
  if (auto n = app.try_get<core::Notifications>()) n->resize(app, height);
  return null_reply();
}

Reply notify_dismiss(App app, std::string id) {
  if (auto n = app.try_get<core::Notifications>()) n->dismiss(app, id);
  return null_reply();
}

Reply notify_action(App app, std::string id, std::string action) {
  if (auto n = app.try_get<core::Notifications>()) n->action(app, id, action);
  return null_reply();
}

Reply tray_text(App app, std::optional<std::string> text, std::optional<bool> /*running*/) {
  auto tray = app.try_get<platform::Tray>();
  auto icon = tray ? tray->icon("main") : nullptr;
  if (!icon) return null_reply();
  if (auto set = icon->set_tooltip(text.value_or("Quorvia Time")); !set) return err(set.error());
  return null_reply();
}

Reply write_week_summary(App app, std::string html) {
  auto dir = db::data_dir();
  if (!dir) return err("No application-data directory: " + std::string(shot::DATA_DIR_UNKNOWN));
  if (auto made = db::make_private_dir(*dir); !made)
    return err("Could not create " + utf8_lossy(dir->native()) + ": " + made.error());
  auto file = *dir / "week-summary.html";
  if (auto written = platform::write_file_atomic(file.string(), html, 0600); !written)
    return err("Could not write the summary: " + written.error());
  auto opener = app.try_get<platform::Opener>();
  if (!opener) return err("Could not open the summary: no default handler is available");
  if (auto opened = opener->open(file.string()); !opened) return err("Could not open the summary: " + opened.error());
  return null_reply();
}

// ---- Bubble and Action readers ----

namespace {

namespace js = db::json;

Result<std::uint64_t> read_u64(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < 0) return err(js::invalid_value(v, "u64"));
    return static_cast<std::uint64_t>(i);
  }
  return err(js::invalid_type(v, "u64"));
}

Result<std::optional<std::uint64_t>> read_opt_u64(const nlohmann::json& v) {
  if (v.is_null()) return std::optional<std::uint64_t>{};
  auto u = read_u64(v);
  if (!u) return err(u.error());
  return std::optional<std::uint64_t>(*u);
}

template <class T, class F>
Status assign(Result<T> r, F&& set) {
  if (!r) return err(r.error());
  set(std::move(*r));
  return {};
}

Status set_action_field(core::Action& a, std::size_t field, const nlohmann::json& v) {
  switch (field) {
    case 0: return assign(js::read_text(v), [&](std::string s) { a.id = std::move(s); });
    case 1: return assign(js::read_text(v), [&](std::string s) { a.label = std::move(s); });
    case 2: return assign(js::read_bool(v), [&](bool b) { a.primary = b; });
    case 3: return assign(js::read_opt_text(v), [&](std::optional<std::string> s) { a.target = std::move(s); });
  }
  return {};
}

Result<core::Action> action_from_json(const nlohmann::json& v);

Result<std::vector<core::Action>> actions_from_json(const nlohmann::json& v) {
  if (!v.is_array()) return err(js::invalid_type(v, "a sequence"));
  std::vector<core::Action> out;
  for (const auto& item : v) {
    auto a = action_from_json(item);
    if (!a) return err(a.error());
    out.push_back(std::move(*a));
  }
  return out;
}

Status set_bubble_field(core::Bubble& b, std::size_t field, const nlohmann::json& v) {
  switch (field) {
    case 0: return assign(js::read_text(v), [&](std::string s) { b.id = std::move(s); });
    case 1: return assign(js::read_text(v), [&](std::string s) { b.kind = std::move(s); });
    case 2: return assign(js::read_text(v), [&](std::string s) { b.title = std::move(s); });
    case 3: return assign(js::read_text(v), [&](std::string s) { b.body = std::move(s); });
    case 4: return assign(actions_from_json(v), [&](std::vector<core::Action> a) { b.actions = std::move(a); });
    case 5: return assign(read_opt_u64(v), [&](std::optional<std::uint64_t> f) { b.fadeMs = f; });
  }
  return {};
}

// Both records read the same way: an object by field names (unknown keys
// passed over, wrong values before missing ones), or an array by position.
template <class R, std::size_t N>
Result<R> read_record(const nlohmann::json& v, const char* name, const std::array<const char*, N>& fields,
                      const std::array<bool, N>& required, Status (*set)(R&, std::size_t, const nlohmann::json&)) {
  R record;
  std::array<bool, N> seen{};
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (std::size_t f = 0; f < N; ++f) {
        if (it.key() != fields[f]) continue;
        if (auto s = set(record, f, it.value()); !s) return err(s.error());
        seen[f] = true;
      }
    }
    for (std::size_t f = 0; f < N; ++f)
      if (required[f] && !seen[f]) return err(js::missing_field(fields[f]));
    return record;
  }
  if (v.is_array()) {
    std::string length_text = std::string(name) + " with " + std::to_string(N) + " elements";
    for (std::size_t f = 0; f < N; ++f) {
      if (f < v.size()) {
        if (auto s = set(record, f, v[f]); !s) return err(s.error());
      } else if (required[f]) {
        return err(js::invalid_length(f, length_text));
      }
    }
    if (v.size() > N) return err(js::invalid_length(v.size(), "fewer elements in array"));
    return record;
  }
  return err(js::invalid_type(v, name));
}

constexpr std::array<const char*, 4> kActionFields{"id", "label", "primary", "target"};
constexpr std::array<bool, 4> kActionRequired{true, true, false, false};
constexpr std::array<const char*, 6> kBubbleFields{"id", "kind", "title", "body", "actions", "fadeMs"};
constexpr std::array<bool, 6> kBubbleRequired{false, true, true, true, false, false};

Result<core::Action> action_from_json(const nlohmann::json& v) {
  return read_record<core::Action>(v, "struct Action", kActionFields, kActionRequired, &set_action_field);
}

}  // namespace

Result<core::Bubble> bubble_from_json(const nlohmann::json& v) {
  return read_record<core::Bubble>(v, "struct Bubble", kBubbleFields, kBubbleRequired, &set_bubble_field);
}

}  // namespace qt::commands
