#include "msg/comm_center.h"
#include "msg/control_base.h"
#include "msg/comm_center_data.h"
#include "msg_records.h"
#include "platform/clock.h"
#include "task/task_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cc = base::comm_center;

namespace {

// What the page side's listeners received, in order.
struct PageLog {
  std::mutex mutex;
  std::vector<std::string> calls;  // "<context tag>|<name>|<body>"
  void add(std::string s) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(s));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
};
PageLog g_page;

struct PageContext {
  const char* tag;
};

void PageListener(void* context, const char* name, const char* body) {
  g_page.add(std::string(static_cast<PageContext*>(context)->tag) + "|" + name + "|" + body);
}
void OtherPageListener(void* context, const char* name, const char* body) {
  g_page.add(std::string("other:") + static_cast<PageContext*>(context)->tag + "|" + name + "|" + body);
}

std::shared_ptr<Msg_QelHelper_NotifyLevelUp> LevelUp(uint32_t current, uint32_t last) {
  auto msg = std::make_shared<Msg_QelHelper_NotifyLevelUp>();
  msg->current_level = current;
  msg->last_level = last;
  return msg;
}

class CommCenter : public ::testing::Test {
 protected:
  void SetUp() override {
    cc::reset_for_tests();
    g_page.take();
  }
  void TearDown() override {
    Async_task_mgr::ProcessMainThreadTasks();  // drop leftovers of this test
    cc::reset_for_tests();
  }
  PageContext a_{"a"};
  PageContext b_{"b"};
};

TEST_F(CommCenter, SequenceNumbersStartAtTwoAndSkipZero) {
  EXPECT_EQ(cc::next_msg_seq(), 2);
  EXPECT_EQ(cc::next_msg_seq(), 3);
  uint16_t last = 3;
  while (last != 65535) last = cc::next_msg_seq();
  EXPECT_EQ(cc::next_msg_seq(), 1);
  EXPECT_EQ(cc::next_msg_seq(), 2);
}

TEST_F(CommCenter, PostStampsOnlyAMissingSequenceNumber) {
  auto numbered = LevelUp(1, 0);
  numbered->seq_num_ = 7;
  cc::post_msg(numbered->name_.c_str(), numbered);
  EXPECT_EQ(numbered->seq_num_, 7);
  auto fresh = LevelUp(1, 0);
  cc::post_msg(fresh->name_.c_str(), fresh);
  EXPECT_EQ(fresh->seq_num_, 2);
  // Empty pointer or null name: nothing, not even a stamp.
  auto untouched = LevelUp(1, 0);
  cc::post_msg(nullptr, untouched);
  cc::post_msg("x", base::msg_ptr());
  EXPECT_EQ(untouched->seq_num_, 0);
}

TEST_F(CommCenter, PageListenersReceiveTheRecordJsonInOrderWithoutDuplicates) {
  const char* name = "Msg_QelHelper_NotifyLevelUp";
  cc::add_js_listener(name, &a_, PageListener);
  cc::add_js_listener(name, &b_, PageListener);
  cc::add_js_listener(name, &a_, PageListener);       // same pair: ignored
  cc::add_js_listener(name, &a_, OtherPageListener);  // another callback: a second entry
  cc::add_js_listener(name, &a_, nullptr);            // refused
  cc::add_js_listener(nullptr, &a_, PageListener);    // refused

  base::control_base sender;
  sender.broadcast_msg(LevelUp(5, 4));
  const std::string body = "{\"current_level\":5,\"last_level\":4}\n";
  EXPECT_THAT(g_page.take(),
              ::testing::ElementsAre("a|" + std::string(name) + "|" + body, "b|" + std::string(name) + "|" + body,
                                     "other:a|" + std::string(name) + "|" + body));
}

TEST_F(CommCenter, RemovingAContextRemovesItUnderEveryName) {
  cc::add_js_listener("N1", &a_, PageListener);
  cc::add_js_listener("N2", &a_, PageListener);
  cc::add_js_listener("N1", &b_, PageListener);
  cc::remove_listeners(cc::owner_of(&b_) + 1);  // a context that never listened
  cc::post_msg("N1", "x");
  EXPECT_EQ(g_page.take().size(), 2u);

  cc::remove_listeners(cc::owner_of(&a_));
  cc::post_msg("N1", "x");
  cc::post_msg("N2", "y");
  EXPECT_THAT(g_page.take(), ::testing::ElementsAre("b|N1|x"));
  // a name whose last listener went can be listened to afresh
  cc::remove_listeners(cc::owner_of(&b_));
  cc::add_js_listener("N1", &a_, PageListener);
  cc::post_msg("N1", "z");
  EXPECT_THAT(g_page.take(), ::testing::ElementsAre("a|N1|z"));
}

