#pragma once
// Command bodies by family. Each gets its parameters already read, in the
// order the command table lists them, and answers JSON text or an error.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "db/records.h"
#include "db/store.h"
#include "commands/params.h"
#include "core/bubble_types.h"
#include "core/managed.h"

namespace qt::commands {

using Db = std::reference_wrapper<db::Db>;
using App = core::AppHandle;

// Entries, settings, sync cursor, shortcuts.
Reply entry_save(Db db, db::Entry entry);
Reply entry_synced(Db db, std::string id, std::string server_id, std::int64_t updated_at, std::int64_t rev);
Reply entry_apply_server(Db db, db::Entry entry);
Reply entry_last_ended(Db db);
// With `rev`, a row saved again since that revision was sent keeps its edit.
Reply entry_conflict(Db db, std::string id, std::string message, std::optional<std::int64_t> rev);
Reply entry_running(Db db);
Reply entries_conflicted(Db db);
Reply entries_outbox(Db db, std::int64_t limit);
Reply entries_running(Db db);
Reply entries_for_day(Db db, std::string spent_on);
Reply setting_get(Db db, std::string key);
Reply setting_set(App app, Db db, std::string key, std::string value);
Reply sync_cursor(Db db);
Reply set_sync_cursor(Db db, std::string value);
Reply set_hotkey(App app, Db db, std::string accelerator);
Reply set_show_hotkey(App app, Db db, std::string accelerator);

// Picker cache, tracking rules, learned picks.
Reply cache_put(Db db, std::string kind, std::vector<db::CacheRow> rows);
Reply cache_get(Db db, std::string kind);
Reply tracker_rules(Db db);
Reply tracker_rule_save(Db db, db::TrackerRule rule);
Reply tracker_rule_delete(Db db, std::string id);
Reply activity_learned(Db db, std::string app_key);
Reply activity_learn_put(Db db, db::LearnedPick pick);

// Recorded activity and screenshots in the store.
Reply activity_for_range(Db db, std::int64_t from, std::int64_t to);
Reply activity_app_list(Db db);
Reply activity_block_app(App app, Db db, std::string app_key, std::string app_name, bool blocked);
Reply activity_clear_all(Db db);
Reply shots_for_range(Db db, std::int64_t from, std::int64_t to);
Reply shots_clear_all(App app, Db db);

// Platform support, idle time, open applications, browser bridge.
Reply shot_support(App app);
Reply shot_permission(App app);
Reply shot_dir(App app);
Reply activity_support(App app);
Reply activity_permission(App app);
Reply activity_open_apps(App app);
Reply activity_current(App app);
Reply idle_seconds(App app);
Reply bridge_browsers(App app);
Reply bridge_connect(App app, std::string browser);
Reply bridge_disconnect(App app, std::string browser);
Reply bridge_open_install(App app, std::string browser);
Reply bridge_last_tab(Db db);
Reply bridge_open_tabs(Db db);

// Windows and the entry form.
Reply toggle_window(App app);
Reply show_timer_window(App app);
Reply open_settings(App app);
Reply open_welcome(App app);
Reply open_get_started(App app);
Reply open_update(App app);
Reply hide_window(App app);
Reply restart_app(App app);  // answers only a failure
Reply hide_entry_form(App app);
Reply update_installed(App app);
Reply update_mode();
Reply form_gutter();
Reply entry_form_payload(App app);
Reply take_entry_link(App app);
Reply set_dock_icon(App app, Db db, bool visible);
Reply window_detached(App app);
Reply set_form_open(App app, bool open);
Reply show_entry_form(App app, std::string payload);
// The installer-kind answer for a 27-character marker text.
std::string update_mode_for(std::string_view marker);
// The installer kind as the update endpoint names it, for a marker text:
// "deb", "rpm", "app", "msi", "nsis", or "none" for a plain build.
std::string bundle_type_for(std::string_view marker);

// Notifications, tray text, week summary.
Reply take_settings_goto(std::reference_wrapper<core::SettingsGotoSlot> slot);
Reply notify(App app, core::Bubble bubble);
Reply notifications(App app);
Reply notify_resize(App app, double height);
Reply notify_dismiss(App app, std::string id);
Reply notify_action(App app, std::string id, std::string action);
Reply tray_text(App app, std::optional<std::string> text, std::optional<bool> running);
Reply write_week_summary(App app, std::string html);
Result<core::Bubble> bubble_from_json(const nlohmann::json& value);

// Sign-in.
Reply oauth_login(App app, std::string origin, std::string client_id);
Reply oauth_refresh(App app, std::string origin, std::string client_id, std::optional<std::string> refused);
Reply oauth_userinfo(App app, std::string origin, std::string access_token);
Reply oauth_sign_out(App app, std::string origin, std::string client_id);
Reply oauth_has_session(App app);

}  // namespace qt::commands
