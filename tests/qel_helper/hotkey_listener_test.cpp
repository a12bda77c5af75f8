#include "hotkey_listener.h"

#include <gtest/gtest.h>

#include "core/host.h"

namespace {

class Listener final : public KEYBOARD_EVENT {
 public:
  Listener(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void OnBackQuoteKeyDown() override { log_->push_back(name_ + " backquote"); }
  void OnF2KeyDown() override { log_->push_back(name_ + " f2"); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

class HotKeyTest : public ::testing::Test {
 protected:
  HotKeyTest() : ui_(&recorder_), hot_keys_(&recorder_), proxy_(&ui_, &hot_keys_, &recorder_) {}
  qel_host::CallRecorder recorder_;
  qel_host::UiSystem ui_;
  qel_host::HotKeyService hot_keys_;
  qel_host::HostProxy proxy_;
  std::vector<std::string> log_;
};

TEST_F(HotKeyTest, RegistersFourKeysInOrder) {
  keyboard_listener listener;
  ASSERT_TRUE(listener.init(&proxy_));
  EXPECT_EQ(recorder_.calls(), (std::vector<std::string>{
                                   "proxy.GetService 3",
                                   "hotkey.AddPress 0x71 1 0 -> 1",
                                   "hotkey.AddRelease 0x71 1 0 -> 2",
                                   "hotkey.AddPress 0xC0 1 0 -> 3",
                                   "hotkey.AddRelease 0xC0 1 0 -> 4",
                               }));
}

TEST_F(HotKeyTest, OneCallPerPressToEveryListenerInOrder) {
  keyboard_listener listener;
  listener.init(&proxy_);
  listener.add_listener(std::make_shared<Listener>(&log_, "first"));
  listener.add_listener(std::make_shared<Listener>(&log_, "second"));
  hot_keys_.Press(kKeyF2);
  hot_keys_.Press(kKeyF2);  // held and repeating
  hot_keys_.Press(kKeyF2);
  hot_keys_.Release(kKeyF2);
  hot_keys_.Press(kKeyF2);
  hot_keys_.Release(kKeyBackQuote);  // a release without a press only clears the flag
  hot_keys_.Press(kKeyBackQuote);
  hot_keys_.Press(kKeyBackQuote);
  listener.OnHotKey(777);  // unknown id
  EXPECT_EQ(log_, (std::vector<std::string>{"first f2", "second f2", "first f2", "second f2", "first backquote",
                                            "second backquote"}));
  listener.clear_listeners();
  hot_keys_.Release(kKeyF2);
  hot_keys_.Press(kKeyF2);
  EXPECT_EQ(log_.size(), 6u);
}

TEST_F(HotKeyTest, WithoutProxyOrService) {
  keyboard_listener no_proxy;
  EXPECT_FALSE(no_proxy.init(nullptr));
  proxy_.set_hot_keys_present(false);
  keyboard_listener no_service;
  EXPECT_TRUE(no_service.init(&proxy_));
  EXPECT_EQ(no_service.f2_press_id(), 0u);
  EXPECT_EQ(hot_keys_.registration_count(), 0u);
  // With all ids 0, id 0 matches the back-quote press first, as the order of tests says.
  no_service.add_listener(std::make_shared<Listener>(&log_, "l"));
  no_service.OnHotKey(0);
  EXPECT_EQ(log_, std::vector<std::string>{"l backquote"});
}

}  // namespace
