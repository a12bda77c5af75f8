#include "platform/thread_slot.h"

#include <windows.h>

namespace plat {

// A fiber-local slot: FlsFree calls the callback for every thread's value,
// so the system keeps the list.
struct ThreadSlot::Node {
  Destroy destroy;
  void* value;
};

namespace {

void WINAPI NodeEnded(void* value) {
  if (value == nullptr) return;
  auto* node = static_cast<ThreadSlot::Node*>(value);
  node->destroy(node->value);
  delete node;
}

}  // namespace

ThreadSlot::ThreadSlot(Destroy destroy) noexcept : destroy_(destroy) {
  DWORD index = FlsAlloc(&NodeEnded);
  if (index == FLS_OUT_OF_INDEXES) return;
  key_ = index;
  made_ = true;
}

ThreadSlot::~ThreadSlot() {
  if (!made_) return;
  closed_ = true;
  FlsFree(static_cast<DWORD>(key_));
}

void* ThreadSlot::Get() const noexcept {
  if (!made_ || closed_) return nullptr;
  auto* node = static_cast<Node*>(FlsGetValue(static_cast<DWORD>(key_)));
  return node != nullptr ? node->value : nullptr;
}

bool ThreadSlot::Set(void* value) noexcept {
  if (!made_ || closed_ || value == nullptr) return false;
  if (FlsGetValue(static_cast<DWORD>(key_)) != nullptr) return false;
  Node* node;
  try {
    node = new Node{destroy_, value};
  } catch (...) {
    return false;
  }
  if (!FlsSetValue(static_cast<DWORD>(key_), node)) {
    delete node;
    return false;
  }
  return true;
}

}  // namespace plat
