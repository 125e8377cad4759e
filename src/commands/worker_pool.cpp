#include "commands/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace qt::commands {

// Shared with the threads, so a thread that outlives the pool object (the
// pool's last owner was one of its own tasks) still has it.
struct WorkerPool::Queue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  std::vector<std::thread> threads;
  std::size_t idle = 0;
  bool stopping = false;

  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu);
        ++idle;
        cv.wait(lock, [this] { return stopping || !tasks.empty(); });
        --idle;
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
    }
  }

  // With `mu` held.
  void start_thread(const std::shared_ptr<Queue>& self) {
    threads.emplace_back([self] { self->run(); });
  }
};

WorkerPool::WorkerPool(std::size_t threads) : queue_(std::make_shared<Queue>()) {
  if (threads == 0) threads = 1;
  std::lock_guard lock(queue_->mu);
  queue_->threads.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) queue_->start_thread(queue_);
}

WorkerPool::~WorkerPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(queue_->mu);
    queue_->stopping = true;
    threads.swap(queue_->threads);
  }
  queue_->cv.notify_all();
  for (auto& t : threads) {
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
}

void WorkerPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mu);
    queue_->tasks.push_back(std::move(task));
    // Every thread is busy (a sign-in waiting for the browser, say) or
    // already promised to an earlier task: one more thread takes this one.
    if (queue_->idle < queue_->tasks.size() && queue_->threads.size() < kMaxThreads) queue_->start_thread(queue_);
  }
  queue_->cv.notify_one();
}

WorkerPool& WorkerPool::shared() {
  static WorkerPool* pool = new WorkerPool(4);
  return *pool;
}

}  // namespace qt::commands
