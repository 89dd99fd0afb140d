/*
 * Pairs a value with a shared_mutex so that the value is reached only while the mutex is held:
 * read() hands out a shared guard, write() an exclusive one, and both unlock when they are
 * destroyed.
 */
#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace fs {

// A value behind its own reader/writer lock; reached only through a guard.
template <class T>
class RwLock {
 public:
  template <class... Args>
  explicit RwLock(Args&&... args) : value_(std::forward<Args>(args)...) {}

  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  class ReadGuard {
   public:
    explicit ReadGuard(const RwLock& owner) : lock_(owner.mutex_), value_(&owner.value_) {}
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

   private:
    std::shared_lock<std::shared_mutex> lock_;
    const T* value_;
  };

  class WriteGuard {
   public:
    explicit WriteGuard(RwLock& owner) : lock_(owner.mutex_), value_(&owner.value_) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    std::unique_lock<std::shared_mutex> lock_;
    T* value_;
  };

  ReadGuard read() const { return ReadGuard(*this); }
  // A thread holding a guard must drop it before asking for another on the same lock, as
  // shared_mutex is not recursive.
  WriteGuard write() { return WriteGuard(*this); }

 private:
  mutable std::shared_mutex mutex_;
  T value_;
};

}  // namespace fs
