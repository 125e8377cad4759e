#pragma once
// A real store file in a temporary data folder, the managed state the
// commands expect, and a synchronous way to call a command.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/store.h"
#include "platform/testing/temp_dir.h"
#include "commands/dispatch.h"
#include "platform/fake/fake_events.h"
#include "platform/fake/fake_opener.h"
#include "platform/fake/fake_shortcuts.h"

namespace qt::commands::testing {

// What a call came back with.
struct Outcome {
  bool handled = false;
  bool answered = false;
  bool ok = false;
  std::string text;  // the JSON answer, or the error text when rejected
};

class RecordingResponder : public Responder {
 public:
  void answer(std::string json_text) override { finish(true, std::move(json_text)); }
  void reject(nlohmann::json value) override {
    finish(false, value.is_string() ? value.get<std::string>() : value.dump());
  }
  // Waits for the answer of a task (at most a few seconds).
  bool wait() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return answers > 0; });
  }

  std::mutex mu;
  std::condition_variable cv;
  int answers = 0;
  bool ok = false;
  std::string text;

 private:
  void finish(bool success, std::string t) {
    {
      std::lock_guard lock(mu);
      ++answers;
      ok = success;
      text = std::move(t);
    }
    cv.notify_all();
  }
};

using qt::testing::TempDir;

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data folder resolver follows XDG_DATA_HOME.
    ::setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
    // Browser registrations live under the home folder.
    ::setenv("HOME", tmp.path().c_str(), 1);
    data = tmp.path() / db::APP_IDENTIFIER;
    auto opened = db::open_store(data / db::STORE_FILE_NAME);
    ASSERT_TRUE(opened.ok()) << opened.error();
    // Durability is not under test; this keeps the suite fast.
    ASSERT_TRUE(opened->exec("PRAGMA synchronous=OFF").ok());
    store = std::make_shared<db::Db>(std::move(*opened));
    state->manage(store);
    state->manage(std::static_pointer_cast<platform::GlobalShortcuts>(shortcuts));
    state->manage(std::static_pointer_cast<platform::Events>(events));
    state->manage(std::static_pointer_cast<platform::Opener>(opener));
  }

  Outcome call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return call_payload(name, std::move(args));
  }

  Outcome call_payload(const std::string& name, Payload args) {
    auto responder = std::make_shared<RecordingResponder>();
    Outcome out;
    out.handled = invoke_handler({name, std::move(args), core::AppHandle{state}, responder});
    if (out.handled && find_command(name)->runs == Runs::Task) responder->wait();
    std::lock_guard lock(responder->mu);
    out.answered = responder->answers > 0;
    out.ok = responder->ok;
    out.text = responder->text;
    return out;
  }

  // Answers the JSON text, failing the test when the call was rejected.
  std::string ok(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto out = call(name, std::move(args));
    EXPECT_TRUE(out.answered) << name;
    EXPECT_TRUE(out.ok) << name << ": " << out.text;
    return out.text;
  }

  // The error text, failing the test when the call was answered.
  std::string fails(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto out = call(name, std::move(args));
    EXPECT_TRUE(out.answered) << name;
    EXPECT_FALSE(out.ok) << name << " answered " << out.text;
    return out.text;
  }

  // Every row of every table, as text, to show that nothing changed.
  std::string dump() {
    auto guard = store->lock();
    EXPECT_TRUE(guard.ok());
    if (!guard) return {};
    std::string out;
    std::vector<std::string> tables;
    sqlite3_exec(
        guard->raw(), "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name",
        [](void* p, int, char** v, char**) {
          static_cast<std::vector<std::string>*>(p)->push_back(v[0]);
          return 0;
        },
        &tables, nullptr);
    for (const auto& t : tables) {
      out += "#" + t + "\n";
      std::string sql = "SELECT * FROM \"" + t + "\" ORDER BY 1";
      sqlite3_exec(
          guard->raw(), sql.c_str(),
          [](void* p, int n, char** v, char**) {
            auto* s = static_cast<std::string*>(p);
            for (int i = 0; i < n; ++i) *s += (v[i] ? v[i] : "NULL") + std::string("|");
            *s += "\n";
            return 0;
          },
          &out, nullptr);
    }
    return out;
  }

  // Marks the store lock failed the way a crashing holder would.
  void poison_store() {
    try {
      auto guard = store->lock();
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(store->poisoned());
  }

  TempDir tmp;
  std::filesystem::path data;
  std::shared_ptr<core::ManagedState> state = std::make_shared<core::ManagedState>();
  std::shared_ptr<db::Db> store;
  std::shared_ptr<platform::FakeShortcuts> shortcuts = std::make_shared<platform::FakeShortcuts>();
  std::shared_ptr<platform::FakeEvents> events = std::make_shared<platform::FakeEvents>();
  std::shared_ptr<platform::FakeOpener> opener = std::make_shared<platform::FakeOpener>();
};

}  // namespace qt::commands::testing
