#pragma once
// In-memory activity services. Tests set what is "in front", the counters and
// the idle time; the counter's thread starts and stops at once.
#include <atomic>
#include <mutex>

#include "platform/activity.h"

namespace qt::platform {

class FakeForegroundProbe : public ForegroundProbe {
 public:
  std::optional<ForegroundSample> foreground_app(bool with_title) override {
    std::lock_guard lock(mu_);
    ++calls;
    last_with_title = with_title;
    if (!sample) return std::nullopt;
    ForegroundSample s = *sample;
    if (!with_title) s.title.clear();
    return s;
  }
  std::vector<std::string> open_apps() override {
    std::lock_guard lock(mu_);
    return apps;
  }
  bool available() override { return is_available; }

  void set(std::optional<ForegroundSample> s) {
    std::lock_guard lock(mu_);
    sample = std::move(s);
  }

  std::optional<ForegroundSample> sample;
  std::vector<std::string> apps;
  bool is_available = true;
  int calls = 0;
  bool last_with_title = false;

 private:
  std::mutex mu_;
};

class FakeInputCounter : public InputCounter {
 public:
  std::uint64_t key_count() const override { return keys.load(); }
  std::uint64_t click_count() const override { return clicks.load(); }
  bool hook_active() const override { return active.load(); }
  void start() override {
    ++start_requests;
    if (!starts_work) return;
    active = true;
  }
  void stop() override {
    ++stop_requests;
    active = false;
  }
  bool available() override { return is_available; }

  void press_keys(std::uint64_t n) { if (active) keys += n; }
  void click(std::uint64_t n) { if (active) clicks += n; }

  std::atomic<std::uint64_t> keys{0};
  std::atomic<std::uint64_t> clicks{0};
  std::atomic<bool> active{false};
  bool starts_work = true;
  bool is_available = true;
  int start_requests = 0;
  int stop_requests = 0;
};

class FakeIdleSource : public IdleSource {
 public:
  std::optional<std::uint64_t> idle_ms() override { return ms; }
  std::optional<std::uint64_t> ms = 0;
};

}  // namespace qt::platform
