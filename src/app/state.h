#pragma once
// The desktop's managed values (set-up registers them; commands, windows and
// threads reach them through the application handle).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_state.h"
#include "core/bubble_types.h"
#include "core/managed.h"
#include "app/session_probe.h"

namespace qt::app {

// A value behind a mutex that remembers a holder failing while holding it.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T initial) : value_(std::move(initial)) {}

  // Runs `fn` on the value under the lock; false (and `fn` not run) when
  // poisoned. A throwing `fn` poisons the value and rethrows.
  template <class Fn>
  bool with(Fn&& fn) {
    std::lock_guard lock(mu_);
    if (poisoned_) return false;
    try {
      fn(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }
  void poison() {
    std::lock_guard lock(mu_);
    poisoned_ = true;
  }

 private:
  std::mutex mu_;
  T value_{};
  bool poisoned_ = false;
};

struct Flag {
  std::atomic<bool> value{false};
};

using Instant = std::chrono::steady_clock::time_point;

struct DragWatch : Flag {};
struct PlacingMain : Flag {};
struct NotifySliding : Flag {};

struct ResizeState {
  Guarded<std::optional<std::pair<uint32_t, uint32_t>>> size;
  Guarded<std::optional<Instant>> resized_at;
};
struct HiddenAt : Guarded<std::optional<Instant>> {};
struct BubbleQueue : Guarded<std::vector<core::Bubble>> {};

// The handle as callbacks kept by long-lived services hold it: those services
// are managed values themselves, so a strong handle would keep the state
// alive forever.
struct WeakApp {
  std::weak_ptr<core::ManagedState> state;
  explicit WeakApp(const core::AppHandle& app) : state(app.state) {}
  core::AppHandle lock() const { return core::AppHandle{state.lock()}; }
};

// Starts the short worker threads (snap, slide, drag watch). Tests register
// one that runs the work at once on the calling thread.
struct WorkerStarter {
  std::function<void(std::function<void()>)> start;
};
inline void start_worker(const core::AppHandle& app, std::function<void()> work) {
  auto starter = app.try_get<WorkerStarter>();
  if (starter && starter->start) return starter->start(std::move(work));
  std::thread(std::move(work)).detach();
}

// The deep-link service: the schemes it answers, the link the program was
// started with, and the program's listener for "deep-link://new-url".
class DeepLinkService {
 public:
  explicit DeepLinkService(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}
  const std::vector<std::string>& schemes() const { return schemes_; }

  // The command-line test: a link found among `argv` becomes the current link
  // and is announced to the listener.
  void test_command_line(const std::vector<std::string>& argv);
  std::vector<std::string> current_links() const;
  void on_new_url(std::function<void(const nlohmann::json&)> listener);

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mu_;
  std::vector<std::string> current_;
  std::function<void(const nlohmann::json&)> listener_;
};

}  // namespace qt::app
