// Entries, settings, the sync cursor and the two shortcut commands.
#include "commands/bodies.h"
#include "commands/dispatch.h"
#include "commands/reply.h"
#include "core/hooks.h"
#include "core/hotkeys.h"
#include "platform/shortcuts.h"

namespace qt::commands {

Reply entry_save(Db db, db::Entry entry) {
  return with_store(db, [&](db::Connection& c) { return status_reply(db::save(c, entry)); });
}

Reply entry_synced(Db db, std::string id, std::string server_id, std::int64_t updated_at, std::int64_t rev) {
  return status_reply(db::mark_synced(db.get(), id, server_id, updated_at, rev));
}

Reply entry_apply_server(Db db, db::Entry entry) {
  // The dirty check and the write under one hold of the lock.
  return with_store(db, [&](db::Connection& c) -> Reply {
    auto written = db::entry_apply_server(c, entry);
    if (!written) return err(written.error());
    return std::string(*written ? "true" : "false");
  });
}

Reply entry_last_ended(Db db) {
  return with_store(db, [](db::Connection& c) { return records_reply(db::entry_last_ended(c)); });
}

Reply entry_conflict(Db db, std::string id, std::string message, std::optional<std::int64_t> rev) {
  return with_store(db, [&](db::Connection& c) { return status_reply(db::entry_conflict(c, id, message, rev)); });
}

Reply entry_running(Db db) {
  return with_store(db, [](db::Connection& c) { return records_reply(db::entry_running(c)); });
}

Reply entries_conflicted(Db db) {
  return with_store(db, [](db::Connection& c) { return records_reply(db::entries_conflicted(c)); });
}

Reply entries_outbox(Db db, std::int64_t limit) {
  return with_store(db, [&](db::Connection& c) { return records_reply(db::entries_outbox(c, limit)); });
}

Reply entries_running(Db db) {
  return with_store(db, [](db::Connection& c) { return records_reply(db::entries_running(c)); });
}

Reply entries_for_day(Db db, std::string spent_on) {
  return with_store(db, [&](db::Connection& c) { return records_reply(db::entries_for_day(c, spent_on)); });
}

namespace {

Reply meta_text_reply(db::Db& db, const std::string& key) {
  return with_store(db, [&](db::Connection& c) -> Reply {
    auto value = db::meta_get(c, key);
    if (!value) return err(value.error());
    if (!*value) return null_reply();
    return json_reply(nlohmann::json(**value));
  });
}

Reply meta_put_reply(db::Db& db, const std::string& key, const std::string& value) {
  return with_store(db, [&](db::Connection& c) { return status_reply(db::meta_put(c, key, value)); });
}

}  // namespace

Reply setting_get(Db db, std::string key) { return meta_text_reply(db, db::setting_key(key)); }

Reply setting_set(App app, Db db, std::string key, std::string value) {
  Reply stored = meta_put_reply(db, db::setting_key(key), value);
  // The tray refresh reads the setting itself, so it runs after the lock is free.
  if (stored && key == "tracker_enabled") core::sync_tray_items(app);
  return stored;
}

Reply sync_cursor(Db db) { return meta_text_reply(db, "cursor"); }

Reply set_sync_cursor(Db db, std::string value) { return meta_put_reply(db, "cursor", value); }

namespace {

// Replaces the shortcut of `key`: unregisters the one in force (stored, else
// the default), registers the new one and stores it. When the new one is
// refused, or it cannot be stored, the previous one is registered again so
// the field keeps meaning what works.
Reply change_shortcut(std::string_view command, const App& app, db::Db& db, std::string_view key,
                      std::string_view default_accelerator,
                      const platform::GlobalShortcuts::Handler& handler, const std::string& accelerator) {
  auto shortcuts = app.try_get<platform::GlobalShortcuts>();
  if (!shortcuts) return err(command_not_available_text(command));
  return with_store(db, [&](db::Connection& c) -> Reply {
    auto stored = db::meta_get(c, key);
    if (!stored) return err(stored.error());
    std::string previous = *stored ? **stored : std::string(default_accelerator);
    (void)shortcuts->unregister_shortcut(previous);
    auto registered = shortcuts->register_shortcut(accelerator, handler);
    if (!registered) {
      (void)shortcuts->register_shortcut(previous, handler);
      return err(registered.error());
    }
    if (auto put = db::meta_put(c, key, accelerator); !put) {
      // The stored setting still names the previous shortcut: so does the
      // registration again.
      (void)shortcuts->unregister_shortcut(accelerator);
      (void)shortcuts->register_shortcut(previous, handler);
      return err(put.error());
    }
    return null_reply();
  });
}

}  // namespace

Reply set_hotkey(App app, Db db, std::string accelerator) {
  return change_shortcut("set_hotkey", app, db, "setting:hotkey", core::default_hotkey,
                         core::hotkey_handler(app), accelerator);
}

Reply set_show_hotkey(App app, Db db, std::string accelerator) {
  return change_shortcut("set_show_hotkey", app, db, "setting:show_hotkey", core::default_show_hotkey,
                         core::show_hotkey_handler(app), accelerator);
}

}  // namespace qt::commands
