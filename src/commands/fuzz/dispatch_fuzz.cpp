// libFuzzer target over the command handler. The first input byte picks a
// command name, the rest is the arguments (JSON when it parses, else sent as
// a bytes payload). Runs against a real store in a temporary data folder.
//
// Checked on every call: exactly one answer; a call refused for its
// arguments or its state changed no row and no file; and no refused call
// committed anything, but for the two whose earlier steps stay done by design
// (excluding an application, clearing the screenshots).
#include <sqlite3.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "db/store.h"
#include "commands/dispatch.h"
#include "commands/worker_pool.h"
#include "platform/fake/fake_events.h"
#include "platform/fake/fake_opener.h"
#include "platform/fake/fake_shortcuts.h"

namespace {

using namespace qt;
namespace fs = std::filesystem;

struct Recorder : commands::Responder {
  std::mutex mu;
  std::condition_variable cv;
  int answers = 0;
  bool ok = false;
  std::string text;
  void answer(std::string t) override { done(true, std::move(t)); }
  void reject(nlohmann::json v) override { done(false, v.is_string() ? v.get<std::string>() : v.dump()); }
  void done(bool success, std::string t) {
    std::lock_guard lock(mu);
    ++answers;
    ok = success;
    text = std::move(t);
    cv.notify_all();
  }
};

struct World {
  fs::path root;
  fs::path shots;
  std::shared_ptr<core::ManagedState> state = std::make_shared<core::ManagedState>();
  std::shared_ptr<db::Db> store;
  std::vector<std::string> names;
};

World* world = nullptr;
std::int64_t commits = 0;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "commands fuzz: %s\n", what.c_str());
  std::abort();
}

std::string files_in(const fs::path& dir) {
  std::string out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out += it->path().string() + "\n";
  return out;
}

std::int64_t changes() {
  auto guard = world->store->lock();
  if (!guard) return -1;
  return sqlite3_total_changes64(guard->raw());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  world = new World();
  const char* base = std::getenv("QT_FUZZ_DIR");
  std::string tmpl = (fs::path(base ? base : fs::temp_directory_path().string()) / "qt-fuzz-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) fail("no temporary folder");
  world->root = tmpl;
  ::setenv("XDG_DATA_HOME", tmpl.c_str(), 1);
  // Browser registrations go under the home folder: keep them in the sandbox.
  ::setenv("HOME", tmpl.c_str(), 1);
  ::setenv("PATH", "/nonexistent", 1);
  auto data = world->root / db::APP_IDENTIFIER;
  auto opened = db::open_store(data / db::STORE_FILE_NAME);
  if (!opened) fail("open_store: " + opened.error());
  (void)opened->exec("PRAGMA synchronous=OFF");
  world->store = std::make_shared<db::Db>(std::move(*opened));
  {
    auto guard = world->store->lock();
    sqlite3_commit_hook(guard->raw(), [](void*) { ++commits; return 0; }, nullptr);
  }
  world->shots = data / "shots";
  fs::create_directories(world->shots);
  auto& s = *world->state;
  s.manage(world->store);
  s.manage(std::make_shared<commands::WorkerPool>(2));
  s.manage(std::static_pointer_cast<platform::GlobalShortcuts>(std::make_shared<platform::FakeShortcuts>()));
  s.manage(std::static_pointer_cast<platform::Events>(std::make_shared<platform::FakeEvents>()));
  s.manage(std::static_pointer_cast<platform::Opener>(std::make_shared<platform::FakeOpener>()));
  for (const auto& c : commands::command_table()) world->names.emplace_back(c.name);
  world->names.emplace_back("Entries_running");  // and one that is not a command
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string& name = world->names[data[0] % world->names.size()];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  commands::Payload args;
  auto parsed = nlohmann::json::parse(rest, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded())
    args = std::vector<std::uint8_t>(rest.begin(), rest.end());
  else
    args = std::move(parsed);

  auto before_rows = changes();
  auto before_commits = commits;
  auto before_files = files_in(world->root);
  auto responder = std::make_shared<Recorder>();
  bool handled = commands::invoke_handler({name, std::move(args), core::AppHandle{world->state}, responder});

  const auto* command = commands::find_command(name);
  if (handled != (command != nullptr)) fail("handled flag wrong for " + name);
  std::unique_lock lock(responder->mu);
  if (command && command->runs == commands::Runs::Task)
    responder->cv.wait_for(lock, std::chrono::seconds(10), [&] { return responder->answers > 0; });
  if (!command) {
    if (responder->answers != 0) fail("unknown command answered");
    return 0;
  }
  bool silent_ok = command->answers == commands::Answers::FailureOnly && responder->answers == 0;
  if (!silent_ok && responder->answers != 1) fail(name + " answered " + std::to_string(responder->answers) + " times");
  bool refused_early = !responder->ok && (responder->text.rfind("invalid args `", 0) == 0 ||
                                          responder->text.rfind("state not managed", 0) == 0);
  bool partial_by_design = name == "activity_block_app" || name == "shots_clear_all";
  if (!responder->ok && !partial_by_design && commits != before_commits)
    fail(name + " committed a change on a refused call: " + responder->text);
  lock.unlock();
  if (refused_early) {
    if (changes() != before_rows) fail(name + " changed the store on a refused call");
    if (files_in(world->root) != before_files) fail(name + " changed files on a refused call");
  }
  return 0;
}
