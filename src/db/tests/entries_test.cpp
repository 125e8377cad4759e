#include <gtest/gtest.h>

#include "db/store.h"
#include "fixture.h"

namespace qt::db {
namespace {

using testing::entry;
using testing::running;
using testing::StoreTest;

class EntriesTest : public StoreTest {
 protected:
  Entry stored(const std::string& id) {
    auto rows = select_entries(conn, "WHERE id = ?1", {id});
    EXPECT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(rows->size(), 1u);
    return rows->empty() ? Entry{} : rows->front();
  }
  std::vector<std::string> ids(const Result<std::vector<Entry>>& rows) {
    EXPECT_TRUE(rows.ok()) << rows.error();
    std::vector<std::string> out;
    if (rows)
      for (const auto& e : *rows) out.push_back(e.id);
    return out;
  }
};

TEST_F(EntriesTest, SaveKeepsTheBookkeepingToTheStore) {
  Entry e = entry("a");
  e.dirty = 0;
  e.conflict = "refused";
  e.rev = 7;
  e.server_id = "s1";
  e.locked = 1;
  ASSERT_TRUE(save(conn, e).ok());
  Entry got = stored("a");
  EXPECT_EQ(got.dirty, 1);
  EXPECT_FALSE(got.conflict);
  EXPECT_EQ(got.rev, 0);
  EXPECT_EQ(got.server_id, "s1");

  // Later saves replace the content, keep server id, user and lock, bump rev.
  Entry changed = e;
  changed.server_id = "s2";
  changed.user_id = "other";
  changed.locked = 0;
  changed.notes = "new notes";
  changed.activity_id = "act";
  ASSERT_TRUE(save(conn, changed).ok());
  ASSERT_TRUE(save(conn, changed).ok());
  got = stored("a");
  EXPECT_EQ(got.rev, 2);
  EXPECT_EQ(got.server_id, "s1");
  EXPECT_EQ(got.user_id, "u");
  EXPECT_EQ(got.locked, 1);
  EXPECT_EQ(got.notes, "new notes");
  EXPECT_EQ(got.activity_id, "act");
}

TEST_F(EntriesTest, SaveRefusesWhatTheSchemaForbids) {
  Entry both = entry("a");
  both.task_id = "t";
  both.ticket_id = "k";
  auto s = save(conn, both);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("CHECK constraint failed", 0), 0u) << s.error();

  Entry ended_not_started = entry("b");
  ended_not_started.ended_at = 5;
  EXPECT_FALSE(save(conn, ended_not_started).ok());

  ASSERT_TRUE(save(conn, running("r1", 100)).ok());
  auto second = save(conn, running("r2", 200));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "UNIQUE constraint failed: entries.user_id");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM entries"), 1);

  Entry stopped = running("r1", 100);
  stopped.ended_at = 150;
  ASSERT_TRUE(save(conn, stopped).ok());
  EXPECT_TRUE(save(conn, running("r2", 200)).ok());
}