TEST_F(CommCenter, TextBroadcastsPassUnchangedToLocalListenersFirst) {
  std::vector<std::string> local;
  cc::add_text_listener(
      "T", [&](const char* body) { local.push_back(std::string("local|") + body); }, 1);
  cc::add_js_listener("T", &a_, PageListener);
  cc::post_msg("T", "{ not json at all");
  cc::post_msg("T", static_cast<const char*>(nullptr));
  EXPECT_THAT(local, ::testing::ElementsAre("local|{ not json at all", "local|"));
  EXPECT_THAT(g_page.take(), ::testing::ElementsAre("a|T|{ not json at all", "a|T|"));
}

TEST_F(CommCenter, CallServiceRunsTheLastRegisteredHandler) {
  std::string reply;
  cc::call_service("nobody", "{}", reply);
  EXPECT_EQ(reply, "");

  cc::register_service(
      "S", [](const char*, std::string& r) { r = "first"; }, 1);
  cc::register_service(
      "S", [](const char* body, std::string& r) { r = std::string("second:") + (body ? body : "(none)"); }, 2);
  cc::call_service("S", "b", reply);
  EXPECT_EQ(reply, "second:b");
  cc::call_service("S", nullptr, reply);
  EXPECT_EQ(reply, "second:(none)");

  cc::remove_services(1);  // the first owner's entry was replaced: nothing of its is left
  cc::call_service("S", "c", reply);
  EXPECT_EQ(reply, "second:c");
  cc::remove_services(2);
  reply = "kept";
  cc::call_service("S", "d", reply);
  EXPECT_EQ(reply, "kept");
}

struct OtherBase {
  virtual ~OtherBase() = default;
  int padding[4] = {};
};

// A component with another base before control_base, as the plugin's classes have.
class Component : public OtherBase, public base::control_base {
 public:
  void Register(const char* name) {
    add_request_handler(name,
                        [this](const char*, std::string& reply) { reply = "component" + std::to_string(padding[0]); });
    cc::add_msg_listener(
        name, [](base::msg_ptr) {}, identity());
  }
};

TEST_F(CommCenter, DestroyingAComponentRemovesOnlyItsOwnEntries) {
  auto component = std::make_unique<Component>();
  component->Register("Mine");
  EXPECT_EQ(component->identity(), cc::owner_of(static_cast<base::control_base*>(component.get())));
  EXPECT_NE(component->identity(), cc::owner_of(component.get()));
  cc::register_service(
      "Theirs", [](const char*, std::string& r) { r = "theirs"; }, 99);
  cc::add_js_listener("Mine", &a_, PageListener);

  std::string reply;
  cc::call_service("Mine", "", reply);
  EXPECT_EQ(reply, "component0");
  component.reset();

  reply.clear();
  cc::call_service("Mine", "", reply);
  EXPECT_EQ(reply, "");
  cc::call_service("Theirs", "", reply);
  EXPECT_EQ(reply, "theirs");
  cc::post_msg("Mine", "still");
  EXPECT_THAT(g_page.take(), ::testing::ElementsAre("a|Mine|still"));
}

TEST_F(CommCenter, ListenersMayCallBackIntoTheCentre) {
  // A listener that removes itself, adds another and posts again must neither deadlock nor
  // be called for the nested post after removing itself.
  static PageContext* self = nullptr;
  self = &a_;
  auto reentrant = [](void* context, const char* name, const char* body) {
    g_page.add(std::string("re|") + name + "|" + body);
    if (std::string(body) == "first") {
      cc::remove_listeners(cc::owner_of(context));
      cc::add_js_listener(name, self + 1, PageListener);  // &b_
      cc::post_msg(name, "second");
      std::string reply;
      cc::call_service("nobody", body, reply);
    }
  };
  cc::add_js_listener("R", &a_, reentrant);
  cc::post_msg("R", "first");
  EXPECT_THAT(g_page.take(), ::testing::ElementsAre("re|R|first", "b|R|second"));
}

// Calls into the centre when destroyed, as a component captured by its own handler would.
struct CallsBackWhenDestroyed {
  ~CallsBackWhenDestroyed() { cc::remove_services(12345); }
};

TEST_F(CommCenter, HandlersDestroyedByTheCentreMayCallBackIntoIt) {
  auto token = std::make_shared<CallsBackWhenDestroyed>();
  cc::add_msg_listener(
      "D", [token](base::msg_ptr) {}, 7);
  cc::register_service(
      "D", [token](const char*, std::string&) {}, 7);
  token.reset();
  cc::register_service(
      "D", [](const char*, std::string&) {}, 8);  // the old handler goes
  cc::remove_listeners(7);                        // and the listener
  SUCCEED();                                      // reaching here means no deadlock
}

