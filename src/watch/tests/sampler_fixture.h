#pragma once
// The sampler against a real store file, with a hand-moved clock and fake
// platform services.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "db/store.h"
#include "platform/fake/fake_activity.h"
#include "platform/fake/fake_events.h"
#include "watch/db_store.h"
#include "watch/sampler.h"

namespace qt::watch::testing {

class SamplerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qt-watch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    auto conn = db::open_store(dir_ / "time.sqlite");
    ASSERT_TRUE(conn.ok()) << conn.error();
    db = std::make_unique<db::Db>(std::move(*conn));
    store = std::make_unique<DbSamplerStore>(*db);
    services.probe = probe;
    services.input = input;
    services.idle = idle;
    sampler = std::make_unique<Sampler>([this] { return now; });
    setting("activity_enabled", "1");
    setting("activity_detail", "titles");
    setting("activity_input", "1");
    in_front("code", "code", "main.cpp");
  }
  void TearDown() override {
    sampler.reset();
    store.reset();
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  Sampler::Deps deps() { return {store.get(), &slot, &services, &events}; }
  void begin() { sampler->begin(deps()); }
  void tick_at(std::int64_t t) {
    now = t;
    sampler->tick(deps());
  }
  // Ticks every 5 s from `from` to `to`, both included.
  void ticks(std::int64_t from, std::int64_t to) {
    for (std::int64_t t = from; t <= to; t += 5) tick_at(t);
  }

  void setting(const std::string& name, const std::string& value) { meta("setting:" + name, value); }
  void meta(const std::string& key, const std::string& value) {
    auto g = db->lock();
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(db::meta_put(g->conn(), key, value).ok());
  }
  std::optional<std::string> meta_value(const std::string& key) {
    auto g = db->lock();
    auto v = db::meta_get(g->conn(), key);
    return v.ok() ? *v : std::nullopt;
  }
  void in_front(std::string key, std::string app, std::string title) {
    probe->set(platform::ForegroundSample{std::move(key), std::move(app), std::move(title)});
  }
  void nothing_in_front() { probe->set(std::nullopt); }
  void exclude(const std::string& key) {
    auto g = db->lock();
    ASSERT_TRUE(db::activity_block_app(g->conn(), key, key, true).ok());
  }
  void tab(const std::string& url, const std::string& app_key, std::int64_t at) {
    meta("browser_tab", nlohmann::json{{"url", url}, {"app_key", app_key}, {"at", at}}.dump());
  }

  std::vector<db::ActivityRow> rows() {
    auto g = db->lock();
    auto r = db::activity_for_range(g->conn(), std::numeric_limits<std::int64_t>::min(),
                                    std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::vector<db::ActivityRow>{};
  }
  std::vector<platform::FakeEvents::Sent> block_events() {
    std::vector<platform::FakeEvents::Sent> out;
    for (auto& e : events.sent())
      if (e.event == "activity-block") out.push_back(e);
    return out;
  }

  std::filesystem::path dir_;
  std::unique_ptr<db::Db> db;
  std::unique_ptr<DbSamplerStore> store;
  std::shared_ptr<platform::FakeForegroundProbe> probe = std::make_shared<platform::FakeForegroundProbe>();
  std::shared_ptr<platform::FakeInputCounter> input = std::make_shared<platform::FakeInputCounter>();
  std::shared_ptr<platform::FakeIdleSource> idle = std::make_shared<platform::FakeIdleSource>();
  platform::ActivityServices services;
  platform::FakeEvents events;
  CurrentBlockSlot slot;
  std::int64_t now = 0;
  std::unique_ptr<Sampler> sampler;
};

}  // namespace qt::watch::testing
