// Every command of the program: its name, where it runs, and its parameters
// in the order they are read. Keys are what the web interface sends; `app`,
// `db` and `slot` come from the calling window and the managed state.
#include "commands/bodies.h"
#include "commands/dispatch.h"

namespace qt::commands {

namespace {

// Answers that are the same on this system every time.
Reply null_value() { return std::string("null"); }

const auto db = state<db::Db>("db");
constexpr auto I = Runs::Inline;
constexpr auto T = Runs::Task;

}  // namespace

const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      // Entries, settings, sync cursor, shortcuts
      {"entry_save", I, handler(entry_save, db, record("entry", &db::entry_from_json))},
      {"entry_synced", I, handler(entry_synced, db, text("id"), text("serverId"), i64("updatedAt"), i64("rev"))},
      {"entry_apply_server", I, handler(entry_apply_server, db, record("entry", &db::entry_from_json))},
      {"entry_last_ended", I, handler(entry_last_ended, db)},
      {"entry_conflict", I, handler(entry_conflict, db, text("id"), text("message"), opt_i64("rev"))},
      {"entry_running", I, handler(entry_running, db)},
      {"entries_conflicted", I, handler(entries_conflicted, db)},
      {"entries_outbox", I, handler(entries_outbox, db, i64("limit"))},
      {"entries_running", I, handler(entries_running, db)},
      {"entries_for_day", I, handler(entries_for_day, db, text("spentOn"))},
      {"setting_get", I, handler(setting_get, db, text("key"))},
      {"setting_set", I, handler(setting_set, app(), db, text("key"), text("value"))},
      {"sync_cursor", I, handler(sync_cursor, db)},
      {"set_sync_cursor", I, handler(set_sync_cursor, db, text("value"))},
      {"set_hotkey", I, handler(set_hotkey, app(), db, text("accelerator"))},
      {"set_show_hotkey", I, handler(set_show_hotkey, app(), db, text("accelerator"))},

      // Picker cache, tracking rules, learned picks
      {"cache_put", I, handler(cache_put, db, text("kind"), record("rows", &db::cache_rows_from_json))},
      {"cache_get", I, handler(cache_get, db, text("kind"))},
      {"tracker_rules", I, handler(tracker_rules, db)},
      {"tracker_rule_save", I, handler(tracker_rule_save, db, record("rule", &db::tracker_rule_from_json))},
      {"tracker_rule_delete", I, handler(tracker_rule_delete, db, text("id"))},
      {"activity_learned", I, handler(activity_learned, db, text("appKey"))},
      {"activity_learn_put", I, handler(activity_learn_put, db, record("pick", &db::learned_pick_from_json))},

      // Recorded activity and screenshots in the store
      {"activity_for_range", I, handler(activity_for_range, db, i64("from"), i64("to"))},
      {"activity_app_list", I, handler(activity_app_list, db)},
      {"activity_block_app", I,
       handler(activity_block_app, app("appHandle"), db, text("appKey"), text("app"), boolean("blocked"))},
      {"activity_clear_all", I, handler(activity_clear_all, db)},
      {"shots_for_range", I, handler(shots_for_range, db, i64("from"), i64("to"))},
      {"shots_clear_all", I, handler(shots_clear_all, app(), db)},

      // Platform support, idle time, open applications, browser bridge
      {"shot_support", I, handler(shot_support, app())},
      {"shot_permission", I, handler(shot_permission, app())},
      {"shot_request_permission", I, handler(null_value)},
      {"shot_open_permission_settings", I, handler(null_value)},
      {"shot_dir", I, handler(shot_dir, app())},
      {"activity_support", I, handler(activity_support, app())},
      {"activity_permission", I, handler(activity_permission, app())},
      {"activity_request_permission", I, handler(null_value)},
      {"activity_open_permission_settings", I, handler(null_value)},
      {"activity_setup", I, handler(null_value)},
      {"activity_run_setup", I, handler(null_value)},
      {"activity_open_apps", I, handler(activity_open_apps, app())},
      {"activity_current", I, handler(activity_current, app())},
      {"idle_seconds", I, handler(idle_seconds, app())},
      {"bridge_browsers", I, handler(bridge_browsers, app())},
      {"bridge_connect", I, handler(bridge_connect, app(), text("browser"))},
      {"bridge_disconnect", I, handler(bridge_disconnect, app(), text("browser"))},
      {"bridge_open_install", I, handler(bridge_open_install, app(), text("browser"))},
      {"bridge_last_tab", I, handler(bridge_last_tab, db)},
      {"bridge_open_tabs", I, handler(bridge_open_tabs, db)},

      // Windows and the entry form
      {"toggle_window", I, handler(toggle_window, app())},
      {"show_timer_window", I, handler(show_timer_window, app())},
      {"hide_window", I, handler(hide_window, app())},
      {"open_settings", I, handler(open_settings, app())},
      {"open_welcome", I, handler(open_welcome, app())},
      {"open_get_started", I, handler(open_get_started, app())},
      {"open_update", I, handler(open_update, app())},
      {"update_installed", I, handler(update_installed, app())},
      {"update_mode", I, handler(update_mode)},
      {"restart_app", I, handler(restart_app, app()), Answers::FailureOnly},
      {"set_form_open", I, handler(set_form_open, app(), boolean("open"))},
      {"form_gutter", I, handler(form_gutter)},
      {"show_entry_form", I, handler(show_entry_form, app(), text("payload"))},
      {"hide_entry_form", I, handler(hide_entry_form, app())},
      {"entry_form_payload", I, handler(entry_form_payload, app())},
      {"take_entry_link", I, handler(take_entry_link, app())},
      {"set_dock_icon", I, handler(set_dock_icon, app(), db, boolean("visible"))},
      {"window_detached", I, handler(window_detached, app())},

      // Notifications, tray text, week summary
      {"notify", I, handler(notify, app(), record("bubble", &bubble_from_json))},
      {"notifications", I, handler(notifications, app())},
      {"notify_resize", I, handler(notify_resize, app(), f64("height"))},
      {"notify_dismiss", I, handler(notify_dismiss, app(), text("id"))},
      {"notify_action", I, handler(notify_action, app(), text("id"), text("action"))},
      {"take_settings_goto", I, handler(take_settings_goto, state<core::SettingsGotoSlot>("slot"))},
      {"tray_text", I, handler(tray_text, app(), opt_text("text"), opt_bool("running"))},
      {"write_week_summary", I, handler(write_week_summary, app(), text("html"))},

      // Sign-in
      {"oauth_login", T, handler(oauth_login, app(), text("origin"), text("clientId"))},
      {"oauth_refresh", T, handler(oauth_refresh, app(), text("origin"), text("clientId"))},
      {"oauth_userinfo", T, handler(oauth_userinfo, app(), text("origin"), text("accessToken"))},
      {"oauth_sign_out", T, handler(oauth_sign_out, app(), text("origin"), text("clientId"))},
      {"oauth_has_session", I, handler(oauth_has_session, app())},
  };
  return table;
}

}  // namespace qt::commands
