// Entries, settings, the sync cursor and the shortcut commands on a real store.
#include "commands/tests/fixture.h"
#include "core/hooks.h"

namespace qt::commands::testing {
namespace {

using nlohmann::json;

json running_entry(const std::string& id, int parallel = 0) {
  return {{"id", id}, {"user_id", "u1"}, {"project_id", "p1"}, {"spent_on", "2026-12-21"},
          {"started_at", 1000}, {"parallel", parallel}};
}

class EntryCommands : public CommandTest {};

TEST_F(EntryCommands, EmptyStoreAnswersNullAndEmptyLists) {
  EXPECT_EQ(ok("entry_running"), "null");
  EXPECT_EQ(ok("entry_last_ended"), "null");
  EXPECT_EQ(ok("entries_running"), "[]");
  EXPECT_EQ(ok("entries_conflicted"), "[]");
  EXPECT_EQ(ok("entries_for_day", {{"spentOn", "2026-12-21"}}), "[]");
  EXPECT_EQ(ok("entries_outbox", {{"limit", 50}}), "[]");
}

TEST_F(EntryCommands, SecondRunningPrimaryIsRefusedByTheStore) {
  EXPECT_EQ(ok("entry_save", {{"entry", running_entry("A")}}), "null");
  EXPECT_EQ(fails("entry_save", {{"entry", running_entry("B")}}), "UNIQUE constraint failed: entries.user_id");
  auto running = json::parse(ok("entries_running"));
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0]["id"], "A");
  EXPECT_EQ(ok("entry_save", {{"entry", running_entry("B", 1)}}), "null");
  EXPECT_EQ(json::parse(ok("entries_running")).size(), 2u);
  EXPECT_EQ(json::parse(ok("entry_running"))["id"], "A");
}

TEST_F(EntryCommands, OutboxSyncAndConflictRoundTrip) {
  json e = {{"id", "E1"}, {"project_id", "p"}, {"spent_on", "2026-12-21"}, {"seconds", 60}};
  ok("entry_save", {{"entry", e}});
  EXPECT_EQ(ok("entries_outbox", {{"limit", 0}}), "[]");
  auto outbox = json::parse(ok("entries_outbox", {{"limit", 50}}));
  ASSERT_EQ(outbox.size(), 1u);
  auto rev = outbox[0]["rev"].get<std::int64_t>();

  // An edit between the read and the acknowledgement keeps the entry in the outbox.
  e["seconds"] = 120;
  ok("entry_save", {{"entry", e}});
  EXPECT_EQ(ok("entry_synced", {{"id", "E1"}, {"serverId", "s1"}, {"updatedAt", 5}, {"rev", rev}}), "null");
  outbox = json::parse(ok("entries_outbox", {{"limit", 50}}));
  ASSERT_EQ(outbox.size(), 1u);
  EXPECT_EQ(outbox[0]["server_id"], "s1");

  rev = outbox[0]["rev"].get<std::int64_t>();
  ok("entry_synced", {{"id", "E1"}, {"serverId", "s1"}, {"updatedAt", 6}, {"rev", rev}});
  EXPECT_EQ(ok("entries_outbox", {{"limit", 50}}), "[]");

  ok("entry_conflict", {{"id", "E1"}, {"message", "refused"}});
  auto conflicted = json::parse(ok("entries_conflicted"));
  ASSERT_EQ(conflicted.size(), 1u);
  EXPECT_EQ(conflicted[0]["conflict"], "refused");
  EXPECT_EQ(json::parse(ok("entries_for_day", {{"spentOn", "2026-12-21"}})).size(), 1u);

  // A refusal of an older revision leaves a newer edit in the outbox.
  e["seconds"] = 180;
  ok("entry_save", {{"entry", e}});
  auto sent = json::parse(ok("entries_outbox", {{"limit", 50}}))[0]["rev"].get<std::int64_t>();
  e["seconds"] = 240;
  ok("entry_save", {{"entry", e}});
  ok("entry_conflict", {{"id", "E1"}, {"message", "refused again"}, {"rev", sent}});
  outbox = json::parse(ok("entries_outbox", {{"limit", 50}}));
  ASSERT_EQ(outbox.size(), 1u);
  EXPECT_EQ(outbox[0]["seconds"], 240);
  EXPECT_EQ(outbox[0]["conflict"], nullptr);
  ok("entry_conflict", {{"id", "E1"}, {"message", "refused again"}, {"rev", outbox[0]["rev"]}});
  EXPECT_EQ(ok("entries_outbox", {{"limit", 50}}), "[]");
  EXPECT_EQ(json::parse(ok("entries_conflicted"))[0]["conflict"], "refused again");
}