TEST_F(CommCenter, TimeSlicedPageDeliveryMovesToTheMainThreadAfter200Ms) {
  plat::ScopedFakeClock clock;
  std::vector<std::string> order;
  // Two in-process listeners that together take more than 200 ms.
  cc::add_msg_listener(
      "Slow",
      [&](base::msg_ptr) {
        order.push_back("cpp1");
        clock.AdvanceMs(30);
      },
      1);
  cc::add_msg_listener(
      "Slow",
      [&](base::msg_ptr) {
        order.push_back("cpp2");
        clock.AdvanceMs(180);
      },
      1);
  cc::add_js_listener("Slow", &a_, PageListener);
  cc::add_js_listener("Slow", &b_, PageListener);

  auto msg = LevelUp(3, 2);
  msg->post_ = true;
  cc::post_msg("Slow", msg);  // posted under a name other than the record's own
  EXPECT_THAT(order, ::testing::ElementsAre("cpp1", "cpp2"));
  EXPECT_TRUE(g_page.take().empty());  // no page callback on the posting thread

  Async_task_mgr::ProcessMainThreadTasks();
  const std::string body = "{\"current_level\":3,\"last_level\":2}\n";
  EXPECT_THAT(g_page.take(), ::testing::ElementsAre("a|Slow|" + body, "b|Slow|" + body));
  Async_task_mgr::ProcessMainThreadTasks();
  EXPECT_EQ(order.size(), 2u);  // nobody twice
  EXPECT_TRUE(g_page.take().empty());
}

TEST_F(CommCenter, APageThatStopsListeningIsNotCalledByAPendingSlice) {
  plat::ScopedFakeClock clock;
  cc::add_msg_listener(
      "Left", [&](base::msg_ptr) { clock.AdvanceMs(250); }, 1);
  cc::add_js_listener("Left", &a_, PageListener);
  cc::add_js_listener("Left", &b_, PageListener);
  auto msg = LevelUp(1, 0);
  msg->post_ = true;
  cc::post_msg("Left", msg);
  EXPECT_TRUE(g_page.take().empty());
  cc::remove_listeners(cc::owner_of(&a_));  // the page frees context a
  Async_task_mgr::ProcessMainThreadTasks();
  EXPECT_THAT(g_page.take(), ::testing::ElementsAre("b|Left|{\"current_level\":1,\"last_level\":0}\n"));
}

TEST_F(CommCenter, TimeSlicedListenerTaking50MsEndsTheTurn) {
  plat::ScopedFakeClock clock;
  std::vector<std::string> order;
  cc::add_msg_listener(
      "Turn",
      [&](base::msg_ptr) {
        order.push_back("c1");
        clock.AdvanceMs(60);
      },
      1);
  cc::add_msg_listener(
      "Turn",
      [&](base::msg_ptr) {
        order.push_back("c2");
        clock.AdvanceMs(70);
      },
      1);
  cc::add_msg_listener(
      "Turn", [&](base::msg_ptr) { order.push_back("c3"); }, 1);
  cc::add_js_listener("Turn", &a_, PageListener);
  auto msg = LevelUp(1, 0);
  msg->post_ = true;
  cc::post_msg("Turn", msg);
  EXPECT_THAT(order, ::testing::ElementsAre("c1"));
  EXPECT_EQ(g_page.take().size(), 1u);  // 60 ms so far: the page is served at once
  Async_task_mgr::ProcessMainThreadTasks();
  EXPECT_THAT(order, ::testing::ElementsAre("c1", "c2"));
  Async_task_mgr::ProcessMainThreadTasks();
  EXPECT_THAT(order, ::testing::ElementsAre("c1", "c2", "c3"));
  Async_task_mgr::ProcessMainThreadTasks();
  EXPECT_EQ(order.size(), 3u);
  EXPECT_TRUE(g_page.take().empty());
}

TEST_F(CommCenter, FastTimeSlicedDeliveryRunsAtOnce) {
  cc::add_js_listener("Fast", &a_, PageListener);
  auto msg = std::make_shared<Srv_QelHelper_ClosePanel>();
  msg->post_ = true;
  cc::post_msg("Fast", msg);
  EXPECT_THAT(g_page.take(), ::testing::ElementsAre("a|Fast|null\n"));
}

