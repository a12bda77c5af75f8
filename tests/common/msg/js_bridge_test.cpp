// The bridge as the host's browser control uses it: open the mapping by name, read the six
// entries, call them, free the replies.
#include "msg/js_bridge.h"
#include "msg/control_base.h"
#include "msg_records.h"
#include "platform/named_mapping.h"
#include "platform/process_info.h"
#include "task/task_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cc = base::comm_center;

namespace {

std::vector<std::string> g_heard;
void Heard(void* context, const char* name, const char* body) {
  g_heard.push_back(std::string(static_cast<const char*>(context)) + "|" + name + "|" + body);
}
void HeardToo(void* context, const char* name, const char* body) {
  g_heard.push_back(std::string("too:") + static_cast<const char*>(context) + "|" + name + "|" + body);
}

// The page side: finds the table the way the browser control would, from its own pid.
class PageSide {
 public:
  PageSide() { Open(); }
  void Open() {
    ok_ = false;
    // A view of its own on the system's named object (shared memory on POSIX, a page-file
    // section on Windows), closed again once the table is copied.
    plat::NamedMapping view;
    if (view.OpenExisting("comm_center" + std::to_string(plat::CurrentProcessId()), sizeof api_) != 0) return;
    std::memcpy(&api_, view.view(), sizeof api_);
    ok_ = true;
  }
  bool ok() const { return ok_; }
  const base::comm_center_js_api& api() const { return api_; }

  // Entry 0 then entry 3, as the page does.
  std::string Call(const char* name, const char* body) {
    char* out = reinterpret_cast<char*>(1);
    api_.call_service(name, body, &out);
    if (out == nullptr) return "<null>";
    std::string reply = out;
    api_.free_string(out);
    return reply;
  }

 private:
  base::comm_center_js_api api_{};
  bool ok_ = false;
};

class Helper : public base::control_base {
 public:
  void Init() {
    add_request_handler("Srv_QelHelper_SetTeamPlanner", [](const char* body, std::string& reply) {
      auto request = base::ParseRequest<Srv_QelHelper_SetTeamPlanner>(body);
      if (request->champs.empty()) request->retCode = static_cast<uint32_t>(-1);
      reply = request->ToJson();
    });
    add_request_handler("Srv_QelHelper_ClosePanel", [](const char* body, std::string& reply) {
      reply = base::ParseRequest<Srv_QelHelper_ClosePanel>(body)->ToJson();
    });
    add_request_handler("Throws", [](const char*, std::string& reply) {
      reply = "partial";
      throw std::runtime_error("handler failed");
    });
    add_request_handler("ThrowsInt", [](const char*, std::string&) { throw 7; });
  }
};

class JsBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    cc::reset_for_tests();
    g_heard.clear();
    ASSERT_TRUE(base::publish_js_api());
    page_.Open();  // the page finds the table only once it is published
    helper_.Init();
  }
  void TearDown() override { cc::reset_for_tests(); }
  Helper helper_;
  PageSide page_;
  char ctx_a_[2] = "a";
  char ctx_b_[2] = "b";
};

TEST_F(JsBridge, MappingHoldsTheSixEntriesInOrder) {
  ASSERT_TRUE(page_.ok());
  EXPECT_EQ(base::js_api_mapping_name(4711), "comm_center4711");
  const auto& api = page_.api();
  EXPECT_EQ(api.call_service, &js_call_service);
  EXPECT_EQ(api.add_listener, &js_add_listener);
  EXPECT_EQ(api.remove_listeners, &js_remove_listeners);
  EXPECT_EQ(api.free_string, &js_free_string);
  EXPECT_EQ(api.send_broadcast, &js_send_broadcast);
  EXPECT_EQ(api.call_service_async, &asyn_call_service);

  plat::NamedMapping mine;
  ASSERT_EQ(mine.OpenExisting(base::js_api_mapping_name(plat::CurrentProcessId())), 0u);
  // Six pointers: 48 bytes here, 24 in the 32-bit DLL, where the system rounds the whole
  // section up to a page.
#ifdef _WIN32
  EXPECT_GE(mine.size(), 6 * sizeof(void*));
  EXPECT_LE(mine.size(), 4096u);
#else
  EXPECT_EQ(mine.size(), 6 * sizeof(void*));
#endif
  // Publishing again writes into the same mapping.
  EXPECT_TRUE(base::publish_js_api());
}

TEST_F(JsBridge, CallServiceReplies) {
  ASSERT_TRUE(page_.ok());
  EXPECT_EQ(page_.Call("Srv_QelHelper_SetTeamPlanner", R"({"champs":["A","B"],"team_name":"T","seq_num_":3})"),
            "{\"champs\":[\"A\",\"B\"],\"retCode\":0,\"team_name\":\"T\"}\n");
  EXPECT_EQ(page_.Call("Srv_QelHelper_SetTeamPlanner", "{}"), "{\"champs\":null,\"retCode\":-1,\"team_name\":\"\"}\n");
  EXPECT_EQ(page_.Call("Srv_QelHelper_ClosePanel", "{}"), "null\n");
  EXPECT_EQ(page_.Call("Nobody", "{}"), "");
}