TEST_F(EntriesTest, RevisionProtocol) {
  ASSERT_TRUE(save(conn, entry("a")).ok());
  auto pushed = entries_outbox(conn, 50);
  ASSERT_EQ(pushed->size(), 1u);
  int64_t sent_rev = pushed->front().rev;

  // A save while the push is on its way keeps the row in the outbox; the
  // stale acknowledgement records only the server id.
  Entry edit = entry("a");
  edit.notes = "edited meanwhile";
  edit.updated_at = 10;
  ASSERT_TRUE(save(conn, edit).ok());
  ASSERT_TRUE(mark_synced(conn, "a", "srv-a", 99, sent_rev).ok());
  Entry got = stored("a");
  EXPECT_EQ(got.server_id, "srv-a");
  EXPECT_EQ(got.dirty, 1);
  EXPECT_EQ(got.updated_at, 10);
  EXPECT_EQ(ids(entries_outbox(conn, 50)), std::vector<std::string>{"a"});

  // The acknowledgement of the current rev clears the row.
  ASSERT_TRUE(mark_synced(conn, "a", "srv-a", 99, got.rev).ok());
  got = stored("a");
  EXPECT_EQ(got.dirty, 0);
  EXPECT_FALSE(got.conflict);
  EXPECT_EQ(got.updated_at, 99);
  EXPECT_TRUE(entries_outbox(conn, 50)->empty());

  // An unknown id is not an error and changes nothing.
  EXPECT_TRUE(mark_synced(conn, "nobody", "x", 1, 0).ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM entries"), 1);
}

TEST_F(EntriesTest, RefusalKeepsAnEditSavedSinceThePush) {
  ASSERT_TRUE(save(conn, entry("a")).ok());
  ASSERT_TRUE(save(conn, entry("b")).ok());
  int64_t sent_rev = stored("a").rev;
  Entry edit = entry("a");
  edit.notes = "newer";
  ASSERT_TRUE(save(conn, edit).ok());

  // The refusal of the older revision leaves the newer edit in the outbox.
  ASSERT_TRUE(entry_conflict(conn, "a", "refused", sent_rev).ok());
  Entry got = stored("a");
  EXPECT_EQ(got.dirty, 1);
  EXPECT_FALSE(got.conflict);
  EXPECT_EQ(got.notes, "newer");

  // The refusal of the current revision, or one without a revision, marks it.
  ASSERT_TRUE(entry_conflict(conn, "a", "refused", got.rev).ok());
  ASSERT_TRUE(entry_conflict(conn, "b", "timer_taken").ok());
  EXPECT_EQ(stored("a").conflict, "refused");
  EXPECT_EQ(stored("a").dirty, 0);
  EXPECT_EQ(stored("b").conflict, "timer_taken");
  EXPECT_EQ(ids(entries_conflicted(conn)), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(entries_outbox(conn, -1)->empty());

  // Saving again puts the row back in the outbox and clears the message.
  ASSERT_TRUE(save(conn, entry("b")).ok());
  EXPECT_FALSE(stored("b").conflict);
  EXPECT_EQ(ids(entries_outbox(conn, -1)), std::vector<std::string>{"b"});
}

TEST_F(EntriesTest, ServerCopyNeverOverwritesADirtyRow) {
  ASSERT_TRUE(save(conn, entry("dirty")).ok());
  Entry copy = entry("dirty");
  copy.notes = "from server";
  auto applied = entry_apply_server(conn, copy);
  ASSERT_TRUE(applied.ok()) << applied.error();
  EXPECT_FALSE(*applied);
  EXPECT_EQ(stored("dirty").notes, "");

  // A refused row takes the copy; its user and rev stay.
  ASSERT_TRUE(save(conn, entry("refused")).ok());
  ASSERT_TRUE(save(conn, entry("refused")).ok());
  ASSERT_TRUE(entry_conflict(conn, "refused", "no").ok());
  Entry server = entry("refused");
  server.user_id = "someone else";
  server.server_id = "s9";
  server.locked = 1;
  server.notes = "from server";
  server.rev = 40;
  ASSERT_TRUE(*entry_apply_server(conn, server));
  Entry got = stored("refused");
  EXPECT_EQ(got.notes, "from server");
  EXPECT_EQ(got.server_id, "s9");
  EXPECT_EQ(got.locked, 1);
  EXPECT_EQ(got.user_id, "u");
  EXPECT_EQ(got.rev, 1);
  EXPECT_EQ(got.dirty, 0);
  EXPECT_FALSE(got.conflict);

  // A new id is inserted clean with rev 0 and the copy's user.
  Entry fresh = entry("new");
  fresh.user_id = "v";
  fresh.rev = 5;
  ASSERT_TRUE(*entry_apply_server(conn, fresh));
  got = stored("new");
  EXPECT_EQ(got.dirty, 0);
  EXPECT_EQ(got.rev, 0);
  EXPECT_EQ(got.user_id, "v");
}

// How the row stands before a deletion made on the service reaches it.
enum class Before { Clean, Dirty, Refused, RefusedNeverSent, TiedToAnother, DeletedHere };

TEST_F(EntriesTest, ADeletionOnTheServiceNeverDeletesAChangeItDidNotTake) {
  struct Case {
    const char* name;
    Before before;
    std::optional<std::string> server_id;  // of the deletion
    std::optional<std::string> text;       // the deletion's `conflict`
    bool written;
    int64_t deleted, dirty;
    std::optional<std::string> conflict, kept_server_id;
  };
  const std::vector<Case> cases = {
      {"a clean row is deleted", Before::Clean, "s1", "HTTP 404", true, 1, 0, std::nullopt, "s1"},
      {"an edit waiting to go up becomes a refused change", Before::Dirty, "s1", "HTTP 404", false, 0, 0, "HTTP 404",
       std::nullopt},
      {"a refused change keeps its own text", Before::Refused, "s1", "HTTP 404", false, 0, 0, "No such entry.",
       std::nullopt},
      {"an edit with no text to show stays in the outbox", Before::Dirty, "s1", std::nullopt, false, 0, 1,
       std::nullopt, std::nullopt},
      {"a deletion of an entry the row no longer is", Before::TiedToAnother, "s1", "HTTP 404", false, 0, 0,
       std::nullopt, "s2"},
      {"a deletion made here keeps waiting for its own answer", Before::DeletedHere, "s1", "HTTP 404", false, 1, 1,
       std::nullopt, "s1"},
      {"a discard here of a never-sent refusal", Before::RefusedNeverSent, std::nullopt, std::nullopt, true, 1, 0,
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::string("row-") + std::to_string(static_cast<int>(c.before)) + (c.text ? "t" : "n");
    Entry row = entry(id);
    row.notes = "tracked here";
    row.seconds = 1860;
    ASSERT_TRUE(save(conn, row).ok());
    const char* synced_as = c.before == Before::TiedToAnother ? "s2" : "s1";
    if (c.before != Before::RefusedNeverSent) ASSERT_TRUE(mark_synced(conn, id, synced_as, 5, 0).ok());
    if (c.before == Before::Dirty) ASSERT_TRUE(save(conn, row).ok());
    if (c.before == Before::DeletedHere) {
      row.deleted = 1;
      ASSERT_TRUE(save(conn, row).ok());
    }
    if (c.before == Before::Refused) {
      ASSERT_TRUE(save(conn, row).ok());
      ASSERT_TRUE(entry_conflict(conn, id, "No such entry.").ok());
    }
    if (c.before == Before::RefusedNeverSent) ASSERT_TRUE(entry_conflict(conn, id, "timer_taken").ok());

    Entry deletion = entry(id);
    deletion.server_id = c.server_id;
    deletion.conflict = c.text;
    deletion.project_id = "";
    deletion.spent_on = "";
    deletion.deleted = 1;
    auto applied = entry_apply_server(conn, deletion);
    ASSERT_TRUE(applied.ok()) << applied.error();
    EXPECT_EQ(*applied, c.written);
    Entry got = stored(id);
    EXPECT_EQ(got.deleted, c.deleted);
    EXPECT_EQ(got.dirty, c.dirty);
    EXPECT_EQ(got.conflict, c.conflict);
    EXPECT_EQ(got.server_id, c.kept_server_id);
    if (!c.written) {
      EXPECT_EQ(got.seconds, 1860);
      EXPECT_EQ(got.notes, "tracked here");
      EXPECT_EQ(got.spent_on, "2026-01-05");
    }
  }
}

TEST_F(EntriesTest, Reads) {
  for (const char* id : {"01", "02", "03", "04", "05"}) ASSERT_TRUE(save(conn, entry(id)).ok());
  Entry gone = entry("02");
  gone.deleted = 1;
  ASSERT_TRUE(save(conn, gone).ok());

  EXPECT_EQ(ids(entries_outbox(conn, 2)), (std::vector<std::string>{"01", "02"}));
  EXPECT_TRUE(entries_outbox(conn, 0)->empty());
  EXPECT_EQ(entries_outbox(conn, -1)->size(), 5u);
  EXPECT_EQ(ids(entries_for_day(conn, "2026-01-05")), (std::vector<std::string>{"01", "03", "04", "05"}));
  EXPECT_TRUE(entries_for_day(conn, "2026-01-06")->empty());

  // Running: primary first, then parallel ones by start and id.
  ASSERT_TRUE(save(conn, running("p2", 300, 1)).ok());
  ASSERT_TRUE(save(conn, running("p1", 300, 1)).ok());
  ASSERT_TRUE(save(conn, running("p0", 100, 1)).ok());
  ASSERT_TRUE(save(conn, running("main", 500)).ok());
  Entry deleted_running = running("x", 50, 1);
  deleted_running.deleted = 1;
  ASSERT_TRUE(save(conn, deleted_running).ok());
  EXPECT_EQ(ids(entries_running(conn)), (std::vector<std::string>{"main", "p0", "p1", "p2"}));
  auto primary = entry_running(conn);
  ASSERT_TRUE(primary.ok() && primary->has_value());
  EXPECT_EQ((*primary)->id, "main");

  EXPECT_FALSE(entry_last_ended(conn)->has_value());
  Entry early = running("e1", 10);
  early.ended_at = 20;
  Entry late = running("e2", 10);
  late.ended_at = 30;
  Entry late_deleted = running("e3", 10);
  late_deleted.ended_at = 40;
  late_deleted.deleted = 1;
  Entry refused = entry("c1");
  for (const auto& e : {early, late, late_deleted, refused}) ASSERT_TRUE(save(conn, e).ok());
  ASSERT_TRUE(entry_conflict(conn, "c1", "no").ok());
  ASSERT_TRUE(entry_conflict(conn, "e3", "no").ok());
  EXPECT_EQ((*entry_last_ended(conn))->id, "e2");
  EXPECT_EQ(ids(entries_conflicted(conn)), std::vector<std::string>{"c1"});
}

TEST_F(EntriesTest, ARowOfTheWrongTypeFailsTheWholeRead) {
  ASSERT_TRUE(save(conn, entry("a")).ok());
  ASSERT_TRUE(save(conn, entry("b")).ok());
  ASSERT_TRUE(conn.exec("UPDATE entries SET seconds = 'lots' WHERE id = 'b'").ok());
  auto rows = entries_for_day(conn, "2026-01-05");
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error(), "Invalid column type Text at index: 8, name: seconds");
}

}  // namespace
}  // namespace qt::db
