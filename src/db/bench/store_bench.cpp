// Hot store paths at the size of a long-used store: 100,000 entries, and
// 30 days of activity at one block a minute for 8 hours a day.
// Run: cmake --build <build> --target store_bench && <build>/src/db/store_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "db/store.h"

namespace {

using namespace qt::db;

constexpr int kEntries = 100000;
constexpr int kDays = 2000;         // 50 entries a day
constexpr int kDirty = 1000;        // waiting in the outbox
constexpr int64_t kDay0 = 1767225600;  // 2026-01-01T00:00:00Z
constexpr int kActivityDays = 30;
constexpr int kBlocksPerDay = 8 * 60;

std::string day_text(int d) {
  // Days as text; the exact calendar does not matter to the store.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", 2020 + d / 360, 1 + (d / 30) % 12, 1 + d % 30);
  return buf;
}

std::string entry_id(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "01J%023d", i);
  return buf;
}

void check(const qt::Status& s, const char* what) {
  if (!s) {
    std::fprintf(stderr, "%s: %s\n", what, s.error().c_str());
    std::abort();
  }
}

// One store file per journal mode, filled once per run.
struct Fixture {
  std::filesystem::path dir;
  Connection conn;

  explicit Fixture(bool wal) {
    dir = std::filesystem::temp_directory_path() / ("qt-store-bench-" + std::to_string(::getpid()) + (wal ? "-wal" : ""));
    std::filesystem::remove_all(dir);
    auto opened = open_store(dir / STORE_FILE_NAME);
    if (!opened) {
      std::fprintf(stderr, "open: %s\n", opened.error().c_str());
      std::abort();
    }
    conn = std::move(*opened);
    if (wal) check(conn.exec("PRAGMA journal_mode=WAL"), "wal");
    check(conn.exec("BEGIN"), "begin");
    for (int i = 0; i < kEntries; ++i) {
      Entry e;
      e.id = entry_id(i);
      e.user_id = "u";
      e.project_id = "p" + std::to_string(i % 40);
      e.activity_id = "a" + std::to_string(i % 7);
      e.spent_on = day_text(i % kDays);
      e.seconds = 1800;
      e.notes = "Work on item " + std::to_string(i);
      e.started_at = kDay0 + i * 600;
      e.ended_at = *e.started_at + 1800;
      check(save(conn, e), "save");
    }
    check(conn.exec("UPDATE entries SET dirty = 0"), "clean");
    check(conn.exec("COMMIT"), "commit");
    // The latest entries wait in the outbox.
    check(conn.exec("BEGIN"), "begin");
    for (int i = kEntries - kDirty; i < kEntries; ++i) {
      auto rows = select_entries(conn, "WHERE id = ?1", {entry_id(i)});
      check(save(conn, rows->front()), "dirty");
    }
    // One running primary timer and two parallel ones.
    for (int i = 0; i < 3; ++i) {
      Entry e;
      e.id = entry_id(kEntries + i);
      e.user_id = "u";
      e.project_id = "p";
      e.spent_on = day_text(kDays - 1);
      e.started_at = kDay0 + int64_t(kEntries) * 600 + i;
      e.parallel = i == 0 ? 0 : 1;
      check(save(conn, e), "running");
    }
    check(conn.exec("COMMIT"), "commit");

    check(conn.exec("BEGIN"), "begin");
    for (int d = 0; d < kActivityDays; ++d) {
      int64_t start = kDay0 + d * 86400 + 9 * 3600;
      for (int m = 0; m < kBlocksPerDay; ++m) {
        ActivityRow r{0, "app" + std::to_string(m % 12), "App", "Window title " + std::to_string(m), "", 40, 12,
                      start + m * 60, start + m * 60 + 60};
        auto id = insert_activity_block(conn, r);
        if (!id) std::abort();
      }
    }
    check(conn.exec("COMMIT"), "commit");
  }
  ~Fixture() {
    conn = Connection();
    std::filesystem::remove_all(dir);
  }
};

Fixture& fixture(bool wal) {
  static std::unique_ptr<Fixture> rollback, walled;
  auto& f = wal ? walled : rollback;
  if (!f) f = std::make_unique<Fixture>(wal);
  return *f;
}

// A local save of an existing entry (stopping a timer, an edit), one commit.
void BM_save(benchmark::State& state) {
  auto& f = fixture(state.range(0) == 1);
  auto rows = select_entries(f.conn, "WHERE id = ?1", {entry_id(kEntries / 2)});
  Entry e = rows->front();
  int64_t n = 0;
  for (auto _ : state) {
    e.seconds = ++n;
    check(save(f.conn, e), "save");
  }
}
BENCHMARK(BM_save)->ArgName("wal")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_entries_for_day(benchmark::State& state) {
  auto& f = fixture(false);
  std::string day = day_text(kDays / 2);
  for (auto _ : state) {
    auto rows = entries_for_day(f.conn, day);
    if (!rows || rows->size() != kEntries / kDays) state.SkipWithError("wrong day");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_entries_for_day)->Unit(benchmark::kMicrosecond);

void BM_entries_outbox(benchmark::State& state) {
  auto& f = fixture(false);
  for (auto _ : state) {
    auto rows = entries_outbox(f.conn, state.range(0));
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_entries_outbox)->ArgName("limit")->Arg(50)->Arg(-1)->Unit(benchmark::kMicrosecond);

// The reads the timer window makes when it opens or refreshes.
void BM_entries_running(benchmark::State& state) {
  auto& f = fixture(false);
  for (auto _ : state) {
    auto rows = entries_running(f.conn);
    if (!rows || rows->size() != 3) state.SkipWithError("wrong running");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_entries_running)->Unit(benchmark::kMicrosecond);

void BM_entry_running(benchmark::State& state) {
  auto& f = fixture(false);
  for (auto _ : state) {
    auto row = entry_running(f.conn);
    if (!row || !row->has_value()) state.SkipWithError("no primary");
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_entry_running)->Unit(benchmark::kMicrosecond);

void BM_entry_last_ended(benchmark::State& state) {
  auto& f = fixture(false);
  for (auto _ : state) {
    auto row = entry_last_ended(f.conn);
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_entry_last_ended)->Unit(benchmark::kMicrosecond);

void BM_entries_conflicted(benchmark::State& state) {
  auto& f = fixture(false);
  for (auto _ : state) {
    auto rows = entries_conflicted(f.conn);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_entries_conflicted)->Unit(benchmark::kMicrosecond);

// The range of one day, one week and the whole 30 days, ending at the
// latest day, where a scan of the start index from the beginning is longest.
void BM_activity_for_range(benchmark::State& state) {
  auto& f = fixture(false);
  int64_t to = kDay0 + kActivityDays * 86400;
  int64_t from = to - state.range(0) * 86400;
  for (auto _ : state) {
    auto rows = activity_for_range(f.conn, from, to);
    if (!rows || rows->size() != static_cast<size_t>(state.range(0) * kBlocksPerDay))
      state.SkipWithError("wrong range");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_activity_for_range)->ArgName("days")->Arg(1)->Arg(7)->Arg(30)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
