#pragma once
// Holds a call made on another thread (from a fake's hook) until the test lets
// it go, or for 10 s at most. Tests only.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qt::testing {

class HeldCall {
 public:
  // Called on the thread to hold.
  void hold() {
    std::unique_lock lock(mu_);
    held_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
  }
  // Whether a call is held, within 5 s.
  bool wait_held() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool held() {
    std::lock_guard lock(mu_);
    return held_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false, open_ = false;
};

}  // namespace qt::testing
