// Signals: an object hands an event to any number of member functions of other
// objects, called in the order in which they were connected.
//
// A slot is identified by its key, the pair (member function, object) given to
// `connect`. Connecting the same pair twice keeps the first slot. A connection's
// disconnector removes the slot; it may outlive the signal and then does nothing.
//
// THREADS: a signal takes no lock. Connecting, disconnecting and emitting must
// happen on one thread at a time (for the pipe endpoint: the thread that pumps
// the task manager's main-thread queue, and the owner's set-up on that thread).
//
// Re-entrancy: a slot may connect, disconnect or emit again while an emission
// runs. A slot connected during an emission is first called at the next one; a
// slot disconnected during an emission before its turn is not called in it; a
// slot may disconnect itself (its callable stays alive until it returns).
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace base::detail_for_signals {

// The identity of one slot: the member function's representation, then the
// object's address. A member-function pointer is one or two machine words
// depending on the ABI; both are kept so that two functions never share a key.
// Ordered lexicographically: member function first, then object. The all-zero
// key never names a slot and marks an erased entry in the order list.
struct key_type {
  std::uintptr_t function[2] = {0, 0};
  std::uintptr_t object = 0;

  bool is_null() const { return function[0] == 0 && function[1] == 0 && object == 0; }
  friend auto operator<=>(const key_type&, const key_type&) = default;
};

template <typename MemberFunction>
key_type make_key(MemberFunction fn, const void* object) {
  static_assert(sizeof(MemberFunction) <= sizeof(key_type::function), "member-function pointer larger than two words");
  key_type key;
  std::memcpy(key.function, &fn, sizeof(fn));
  key.object = reinterpret_cast<std::uintptr_t>(object);
  return key;
}

// The result of connecting. `disconnector` is empty when the key was already
// connected (and `key` is then the null key).
struct connection {
  std::function<void()> disconnector;
  key_type key;

  // Removes the slot; does nothing for an empty connection or a signal that no
  // longer exists.
  void disconnect() const {
    if (disconnector) disconnector();
  }
};

// A signal whose slots take `Args...` (for the pipe endpoint: the endpoint's
// shared pointer, then the code or the received bytes).
template <typename... Args>
class signal {
 public:
  using slot_type = std::function<void(Args...)>;

  signal() : slots_(std::make_shared<slot_map>()), order_(std::make_shared<std::vector<key_type>>()) {}
  signal(const signal&) = delete;
  signal& operator=(const signal&) = delete;

  // Connects `fn` called on `object`. `object` must stay valid until the slot is
  // disconnected or the signal is destroyed. Returns an empty connection (null
  // key, empty disconnector) when this pair is already connected.
  template <typename T, typename F>
  connection connect(F T::*fn, T* object) {
    const key_type key = make_key(fn, object);
    auto callable = std::make_shared<const slot_type>(
        [fn, object](Args... args) { std::invoke(fn, object, std::forward<Args>(args)...); });
    if (!slots_->emplace(key, std::move(callable)).second) return connection{};
    if (std::find(order_->begin(), order_->end(), key) == order_->end()) order_->push_back(key);
    std::weak_ptr<slot_map> weak_slots = slots_;
    return connection{[weak_slots, key] {
                        if (auto slots = weak_slots.lock()) slots->erase(key);
                      },
                      key};
  }

  // Calls every connected slot in connection order.
  void emit(Args... args) const {
    // Own references keep the containers alive even if a slot destroys the signal.
    std::shared_ptr<slot_map> slots = slots_;
    std::shared_ptr<std::vector<key_type>> order = order_;
    if (order->empty()) return;
    const std::vector<key_type> snapshot = *order;
    bool purge = false;
    for (const key_type& key : snapshot) {
      auto found = slots->find(key);
      if (found == slots->end()) {
        // The live list may have been shortened by a nested emission: mark the
        // entry by its key, never by the snapshot's index.
        auto live = std::find(order->begin(), order->end(), key);
        if (live != order->end()) *live = key_type{};
        purge = true;
        continue;
      }
      // A copy keeps the callable alive if the slot disconnects itself.
      std::shared_ptr<const slot_type> callable = found->second;
      (*callable)(args...);
    }
    if (purge) {
      order->erase(std::remove_if(order->begin(), order->end(), [](const key_type& k) { return k.is_null(); }),
                   order->end());
    }
  }

  // Number of connected slots (for tests and diagnostics).
  std::size_t size() const { return slots_->size(); }

 private:
  using slot_map = std::map<key_type, std::shared_ptr<const slot_type>>;

  std::shared_ptr<slot_map> slots_;
  std::shared_ptr<std::vector<key_type>> order_;
};

}  // namespace base::detail_for_signals
