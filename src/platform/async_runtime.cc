#include "platform/async_runtime.h"

#include "platform/os_error.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace veluna {
namespace {

// Threads are started when no idle one can take a job, up to `max_threads`; an idle
// thread ends after `keep_alive`. Jobs beyond the limit wait for a free thread.
class ThreadPool {
 public:
  ThreadPool(std::size_t max_threads, std::chrono::seconds keep_alive)
      : max_threads_(max_threads), keep_alive_(keep_alive) {}

  Status submit(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ >= jobs_.size()) {
      wake_.notify_one();
      return {};
    }
    if (threads_ >= max_threads_) return {};
    try {
      std::thread([this] { work(); }).detach();
    } catch (const std::system_error& e) {
      jobs_.pop_back();
      return Error{"failed to spawn thread: " + system_error_message(e.code())};
    }
    ++threads_;
    return {};
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool got = wake_.wait_for(lock, keep_alive_, [this] { return !jobs_.empty(); });
      --idle_;
      if (!got) {
        --threads_;
        return;
      }
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // A job that ended with a fatal error ends alone; nothing waits for a task,
        // and a blocking closure reports its own failure to its waiter.
      }
      job = nullptr;  // what it captured goes before the thread idles
      lock.lock();
    }
  }

  const std::size_t max_threads_;
  const std::chrono::seconds keep_alive_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

// Never destroyed: detached threads may still use them while the process ends.
ThreadPool& task_pool() {
  static ThreadPool* pool = new ThreadPool(256, std::chrono::seconds(10));
  return *pool;
}

ThreadPool& blocking_pool() {
  static ThreadPool* pool = new ThreadPool(512, std::chrono::seconds(10));
  return *pool;
}

}  // namespace

Status runtime_spawn_task(std::function<void()> task) {
  return task_pool().submit(std::move(task));
}

Status runtime_submit_blocking(std::function<void()> job) {
  return blocking_pool().submit(std::move(job));
}

}  // namespace veluna