TEST_F(EntryCommands, ServerCopyIsRefusedOnlyOverADirtyRow) {
  json server = {{"id", "S1"}, {"project_id", "p"}, {"spent_on", "2026-12-21"}, {"started_at", 10}, {"ended_at", 50}};
  EXPECT_EQ(ok("entry_apply_server", {{"entry", server}}), "true");  // new
  EXPECT_EQ(ok("entry_apply_server", {{"entry", server}}), "true");  // clean
  ok("entry_save", {{"entry", server}});
  EXPECT_EQ(ok("entry_apply_server", {{"entry", server}}), "false");  // dirty
  EXPECT_EQ(json::parse(ok("entry_last_ended"))["id"], "S1");
}

TEST_F(EntryCommands, AServiceDeletionLeavesAnUnsentChangeRefused) {
  json e = {{"id", "E2"}, {"project_id", "p"}, {"spent_on", "2026-12-21"}, {"seconds", 1860}};
  ok("entry_save", {{"entry", e}});
  ok("entry_synced", {{"id", "E2"}, {"serverId", "srv-2"}, {"updatedAt", 7}, {"rev", 0}});
  ok("entry_save", {{"entry", e}});
  json deletion = {{"id", "E2"},      {"server_id", "srv-2"}, {"project_id", ""}, {"spent_on", ""},
                   {"updated_at", 9}, {"deleted", 1},         {"conflict", "HTTP 404"}};
  EXPECT_EQ(ok("entry_apply_server", {{"entry", deletion}}), "false");
  auto kept = json::parse(ok("entries_conflicted"));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["seconds"], 1860);
  EXPECT_EQ(kept[0]["conflict"], "HTTP 404");
  EXPECT_EQ(kept[0]["server_id"], nullptr);
  EXPECT_EQ(ok("entries_outbox", {{"limit", 50}}), "[]");
}

TEST_F(EntryCommands, SettingsAndCursor) {
  EXPECT_EQ(ok("setting_get", {{"key", "never"}}), "null");
  ok("setting_set", {{"key", "theme"}, {"value", ""}});
  EXPECT_EQ(ok("setting_get", {{"key", "theme"}}), "\"\"");
  ok("setting_set", {{"key", "theme"}, {"value", "dark \"x\""}});
  EXPECT_EQ(ok("setting_get", {{"key", "theme"}}), R"("dark \"x\"")");

  EXPECT_EQ(ok("sync_cursor"), "null");
  ok("set_sync_cursor", {{"value", "2026-12-21T10:00:00Z"}});
  EXPECT_EQ(ok("sync_cursor"), "\"2026-12-21T10:00:00Z\"");
  // The cursor and the settings are separate keys.
  EXPECT_EQ(ok("setting_get", {{"key", "cursor"}}), "null");
}

struct CountingTray : core::TrayMenuRefresher {
  void sync_tray_items(const core::AppHandle&) override { ++calls; }
  int calls = 0;
};

TEST_F(EntryCommands, TrackerEnabledRefreshesTheTrayOnlyWhenStored) {
  auto tray = std::make_shared<CountingTray>();
  state->manage(std::static_pointer_cast<core::TrayMenuRefresher>(tray));
  ok("setting_set", {{"key", "tracker_enabled"}, {"value", "0"}});
  EXPECT_EQ(tray->calls, 1);
  ok("setting_set", {{"key", "Tracker_enabled"}, {"value", "1"}});
  ok("setting_set", {{"key", "tracker_enabled "}, {"value", "1"}});
  EXPECT_EQ(tray->calls, 1);
  poison_store();
  EXPECT_EQ(fails("setting_set", {{"key", "tracker_enabled"}, {"value", "1"}}), "The local store is unavailable.");
  EXPECT_EQ(tray->calls, 1);
}