TEST_F(JsBridge, HostileBodiesAndPointersNeverCrash) {
  ASSERT_TRUE(page_.ok());
  const std::string deep(200000, '[');
  const char* bodies[] = {nullptr,
                          "",
                          "[1,2]",
                          "7",
                          "{\"champs\":",
                          "{\"champs\":{\"a\":1}}",
                          "{\"champs\":[[[]]],\"retCode\":1e400,\"team_name\":[]}",
                          "{\"seq_num_\":-99999999999999999999,\"retCode\":-1e308}",
                          "\xff\xfe\x00",
                          deep.c_str()};
  for (const char* body : bodies) {
    const std::string reply = page_.Call("Srv_QelHelper_SetTeamPlanner", body);
    EXPECT_THAT(reply, ::testing::StartsWith("{\"champs\":")) << (body ? body : "(null)");
  }
  // A throwing handler gives the empty reply; nothing crosses the entry.
  EXPECT_EQ(page_.Call("Throws", "{}"), "");
  EXPECT_EQ(page_.Call("ThrowsInt", "{}"), "");
  EXPECT_EQ(page_.Call(nullptr, "{}"), "");
  page_.api().call_service("Nobody", "{}", nullptr);  // refused
  page_.api().add_listener(nullptr, ctx_a_, Heard);
  page_.api().add_listener("N", ctx_a_, nullptr);
  page_.api().send_broadcast(nullptr, "x");
  page_.api().free_string(nullptr);
  page_.api().send_broadcast("N", nullptr);
  EXPECT_TRUE(g_heard.empty());
}

TEST_F(JsBridge, ListenersAndBroadcasts) {
  ASSERT_TRUE(page_.ok());
  const auto& api = page_.api();
  api.add_listener("Msg_QelHelper_NotifyLevelUp", ctx_a_, Heard);
  api.add_listener("Msg_QelHelper_NotifyLevelUp", ctx_a_, Heard);  // one callback per post
  api.add_listener("Page_Text", ctx_a_, Heard);
  api.add_listener("Page_Text", ctx_b_, HeardToo);

  auto up = std::make_shared<Msg_QelHelper_NotifyLevelUp>();
  up->current_level = 5;
  up->last_level = 4;
  helper_.broadcast_msg(up);
  // The sender's own listener hears its broadcast before the entry returns.
  api.send_broadcast("Page_Text", "{\"x\":1}");
  EXPECT_THAT(g_heard, ::testing::ElementsAre("a|Msg_QelHelper_NotifyLevelUp|{\"current_level\":5,\"last_level\":4}\n",
                                              "a|Page_Text|{\"x\":1}", "too:b|Page_Text|{\"x\":1}"));
  g_heard.clear();
  char never[2] = "n";
  api.remove_listeners(never);  // changes nothing
  api.remove_listeners(ctx_a_);
  api.send_broadcast("Page_Text", "again");
  helper_.broadcast_msg(up);
  EXPECT_THAT(g_heard, ::testing::ElementsAre("too:b|Page_Text|again"));
}

struct AsyncReply {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> replies;
};

void OnReply(void* context, const char* reply, const char* extra) {
  auto* r = static_cast<AsyncReply*>(context);
  std::lock_guard lock(r->mutex);
  r->replies.push_back(std::string(reply) + "|" + extra);
  r->cv.notify_all();
}

TEST_F(JsBridge, AsynchronousCallRepliesOnAWorker) {
  ASSERT_TRUE(page_.ok());
  AsyncReply r;
  std::string body = "{\"champs\":[\"Z\"]}";
  std::string extra = "cookie-1";
  page_.api().call_service_async("Srv_QelHelper_SetTeamPlanner", body.c_str(), &r, OnReply, extra.c_str());
  body.assign("overwritten");  // the entry copied its texts
  extra.assign("overwritten");
  page_.api().call_service_async("Throws", "{}", &r, OnReply, "cookie-2");
  page_.api().call_service_async("Nobody", "{}", &r, OnReply, "cookie-3");
  // Null arguments: nothing queued, no callback.
  page_.api().call_service_async("Nobody", "{}", &r, nullptr, "x");
  page_.api().call_service_async(nullptr, "{}", &r, OnReply, "x");
  page_.api().call_service_async("Nobody", nullptr, &r, OnReply, "x");
  page_.api().call_service_async("Nobody", "{}", nullptr, OnReply, "x");
  page_.api().call_service_async("Nobody", "{}", &r, OnReply, nullptr);

  std::unique_lock lock(r.mutex);
  ASSERT_TRUE(r.cv.wait_for(lock, std::chrono::seconds(10), [&] { return r.replies.size() >= 3; }));
  lock.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing more arrives
  lock.lock();
  EXPECT_THAT(r.replies,
              ::testing::UnorderedElementsAre("{\"champs\":[\"Z\"],\"retCode\":0,\"team_name\":\"\"}\n|cookie-1",
                                              "|cookie-2", "|cookie-3"));
}

TEST_F(JsBridge, WithdrawUnlinksTheMapping) {
  base::withdraw_js_api();
  PageSide late;
  EXPECT_FALSE(late.ok());
  ASSERT_TRUE(base::publish_js_api());
  PageSide again;
  EXPECT_TRUE(again.ok());
}

}  // namespace
