#include "pipe/signals.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using base::detail_for_signals::connection;
using base::detail_for_signals::key_type;
using Signal = base::detail_for_signals::signal<std::shared_ptr<int>, int>;

// A receiver that records its calls in a shared log and can run an action on
// its next call.
struct Receiver {
  std::string name;
  std::vector<std::string>* log;
  std::function<void()> action;

  void OnEvent(std::shared_ptr<int> sender, int code) {
    log->push_back(name + ":" + std::to_string(code) + (sender ? "" : "!"));
    if (action) {
      auto run = std::move(action);
      action = nullptr;
      run();
    }
  }
  void OnOther(std::shared_ptr<int>, int) { log->push_back(name + ":other"); }
};

class SignalsTest : public ::testing::Test {
 protected:
  Receiver& Make(const std::string& name) {
    receivers_.push_back(std::make_unique<Receiver>(Receiver{name, &log_, nullptr}));
    return *receivers_.back();
  }
  std::vector<std::string> Emit(int code) {
    log_.clear();
    signal_.emit(sender_, code);
    return log_;
  }

  std::shared_ptr<int> sender_ = std::make_shared<int>(7);
  Signal signal_;
  std::vector<std::string> log_;
  std::vector<std::unique_ptr<Receiver>> receivers_;
};

using Log = std::vector<std::string>;

TEST_F(SignalsTest, CallsSlotsInConnectionOrderAndKeysAreDistinct) {
  Receiver& a = Make("a");
  Receiver& b = Make("b");
  EXPECT_TRUE(Emit(0).empty());  // no slots: nothing happens
  signal_.connect(&Receiver::OnEvent, &b);
  signal_.connect(&Receiver::OnEvent, &a);
  signal_.connect(&Receiver::OnOther, &b);  // same object, other function: its own slot
  EXPECT_EQ(Emit(1), (Log{"b:1", "a:1", "b:other"}));
  EXPECT_EQ(Emit(2), (Log{"b:2", "a:2", "b:other"}));
}

TEST_F(SignalsTest, ConnectingTheSamePairTwiceKeepsTheFirstAndReturnsEmptyConnection) {
  Receiver& a = Make("a");
  connection first = signal_.connect(&Receiver::OnEvent, &a);
  connection second = signal_.connect(&Receiver::OnEvent, &a);
  EXPECT_TRUE(first.disconnector);
  EXPECT_FALSE(first.key.is_null());
  EXPECT_FALSE(second.disconnector);
  EXPECT_TRUE(second.key.is_null());
  second.disconnect();  // harmless
  EXPECT_EQ(Emit(3), (Log{"a:3"}));
}

TEST_F(SignalsTest, DisconnectAndReconnectOrder) {
  Receiver& a = Make("a");
  Receiver& b = Make("b");
  connection ca = signal_.connect(&Receiver::OnEvent, &a);
  signal_.connect(&Receiver::OnEvent, &b);

  // Reconnected before any emission: keeps its old place.
  ca.disconnect();
  ca = signal_.connect(&Receiver::OnEvent, &a);
  EXPECT_EQ(Emit(1), (Log{"a:1", "b:1"}));

  // Disconnected, emitted (purged), reconnected: goes to the end.
  ca.disconnect();
  EXPECT_EQ(Emit(2), (Log{"b:2"}));
  signal_.connect(&Receiver::OnEvent, &a);
  EXPECT_EQ(Emit(3), (Log{"b:3", "a:3"}));
}

TEST_F(SignalsTest, DisconnectorAfterSignalDestroyedDoesNothing) {
  Receiver& a = Make("a");
  connection c;
  {
    Signal local;
    c = local.connect(&Receiver::OnEvent, &a);
  }
  c.disconnect();
  SUCCEED();
}

TEST_F(SignalsTest, ChangesDuringEmission) {
  Receiver& a = Make("a");
  Receiver& b = Make("b");
  Receiver& c = Make("c");
  Receiver& late = Make("late");
  signal_.connect(&Receiver::OnEvent, &a);
  connection cb = signal_.connect(&Receiver::OnEvent, &b);
  connection cc = signal_.connect(&Receiver::OnEvent, &c);
  // a disconnects b (before its turn) and connects late; c disconnects itself.
  a.action = [&] {
    cb.disconnect();
    signal_.connect(&Receiver::OnEvent, &late);
  };
  c.action = [&] { cc.disconnect(); };
  EXPECT_EQ(Emit(1), (Log{"a:1", "c:1"}));
  EXPECT_EQ(Emit(2), (Log{"a:2", "late:2"}));
}

// A nested emission purges the list that the outer emission's snapshot was
// taken from; the outer one must neither write past the shortened list nor
// erase a live slot that moved into the purged index.
TEST_F(SignalsTest, NestedEmissionAfterPurgeKeepsLiveSlots) {
  Receiver& a = Make("a");
  Receiver& b = Make("b");
  Receiver& c = Make("c");
  Receiver& d = Make("d");
  connection ca = signal_.connect(&Receiver::OnEvent, &a);
  connection cb = signal_.connect(&Receiver::OnEvent, &b);
  signal_.connect(&Receiver::OnEvent, &c);
  connection cd = signal_.connect(&Receiver::OnEvent, &d);
  ca.disconnect();
  cb.disconnect();
  // The outer snapshot is [a b c d]. c disconnects d and emits again: the inner
  // emission purges a, b and d, leaving [c]. The outer one then misses d at
  // index 3 (past the live end).
  c.action = [&] {
    cd.disconnect();
    signal_.emit(sender_, 9);
  };
  EXPECT_EQ(Emit(1), (Log{"c:1", "c:9"}));
  EXPECT_EQ(Emit(2), (Log{"c:2"}));

  // Second shape: the outer emission misses a key at an index that, after the
  // inner purge, holds a live slot.
  Signal sig;
  Receiver& p = Make("p");
  Receiver& q = Make("q");
  Receiver& r = Make("r");
  connection cp = sig.connect(&Receiver::OnEvent, &p);
  connection cq = sig.connect(&Receiver::OnEvent, &q);
  sig.connect(&Receiver::OnEvent, &r);
  // Outer snapshot [p q r]. p disconnects q and emits: inner purges q -> [p r],
  // then the outer misses q at index 1, which now holds r.
  p.action = [&] {
    cq.disconnect();
    sig.emit(sender_, 5);
  };
  log_.clear();
  sig.emit(sender_, 4);
  EXPECT_EQ(log_, (Log{"p:4", "p:5", "r:5", "r:4"}));
  log_.clear();
  sig.emit(sender_, 6);
  EXPECT_EQ(log_, (Log{"p:6", "r:6"}));
  (void)cp;
}

TEST_F(SignalsTest, SlotMayDestroyTheSignal) {
  Receiver& a = Make("a");
  Receiver& b = Make("b");
  auto sig = std::make_unique<Signal>();
  sig->connect(&Receiver::OnEvent, &a);
  sig->connect(&Receiver::OnEvent, &b);
  Signal* raw = sig.get();
  a.action = [&] { sig.reset(); };
  log_.clear();
  raw->emit(sender_, 1);
  // The emission finishes on its own copies of the containers.
  EXPECT_EQ(log_, (Log{"a:1", "b:1"}));
}

}  // namespace