TEST_F(EntryCommands, ShortcutChangeReplacesTheDefaultAndIsStored) {
  ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+T", nullptr).ok());  // what set-up registered
  EXPECT_EQ(ok("set_hotkey", {{"accelerator", "Ctrl+Shift+K"}}), "null");
  EXPECT_FALSE(shortcuts->is_registered("Ctrl+Alt+T"));
  EXPECT_TRUE(shortcuts->is_registered("Ctrl+Shift+K"));
  EXPECT_EQ(ok("setting_get", {{"key", "hotkey"}}), "\"Ctrl+Shift+K\"");

  // The new shortcut sends "hotkey" once per press.
  shortcuts->press("Ctrl+Shift+K");
  auto sent = events->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "hotkey");

  // The same accelerator again: unregistered, registered and stored again.
  EXPECT_EQ(ok("set_hotkey", {{"accelerator", "Ctrl+Shift+K"}}), "null");
  EXPECT_TRUE(shortcuts->is_registered("Ctrl+Shift+K"));

  // The show shortcut has its own default and key.
  ASSERT_TRUE(shortcuts->register_shortcut("CmdOrCtrl+Shift+E", nullptr).ok());
  ok("set_show_hotkey", {{"accelerator", "Alt+E"}});
  EXPECT_FALSE(shortcuts->is_registered("CmdOrCtrl+Shift+E"));
  EXPECT_TRUE(shortcuts->is_registered("Alt+E"));
  EXPECT_EQ(ok("setting_get", {{"key", "show_hotkey"}}), "\"Alt+E\"");
}

TEST_F(EntryCommands, RefusedShortcutKeepsThePreviousOneWorking) {
  ok("set_hotkey", {{"accelerator", "Ctrl+Shift+K"}});
  shortcuts->refused.insert("Ctrl+Alt+Q");
  EXPECT_EQ(fails("set_hotkey", {{"accelerator", "Ctrl+Alt+Q"}}), "refused: Ctrl+Alt+Q");
  EXPECT_EQ(fails("set_hotkey", {{"accelerator", "Ctrl+"}}), "invalid accelerator: Ctrl+");
  EXPECT_EQ(ok("setting_get", {{"key", "hotkey"}}), "\"Ctrl+Shift+K\"");
  EXPECT_TRUE(shortcuts->is_registered("Ctrl+Shift+K"));
  events->clear();
  shortcuts->press("Ctrl+Shift+K");
  EXPECT_EQ(events->sent().size(), 1u);

  // On a fresh store the default comes back.
  shortcuts->refused.insert("Alt+Q");
  ASSERT_TRUE(shortcuts->register_shortcut("CmdOrCtrl+Shift+E", nullptr).ok());
  EXPECT_EQ(fails("set_show_hotkey", {{"accelerator", "Alt+Q"}}), "refused: Alt+Q");
  EXPECT_TRUE(shortcuts->is_registered("CmdOrCtrl+Shift+E"));
  EXPECT_EQ(ok("setting_get", {{"key", "show_hotkey"}}), "null");
}

TEST_F(EntryCommands, UnstoredShortcutIsUndone) {
  ok("set_hotkey", {{"accelerator", "Ctrl+Shift+K"}});
  {
    auto guard = store->lock();
    ASSERT_TRUE(guard.ok());
    ASSERT_TRUE(guard->conn()
                    .exec("CREATE TRIGGER no_hotkey BEFORE UPDATE ON meta WHEN NEW.key = 'setting:hotkey'"
                          " BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                    .ok());
  }
  EXPECT_EQ(fails("set_hotkey", {{"accelerator", "Ctrl+Alt+Q"}}), "disk I/O error");
  EXPECT_FALSE(shortcuts->is_registered("Ctrl+Alt+Q"));
  EXPECT_TRUE(shortcuts->is_registered("Ctrl+Shift+K"));
  EXPECT_EQ(ok("setting_get", {{"key", "hotkey"}}), "\"Ctrl+Shift+K\"");
  events->clear();
  shortcuts->press("Ctrl+Shift+K");
  EXPECT_EQ(events->sent().size(), 1u);
}

}  // namespace
}  // namespace qt::commands::testing