TEST_F(CommCenter, ADeliveredSliceRecordDoesNotSwallowALaterMessageOfTheSameNumber) {
  cc::add_js_listener("Wrap", &a_, PageListener);
  for (int round = 0; round < 2; ++round) {
    auto msg = LevelUp(static_cast<uint32_t>(round), 0);
    msg->post_ = true;
    msg->seq_num_ = 42;  // the same number comes round again
    cc::post_msg("Wrap", msg);
    Async_task_mgr::ProcessMainThreadTasks();
  }
  EXPECT_EQ(g_page.take().size(), 2u);

  // The same for in-process listeners.
  int calls = 0;
  cc::add_msg_listener(
      "WrapCpp", [&](base::msg_ptr) { ++calls; }, 1);
  for (int round = 0; round < 2; ++round) {
    auto msg = LevelUp(1, 0);
    msg->post_ = true;
    msg->seq_num_ = 43;
    cc::post_msg("WrapCpp", msg);
  }
  EXPECT_EQ(calls, 2);
}

TEST_F(CommCenter, KeyedDeliveryIsOneShot) {
  int handled = 0;
  cc::add_keyed_msg_listener(
      5, [&](base::msg_ptr) { ++handled; }, 1);
  static std::vector<std::string> keyed;
  keyed.clear();
  auto cb = [](void*, const char* body, const char* text) { keyed.push_back(std::string(text) + "|" + body); };
  cc::add_keyed_js_listener(5, &a_, cb, "t");
  cc::add_keyed_js_listener(5, &a_, cb, "dup");  // same context and callback: ignored
  cc::add_keyed_js_listener(5, &b_, cb, nullptr);
  cc::post_keyed_msg(5, LevelUp(2, 1));
  cc::post_keyed_msg(5, LevelUp(3, 2));
  EXPECT_EQ(handled, 1);
  const std::string body = "{\"current_level\":2,\"last_level\":1}\n";
  EXPECT_THAT(keyed, ::testing::ElementsAre("t|" + body, "|" + body));
}

TEST_F(CommCenter, BroadcastObserverSeesEveryPost) {
  static std::vector<std::string> seen;
  seen.clear();
  cc::set_broadcast_observer(&a_, [](void* ctx, const char* name) {
    seen.push_back(std::string(static_cast<PageContext*>(ctx)->tag) + name);
  });
  cc::post_msg("T1", "x");
  cc::post_msg("T2", LevelUp(1, 0));
  EXPECT_THAT(seen, ::testing::ElementsAre("aT1", "aT2"));
}

std::thread::id g_listener_thread;
void ThreadRecordingListener(void*, const char*, const char*) { g_listener_thread = std::this_thread::get_id(); }

TEST_F(CommCenter, ListenersRunOnThePostingThread) {
  // The page listens from its own thread; the frame thread posts; the callback runs there.
  std::thread page([this] { cc::add_js_listener("Cross", &a_, ThreadRecordingListener); });
  page.join();
  std::thread::id poster;
  std::thread frame([&] {
    poster = std::this_thread::get_id();
    cc::post_msg("Cross", LevelUp(2, 1));
  });
  frame.join();
  EXPECT_EQ(g_listener_thread, poster);
}

