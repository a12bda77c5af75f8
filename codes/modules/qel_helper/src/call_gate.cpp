#include "call_gate.h"

call_gate::pass::pass(std::shared_ptr<call_gate> gate) : gate_(std::move(gate)) {
  entered_ = gate_ != nullptr && gate_->Enter();
}

call_gate::pass::~pass() {
  if (entered_) gate_->Leave();
}

bool call_gate::Enter() {
  std::lock_guard<std::mutex> hold(lock_);
  if (closed_) return false;
  ++inside_;
  return true;
}

void call_gate::Leave() {
  std::lock_guard<std::mutex> hold(lock_);
  if (--inside_ == 0) drained_.notify_all();
}

void call_gate::Close() {
  std::unique_lock<std::mutex> hold(lock_);
  closed_ = true;
  drained_.wait(hold, [this] { return inside_ == 0; });
}

bool call_gate::closed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return closed_;
}
