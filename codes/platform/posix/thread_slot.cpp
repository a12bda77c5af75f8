#include "platform/thread_slot.h"

#include <pthread.h>

namespace plat {

// pthread_key_delete destroys no values, so the slot keeps a list of them
// for its own destruction.
struct ThreadSlot::Node {
  ThreadSlot* slot;
  void* value;
  Node* prev;
  Node* next;
};

ThreadSlot::ThreadSlot(Destroy destroy) noexcept : destroy_(destroy) {
  pthread_key_t key;
  if (pthread_key_create(&key, &ThreadSlot::Ended) != 0) return;
  key_ = static_cast<unsigned long>(key);
  made_ = true;
}

ThreadSlot::~ThreadSlot() {
  if (!made_) return;
  Node* nodes;
  {
    std::lock_guard<std::mutex> lock(lock_);
    closed_ = true;
    pthread_key_delete(static_cast<pthread_key_t>(key_));
    nodes = nodes_;
    nodes_ = nullptr;
  }
  while (nodes != nullptr) {
    Node* next = nodes->next;
    destroy_(nodes->value);
    delete nodes;
    nodes = next;
  }
}

void* ThreadSlot::Get() const noexcept {
  if (!made_ || closed_) return nullptr;
  auto* node = static_cast<Node*>(pthread_getspecific(static_cast<pthread_key_t>(key_)));
  return node != nullptr ? node->value : nullptr;
}

bool ThreadSlot::Set(void* value) noexcept {
  if (!made_ || value == nullptr) return false;
  std::lock_guard<std::mutex> lock(lock_);
  if (closed_ || pthread_getspecific(static_cast<pthread_key_t>(key_)) != nullptr) return false;
  Node* node;
  try {
    node = new Node{this, value, nullptr, nodes_};
  } catch (...) {
    return false;
  }
  if (pthread_setspecific(static_cast<pthread_key_t>(key_), node) != 0) {
    delete node;
    return false;
  }
  if (nodes_ != nullptr) nodes_->prev = node;
  nodes_ = node;
  return true;
}

void ThreadSlot::Ended(void* value) noexcept {
  auto* node = static_cast<Node*>(value);
  ThreadSlot* slot = node->slot;
  {
    std::lock_guard<std::mutex> lock(slot->lock_);
    if (node->prev != nullptr) node->prev->next = node->next;
    else slot->nodes_ = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
  }
  slot->destroy_(node->value);
  delete node;
}

}  // namespace plat
