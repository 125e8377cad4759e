#pragma once
// A small pool of threads for the commands that run as tasks. A task never
// waits behind busy threads: when none is idle, the pool grows by one (up to
// kMaxThreads), so sign-ins waiting for the browser hold up nothing else.
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace qt::commands {

class WorkerPool {
 public:
  static constexpr std::size_t kMaxThreads = 64;

  // Starts `threads` threads at once.
  explicit WorkerPool(std::size_t threads = 4);
  // Runs what is queued, then joins.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(std::function<void()> task);

  // The process-wide pool, used when set-up registered none. It is never
  // destroyed: a sign-in waiting for the browser must not hold up the exit.
  static WorkerPool& shared();

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace qt::commands
