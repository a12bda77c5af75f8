#include "task/timing_wheel.h"

#include <exception>

#include "log/logger.h"
#include "platform/clock.h"
#include "platform/process_info.h"

namespace base {
namespace {

constexpr uint32_t kTickMs = 10;
constexpr uint32_t kSlotCounts[5] = {256, 64, 64, 64, 64};
constexpr uint64_t kWheelShift[5] = {0, 8, 14, 20, 26};

void InitList(TimerMgr::Node* head) {
  head->next = head;
  head->prev = head;
}

bool ListEmpty(const TimerMgr::Node* head) { return head->next == head; }

// New nodes go to the front; lists are walked from the back (oldest first).
void LinkFront(TimerMgr::Node* head, TimerMgr::Node* node) {
  node->next = head->next;
  node->prev = head;
  head->next->prev = node;
  head->next = node;
}

void Unlink(TimerMgr::Node* node) {
  if (node->next) {
    node->next->prev = node->prev;
    node->prev->next = node->next;
  }
  node->next = node->prev = nullptr;
}

// Moves every node of from into the empty list to, keeping their order.
void TakeAll(TimerMgr::Node* from, TimerMgr::Node* to) {
  InitList(to);
  if (ListEmpty(from)) return;
  to->next = from->next;
  to->prev = from->prev;
  to->next->prev = to;
  to->prev->next = to;
  InitList(from);
}

uint64_t NowMs() { return plat::MonotonicMs(); }

}  // namespace

TimerMgr& TimerMgr::Instance() {
  static TimerMgr instance;
  return instance;
}

TimerMgr::TimerMgr() : last_time_(NowMs()), tid_(plat::CurrentThreadId()) {
  for (int w = 0; w < 5; ++w) {
    wheels_[w].count = kSlotCounts[w];
    wheels_[w].slots = new Node[kSlotCounts[w]];
    for (uint32_t s = 0; s < kSlotCounts[w]; ++s) InitList(&wheels_[w].slots[s]);
  }
  InitList(&ready_);
}

TimerMgr::~TimerMgr() {
  CheckThread();
  auto free_list = [](Node* head) {
    while (!ListEmpty(head)) {
      Node* n = head->next;
      Unlink(n);
      delete n;
    }
  };
  for (auto& wheel : wheels_) {
    for (uint32_t s = 0; s < wheel.count; ++s) free_list(&wheel.slots[s]);
    delete[] wheel.slots;
  }
  free_list(&ready_);
}

void TimerMgr::CheckThread() const {
  if (tid_ != plat::CurrentThreadId()) {
    BASE_LOG_ERROR("{{({}) = {}}}", "tid_ == GetCurrentThreadId()", 0);
  }
}

TimerMgr::Node* TimerMgr::AddTimer(uint32_t delay_ms, TimerImpl* owner) {
  CheckThread();
  Node* node = new Node;
  node->expiry = NowMs() + delay_ms;
  node->owner = owner;
  ++armed_;
  PlaceNode(node, delay_ms);
  return node;
}

void TimerMgr::RemoveTimer(Node* node) {
  CheckThread();
  if (!node) return;
  Unlink(node);
  delete node;
  --armed_;
}

void TimerMgr::PlaceNode(Node* node, uint32_t delay_ms) {
  const uint64_t ticks = delay_ms / kTickMs;
  int w = 0;
  if (ticks >= (1ull << 26)) {
    w = 4;
  } else if (ticks >= (1ull << 20)) {
    w = 3;
  } else if (ticks >= (1ull << 14)) {
    w = 2;
  } else if (ticks >= (1ull << 8)) {
    w = 1;
  }
  Wheel& wheel = wheels_[w];
  uint64_t slot;
  if (w == 0) {
    slot = (wheel.cursor + ticks) % wheel.count;
  } else {
    slot = (wheel.cursor + wheel.count - 1 + (ticks >> kWheelShift[w])) % wheel.count;
  }
  LinkFront(&wheel.slots[slot], node);
}

void TimerMgr::Cascade(int k, uint64_t now) {
  if (k > 4) return;
  Wheel& wheel = wheels_[k];
  Node detached;
  TakeAll(&wheel.slots[wheel.cursor], &detached);
  if (++wheel.cursor >= wheel.count) {
    wheel.cursor = 0;
    Cascade(k + 1, now);
  }
  while (!ListEmpty(&detached)) {
    Node* n = detached.prev;  // oldest
    Unlink(n);
    if (n->expiry <= now) {
      LinkFront(&ready_, n);
    } else {
      PlaceNode(n, static_cast<uint32_t>(n->expiry - now));
    }
  }
}

void TimerMgr::Update() {
  CheckThread();
  const uint64_t now = NowMs();
  uint64_t ticks = now > last_time_ ? (now - last_time_) / kTickMs : 0;
  while (ticks-- > 0) {
    Wheel& wheel = wheels_[0];
    Node detached;
    TakeAll(&wheel.slots[wheel.cursor], &detached);
    if (++wheel.cursor >= wheel.count) {
      wheel.cursor = 0;
      Cascade(1, now);
    }
    while (!ListEmpty(&detached)) {
      Node* n = detached.prev;
      Unlink(n);
      if (n->expiry <= now) {
        LinkFront(&ready_, n);
      } else {
        PlaceNode(n, static_cast<uint32_t>(n->expiry - now));
      }
    }
    last_time_ += kTickMs;
  }
  if (!ListEmpty(&ready_)) RunReady();
}

void TimerMgr::RunReady() {
  // The batch is taken off the ready list first and each node is unlinked
  // before its callback runs, so callbacks may remove any node (including
  // ones of this batch) or add new ones without upsetting the walk.
  Node batch;
  TakeAll(&ready_, &batch);
  while (!ListEmpty(&batch)) {
    Node* n = batch.prev;
    Unlink(n);
    TimerImpl* owner = n->owner;
    delete n;
    --armed_;
    if (!owner) continue;
    // A throwing callback must not leave the rest of the batch on this
    // stack frame's list, nor reach the pump's caller.
    try {
      owner->OnTimer();
    } catch (const std::exception& e) {
      BASE_LOG_ERROR("[TimerMgr]timer callback exception:{}", e.what());
    } catch (...) {
      BASE_LOG_ERROR("[TimerMgr]timer callback exception:{}", "unknown");
    }
  }
}

TimerImpl::~TimerImpl() {
  repeat_count_ = 0;
  state_ = 0;
  Disarm();
}

void TimerImpl::Arm() {
  Disarm();
  node_ = TimerMgr::Instance().AddTimer(interval_, this);
}

void TimerImpl::Disarm() {
  if (node_) {
    TimerMgr::Instance().RemoveTimer(node_);
    node_ = nullptr;
  }
}

bool TimerImpl::Start(uint32_t interval_ms, Callback callback, uint32_t repeat_count) {
  if (repeat_count == 0) {
    Stop(false);
    return false;
  }
  interval_ = interval_ms;
  callback_ = std::make_shared<Callback>(std::move(callback));
  repeat_count_ = repeat_count;
  state_ = 1;
  Arm();
  return node_ != nullptr;
}

void TimerImpl::SetInterval(uint32_t interval_ms) {
  interval_ = interval_ms;
  if (state_ != 0) Arm();
}

void TimerImpl::Stop(bool clear_callback) {
  repeat_count_ = 0;
  state_ = 0;
  if (clear_callback) callback_.reset();
  Disarm();
}

void TimerImpl::OnTimer() {
  node_ = nullptr;  // the wheel has freed it
  bool again = true;
  if (repeat_count_ != 0xFFFFFFFFu) {
    if (repeat_count_ > 0) --repeat_count_;
    if (repeat_count_ == 0) {
      state_ = 0;
      again = false;
    }
  }
  if (again) {
    Arm();
    state_ = 2;
  }
  // Held locally: the callback may stop and clear, or destroy, this timer.
  std::shared_ptr<Callback> callback = callback_;
  if (callback && *callback) (*callback)();
}

TimerWrapper::TimerWrapper() : impl_(std::make_unique<TimerImpl>()) {}

TimerWrapper::~TimerWrapper() = default;

bool TimerWrapper::Start(uint32_t interval_ms, std::function<void()> callback, uint32_t repeat_count) {
  return impl_ ? impl_->Start(interval_ms, std::move(callback), repeat_count) : false;
}

bool TimerWrapper::Start(uint32_t interval_ms, std::function<void()> callback) {
  return impl_ ? impl_->StartOnce(interval_ms, std::move(callback)) : false;
}

void TimerWrapper::SetInterval(uint32_t interval_ms) {
  if (impl_) impl_->SetInterval(interval_ms);
}

void TimerWrapper::Stop(bool clear_callback) {
  if (impl_) impl_->Stop(clear_callback);
}

bool TimerWrapper::active() const { return impl_ && impl_->state() != 0; }

bool TimerWrapper::SingleShot(uint32_t interval_ms, std::function<void()> callback) {
  if (!callback) return false;
  auto wrapper = std::make_shared<TimerWrapper>();
  wrapper->callback_ = std::move(callback);
  TimerWrapper* raw = wrapper.get();
  // The timer's callback holds the wrapper alive until its only firing; the
  // stop with clear drops that last reference once the firing is over.
  return raw->impl_->StartOnce(interval_ms, [self = std::move(wrapper)] {
    self->callback_();
    self->impl_->Stop(true);
  });
}

}  // namespace base
