#pragma once
// A small fixed pool of threads for the commands that run as tasks.
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace qt::commands {

class WorkerPool {
 public:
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
  std::vector<std::thread> threads_;
};

}  // namespace qt::commands