TEST_F(CommCenter, ConcurrentPagesPostsAndServicesDoNotRace) {
  std::atomic<int> service_calls{0};
  cc::register_service(
      "Busy",
      [&](const char*, std::string& reply) {
        ++service_calls;
        reply = "ok";
      },
      1);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  static PageContext contexts[4] = {{"p0"}, {"p1"}, {"p2"}, {"p3"}};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &stop] {
      // a page that keeps listening and leaving
      while (!stop) {
        cc::add_js_listener("Msg_QelHelper_NotifyLevelUp", &contexts[t], PageListener);
        cc::add_js_listener("Other", &contexts[t], PageListener);
        cc::remove_listeners(cc::owner_of(&contexts[t]));
      }
    });
  }
  threads.emplace_back([&stop] {
    while (!stop) cc::post_msg("Msg_QelHelper_NotifyLevelUp", LevelUp(9, 8));
  });
  threads.emplace_back([&stop] {
    for (std::string reply; !stop; reply.clear()) cc::call_service("Busy", "{}", reply);
  });
  threads.emplace_back([&stop] {
    for (int i = 0; !stop; ++i) {
      auto owner = static_cast<cc::owner_id>(100 + i % 7);
      cc::register_service(("S" + std::to_string(i % 5)).c_str(), [](const char*, std::string&) {}, owner);
      cc::remove_services(owner);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  for (auto& th : threads) th.join();
  EXPECT_GT(service_calls.load(), 0);
  for (const std::string& call : g_page.take()) {
    EXPECT_THAT(call, ::testing::EndsWith("|{\"current_level\":9,\"last_level\":8}\n"));
  }
}

// --- remote applications ---------------------------------------------------------------------

std::vector<std::string> g_sent;  // "<id>:<packet>"
void RemoteSender(int32_t id, const char* data, unsigned length) {
  g_sent.push_back(std::to_string(id) + ":" + std::string(data, length));
}

TEST_F(CommCenter, RemoteRegistrationRequestsGoOutOncePerNameInByteOrder) {
  g_sent.clear();
  cc::add_js_listener("b_name", &a_, PageListener);
  cc::add_js_listener("a_name", &a_, PageListener);
  cc::add_js_listener("a_name", &b_, PageListener);  // second listener: no new request
  EXPECT_TRUE(g_sent.empty());
  cc::register_remote_app(3, RemoteSender);
  EXPECT_THAT(g_sent, ::testing::ElementsAre("3:{\"cmd\":\"a_name\",\"data\":\"\",\"type\":1}\n",
                                             "3:{\"cmd\":\"b_name\",\"data\":\"\",\"type\":1}\n"));
  g_sent.clear();
  cc::add_js_listener("c_name", &a_, PageListener);
  cc::add_js_listener("c_name", &b_, PageListener);
  EXPECT_THAT(g_sent, ::testing::ElementsAre("3:{\"cmd\":\"c_name\",\"data\":\"\",\"type\":1}\n"));
}

TEST_F(CommCenter, RemoteBroadcastsTravelBothWays) {
  g_sent.clear();
  cc::register_remote_app(1, RemoteSender);
  cc::register_remote_app(2, nullptr);  // no sender: skipped
  const std::string subscribe = R"({"type":1,"cmd":"Msg_QelHelper_NotifyLevelUp","data":""})";
  cc::process_remote_pack(1, subscribe.data(), static_cast<unsigned>(subscribe.size()));
  cc::process_remote_pack(2, subscribe.data(), static_cast<unsigned>(subscribe.size()));

  base::control_base sender;
  sender.broadcast_msg(LevelUp(5, 4));
  EXPECT_THAT(g_sent,
              ::testing::ElementsAre("1:{\"cmd\":\"Msg_QelHelper_NotifyLevelUp\",\"data\":\"{\\\"current_level\\\":5,"
                                     "\\\"last_level\\\":4}\\n\",\"type\":3}\n"));

  // A broadcast from an application reaches the page's listeners as sent, and goes to no
  // application. The packet is read to its length: no NUL follows it.
  g_sent.clear();
  cc::add_js_listener("Msg_QelHelper_NotifyLevelUp", &a_, PageListener);
  g_sent.clear();
  const std::string packet = R"({"type":3,"cmd":"Msg_QelHelper_NotifyLevelUp","data":"raw body"})";
  std::vector<char> unterminated(packet.begin(), packet.end());
  cc::process_remote_pack(1, unterminated.data(), static_cast<unsigned>(unterminated.size()));
  EXPECT_THAT(g_page.take(), ::testing::ElementsAre("a|Msg_QelHelper_NotifyLevelUp|raw body"));
  EXPECT_TRUE(g_sent.empty());

  // Bytes past the length are not part of the packet.
  const std::string longer = packet + "garbage";
  cc::process_remote_pack(1, longer.data(), static_cast<unsigned>(packet.size()));
  EXPECT_EQ(g_page.take().size(), 1u);
  cc::process_remote_pack(1, longer.data(), static_cast<unsigned>(packet.size() - 1));  // cut: no parse
  EXPECT_TRUE(g_page.take().empty());
}

TEST_F(CommCenter, MalformedRemotePacketsDoNothing) {
  cc::add_js_listener("X", &a_, PageListener);
  const char* packets[] = {"",
                           "null",
                           "[3]",
                           "{\"type\":\"3x\",\"cmd\":\"X\",\"data\":\"d\"}",
                           "{\"type\":4,\"cmd\":\"X\"}",
                           "{\"type\":2,\"cmd\":\"X\"}",
                           "{\"type\":3",
                           "{\"type\":3,\"cmd\":\"X\",\"data\":5}"};
  for (const char* p : packets) cc::process_remote_pack(1, p, static_cast<unsigned>(std::strlen(p)));
  cc::process_remote_pack(1, nullptr, 10);
  // "3x" reads as 3 (atoi rules), and data 5 reads as the text "5": both are delivered.
  EXPECT_THAT(g_page.take(), ::testing::ElementsAre("a|X|d", "a|X|5"));
}

}  // namespace
