#include "web_view.h"

#include <gtest/gtest.h>

#include "core/host.h"
#include "qos/qos.h"

namespace {

using ulbo_dvq::adapt_for_imports::qos::Qos;

class CountingView : public guide_browser_view {
 public:
  void on_move(int32_t x, int32_t y) override { moves.push_back({x, y}); }
  void on_size(int32_t w, int32_t h) override { sizes.push_back({w, h}); }
  std::vector<std::pair<int32_t, int32_t>> moves, sizes;
};

class WebViewTest : public ::testing::Test {
 protected:
  WebViewTest() : ui_(&recorder_), hot_keys_(&recorder_), proxy_(&ui_, &hot_keys_, &recorder_) {
    Qos::Instance().ClearForTesting();
  }

  // The kind-7 results reported so far, in order.
  std::vector<int32_t> LoadReports() {
    std::vector<int32_t> results;
    for (const auto& report : Qos::Instance().FailedReports()) {
      if (report.qos_id == 5039 && report.qos_kind == 7 && report.IntList.size() == 1) {
        results.push_back(report.IntList[0]);
      }
    }
    return results;
  }

  qel_host::CallRecorder recorder_;
  qel_host::UiSystem ui_;
  qel_host::HotKeyService hot_keys_;
  qel_host::HostProxy proxy_;
};

TEST_F(WebViewTest, LoadBuildsAHiddenBoundWindowWithItsBrowser) {
  CountingView view;
  ASSERT_TRUE(view.init(&proxy_));
  view.load_browser();
  qel_host::HostWindow* panel = ui_.FindWindow("panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->shown());
  EXPECT_EQ(panel->handler_count(), 1u);  // bound to the root
  EXPECT_EQ(ui_.sink_count(), 1u);
  EXPECT_EQ(LoadReports(), std::vector<int32_t>{0});

  view.sync_position();
  Vorn::Rect placed{};
  bool shown = true;
  ASSERT_TRUE(ui_.LastPlacement("panel", placed, shown));
  EXPECT_FALSE(shown);

  view.uninit();
  EXPECT_TRUE(panel->destroyed());
  // The window's road, as the host sees it.
  const std::vector<std::string> expected = {
      "proxy.GetService 0",
      "ui.CreateWindow qel_helper\\browser_view.wzl/FayloUILayout/UIObject?browser 57345",
      "ui.AddSink 0",
      "ui.GetEventSource 100",
      "window.AddHandler panel 100",
      "window.FindChild panel XandleWebBrowser_2 100",
      "window.Show panel 0 0",
      "ui.PlaceWindow panel 0 0,0,100,100 2",
      "window.Show panel 0 0",
      "proxy.GetService 0",
      "ui.RemoveSink",
      "window.RemoveHandler panel 100",
      "ui.DestroyWindow panel",
  };
  EXPECT_EQ(recorder_.calls(), expected);
  EXPECT_EQ(ui_.sink_count(), 0u);
  EXPECT_EQ(view.window(), nullptr);
  EXPECT_FALSE(view.SetUrl(u"https://late.example/"));  // the browser died with the window
}

TEST_F(WebViewTest, SetUrlNavigatesOnceAndBlankAlways) {
  CountingView view;
  view.init(&proxy_);
  EXPECT_FALSE(view.SetUrl(u"https://a.example/"));  // no browser yet
  view.load_browser();
  qel_host::HostBrowser* browser = ui_.FindWindow("panel")->browser();
  EXPECT_TRUE(view.SetUrl(u"https://a.example/"));
  EXPECT_TRUE(view.SetUrl(u"https://a.example/"));
  EXPECT_TRUE(view.SetUrl(u""));
  EXPECT_EQ(view.current_url(), u"about:blank");
  EXPECT_TRUE(view.SetUrl(u""));  // "" differs from "about:blank": navigates again
  browser->set_accept_navigation(false);
  EXPECT_FALSE(view.SetUrl(u"https://b.example/"));
  EXPECT_EQ(view.current_url(), u"about:blank");
  EXPECT_FALSE(view.SetUrl(u"https://b.example/"));  // tried again, since it was refused
  EXPECT_EQ(browser->navigations(), (std::vector<std::string>{"https://a.example/", "about:blank", "about:blank",
                                                              "https://b.example/", "https://b.example/"}));
}

TEST_F(WebViewTest, SecondLoadReusesTheWindow) {
  CountingView view;
  view.init(&proxy_);
  view.load_browser();
  ASSERT_TRUE(view.SetUrl(u"https://guide.example/#/?queue=1090"));
  view.load_browser();
  EXPECT_EQ(ui_.AllWindows().size(), 1u);
  // The browser that shows is the one that got the address.
  EXPECT_EQ(ui_.FindWindow("panel")->browser()->navigations().size(), 1u);
  EXPECT_EQ(LoadReports(), (std::vector<int32_t>{0, 0}));
}

TEST_F(WebViewTest, ANewWindowAfterUninitGetsTheAddressAgain) {
  CountingView view;
  view.init(&proxy_);
  view.load_browser();
  ASSERT_TRUE(view.SetUrl(u"https://guide.example/"));
  view.uninit();
  view.load_browser();
  ASSERT_TRUE(view.SetUrl(u"https://guide.example/"));
  EXPECT_EQ(ui_.FindWindow("panel")->browser()->navigations(), std::vector<std::string>{"https://guide.example/"});
}

TEST_F(WebViewTest, MoveTellsPositionAndSizeChangesApart) {
  CountingView view;
  view.init(&proxy_);
  view.load_browser();
  qel_host::HostWindow* panel = ui_.FindWindow("panel");
  const Vorn::Rect first{1215, 0, 1565, 700};
  view.move(&first);
  const Vorn::Rect inner = panel->browser()->rect();
  EXPECT_EQ(inner.right, 350);
  EXPECT_EQ(inner.bottom, 700);
  view.moves.clear();
  view.sizes.clear();
  const Vorn::Rect shifted{1000, 10, 1350, 710};
  view.move(&shifted);
  EXPECT_EQ(view.moves.size(), 1u);
  EXPECT_TRUE(view.sizes.empty());
  const Vorn::Rect grown{1000, 10, 1400, 800};
  view.move(&grown);
  EXPECT_EQ(view.moves.size(), 1u);
  EXPECT_EQ(view.sizes.size(), 1u);
  view.show(true);
  Vorn::Rect placed{};
  bool shown = false;
  ASSERT_TRUE(ui_.LastPlacement("panel", placed, shown));
  EXPECT_TRUE(shown);
  EXPECT_EQ(placed.right, 1400);
}

TEST_F(WebViewTest, FailuresReportTheirCodes) {
  guide_browser_view no_proxy;
  EXPECT_FALSE(no_proxy.init(nullptr));
  no_proxy.load_browser();
  no_proxy.show(true);  // logs, does nothing
  no_proxy.sync_position();
  no_proxy.uninit();

  guide_browser_view no_ui;
  proxy_.set_ui_system_present(false);
  no_ui.init(&proxy_);
  no_ui.load_browser();
  proxy_.set_ui_system_present(true);

  guide_browser_view no_window;
  ui_.set_fail_create(true);
  no_window.init(&proxy_);
  no_window.load_browser();
  const Vorn::Rect r{0, 0, 1, 1};
  no_window.move(&r);
  no_window.uninit();
  EXPECT_EQ(LoadReports(), (std::vector<int32_t>{-3, -1, -2}));
  for (const std::string& call : recorder_.calls()) EXPECT_EQ(call.find("ui.DestroyWindow"), std::string::npos);
}

}  // namespace
