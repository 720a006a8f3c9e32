// A mutex around one value that remembers when a holder failed while holding it.
// Such a lock is "poisoned": it stays usable, the value is left as it was, and
// every later holder is told so and decides for itself what that means.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

namespace veluna {

template <class T>
class PoisonableMutex {
 public:
  PoisonableMutex() = default;
  explicit PoisonableMutex(T value) : value_(std::move(value)) {}
  PoisonableMutex(const PoisonableMutex&) = delete;
  PoisonableMutex& operator=(const PoisonableMutex&) = delete;

  class Guard {
   public:
    explicit Guard(PoisonableMutex& owner)
        : owner_(&owner), lock_(owner.mutex_), unwinding_at_entry_(std::uncaught_exceptions()) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard(Guard&&) = default;

    ~Guard() {
      // A holder that leaves through an exception has failed while holding.
      if (owner_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > unwinding_at_entry_) {
        owner_->poisoned_ = true;
      }
    }

    // Whether an earlier holder failed while holding this lock.
    bool poisoned() const { return owner_->poisoned_; }
    T& value() { return owner_->value_; }
    const T& value() const { return owner_->value_; }

    // Marks the lock as left behind by a failed holder.
    void poison() { owner_->poisoned_ = true; }

   private:
    PoisonableMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_at_entry_;
  };

  [[nodiscard]] Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  T value_{};              // guarded by mutex_
};

}  // namespace veluna
