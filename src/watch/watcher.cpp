#include "watch/watcher.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "db/store.h"
#include "platform/activity.h"
#include "platform/events.h"
#include "watch/current_block.h"
#include "watch/db_store.h"
#include "watch/sampler.h"

namespace qt::watch {

namespace {

std::int64_t system_now() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

}  // namespace

[[noreturn]] void activity_sampler(qt::core::AppHandle app) {
  Sampler sampler(system_now);
  {
    auto db = app.try_get<db::Db>();
    std::optional<DbSamplerStore> store;
    if (db) store.emplace(*db);
    auto services = app.try_get<platform::ActivityServices>();
    sampler.begin({store ? &*store : nullptr, nullptr, services.get(), nullptr});
  }
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    auto db = app.try_get<db::Db>();
    auto slot = app.try_get<CurrentBlockSlot>();
    auto services = app.try_get<platform::ActivityServices>();
    if (!db || !slot || !services) continue;
    DbSamplerStore store(*db);
    auto events = app.try_get<platform::Events>();
    sampler.tick({&store, slot.get(), services.get(), events.get()});
  }
}

void start_activity_watcher(const qt::core::AppHandle& app) {
  if (app.state) app.state->emplace<CurrentBlockSlot>();
  try {
    std::thread(activity_sampler, app).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "could not start the activity sampler: %s\n", e.what());
    std::abort();
  }
}

}  // namespace qt::watch
