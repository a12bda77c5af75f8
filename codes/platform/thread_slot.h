// Objects of one thread each, without thread_local destructors.
//
// A thread_local object with a destructor keeps the module that holds it in
// memory: libstdc++ on Windows pins the DLL the first time one is made, and
// glibc does not unmap a shared object after dlclose while such destructors
// are pending. The plugin is unloaded and loaded again by its host, so its
// per-thread objects live in these slots instead: each thread's value is
// destroyed when the thread ends, and the values of the threads still running
// when the slot is destroyed (the module's unload).
#pragma once

#include <mutex>

namespace plat {

// One pointer per thread. Thread-safe. The slot itself is meant to be an
// object of static duration; it must outlive the threads that end while it
// is destroyed (at the module's unload the module's own threads have ended).
class ThreadSlot {
 public:
  using Destroy = void (*)(void* value);
  // `destroy` is called once for every value set, on the thread that ends
  // or on the one that destroys the slot. When the system has no slot left,
  // every Get returns null and every Set fails.
  explicit ThreadSlot(Destroy destroy) noexcept;
  ~ThreadSlot();
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  // The calling thread's value; null when none was set, when the slot could
  // not be made, or after the slot was destroyed.
  void* Get() const noexcept;
  // Gives the calling thread's value (not null) to the slot, when it has
  // none. False, keeping nothing, when it cannot be kept.
  bool Set(void* value) noexcept;

  struct Node;  // a value, with what its clean-up needs

 private:
  static void Ended(void* node) noexcept;  // a thread's end (systems that keep no list)

  Destroy destroy_;
  unsigned long key_ = 0;
  bool made_ = false;
  bool closed_ = false;
  std::mutex lock_;  // guards nodes_, where the system keeps no list of the values itself
  Node* nodes_ = nullptr;
};

// One T per thread, value-initialised on the thread's first Get.
template <class T>
class ThreadObjects {
 public:
  ThreadObjects() noexcept : slot_([](void* value) { delete static_cast<T*>(value); }) {}

  // The calling thread's T; null when it cannot be had (no slot, no memory,
  // the slot destroyed); the caller then uses an object of its own.
  T* Get() noexcept {
    if (void* value = slot_.Get()) return static_cast<T*>(value);
    T* made;
    try {
      made = new T();
    } catch (...) {
      return nullptr;
    }
    if (!slot_.Set(made)) {
      delete made;
      return nullptr;
    }
    return made;
  }
  // The calling thread's T, or `own` when it cannot be had.
  T& Or(T& own) noexcept {
    T* value = Get();
    return value != nullptr ? *value : own;
  }

 private:
  ThreadSlot slot_;
};

}  // namespace plat
