// Hot store paths at the size of a long-used store: 100,000 entries, and
// 30 days of activity at one block a minute for 8 hours a day.
// Run: scripts/bench-store.sh (a Release build; five repetitions each, the
// query plans first and a table of medians against the goals last).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/store.h"
#include <functional>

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

// The day before the latest one: the review screen's "yesterday".
void BM_activity_day_before(benchmark::State& state) {
  auto& f = fixture(false);
  int64_t to = kDay0 + (kActivityDays - 1) * 86400;
  for (auto _ : state) {
    auto rows = activity_for_range(f.conn, to - 86400, to);
    if (!rows || rows->size() != static_cast<size_t>(kBlocksPerDay)) state.SkipWithError("wrong range");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_activity_day_before)->Unit(benchmark::kMicrosecond);

// The plan of every statement the timed reads run, so a fall back to a full
// scan shows in the output.
void print_plans() {
  auto& f = fixture(false);
  const std::pair<const char*, std::function<void()>> reads[] = {
      {"entries_running", [&] { (void)entries_running(f.conn); }},
      {"entry_running", [&] { (void)entry_running(f.conn); }},
      {"entry_last_ended", [&] { (void)entry_last_ended(f.conn); }},
      {"entries_outbox", [&] { (void)entries_outbox(f.conn, -1); }},
      {"entries_conflicted", [&] { (void)entries_conflicted(f.conn); }},
      {"entries_for_day", [&] { (void)entries_for_day(f.conn, day_text(0)); }},
      {"activity_for_range", [&] { (void)activity_for_range(f.conn, 0, 1); }},
  };
  std::printf("Query plans\n");
  for (const auto& [name, run] : reads) {
    for (const auto& sql : statements_run(f.conn, run)) {
      auto plan = query_plan(f.conn, sql);
      std::printf("  %-20s", name);
      if (!plan) std::printf(" %s", plan.error().c_str());
      else
        for (std::size_t i = 0; i < plan->size(); ++i) std::printf("%s%s", i ? "; " : " ", (*plan)[i].c_str());
      std::printf("\n");
    }
  }
  std::printf("\n");
}

// Google Benchmark's console output, with this program's own build in the
// header (Debian's library warns about its own build, which times nothing
// here) and a table of medians against the goals at the end.
class Reporter : public benchmark::ConsoleReporter {
 public:
  Reporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  bool ReportContext(const Context& context) override {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    std::printf("store_bench: %s build, SQLite %s, %d CPUs at %.0f MHz, load %.2f\n", QT_BENCH_BUILD_TYPE,
                sqlite3_libversion(), context.cpu_info.num_cpus, context.cpu_info.cycles_per_second / 1e6, load);
    std::printf("%d entries (%d waiting in the outbox, 3 running), %d days x %d activity blocks\n\n", kEntries,
                kDirty, kActivityDays, kBlocksPerDay);
    print_plans();
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      if (run.error_occurred) continue;
      auto& row = medians_[run.run_name.str()];
      row = run.GetAdjustedRealTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::map<std::string, double> goals = {
        {"BM_entries_running", 1000},           {"BM_entry_last_ended", 1000},
        {"BM_entries_outbox/limit:-1", 1000},    {"BM_activity_for_range/days:1", 1000},
        {"BM_activity_day_before", 1000},        {"BM_activity_for_range/days:30", 10000},
    };
    std::printf("\nMedians (us of wall time per call)\n");
    for (const auto& [name, us] : medians_) {
      auto goal = goals.find(name);
      std::printf("  %-32s %10.1f", name.c_str(), us);
      if (goal != goals.end()) std::printf("   goal < %.0f: %s", goal->second, us < goal->second ? "met" : "MISSED");
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // Five repetitions and their aggregates unless the command line says otherwise.
  std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=5"),
                          const_cast<char*>("--benchmark_report_aggregates_only=true")};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
