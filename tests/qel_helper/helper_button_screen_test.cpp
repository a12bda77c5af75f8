// The helper button's window against the stand-in host's UI system: the companion's screen
// size places it, a size that is not positive changes nothing.
#include <gtest/gtest.h>

#include <array>

#include "core/host.h"
#include "helper_button.h"

namespace {

class HelperButtonScreenTest : public ::testing::Test {
 protected:
  HelperButtonScreenTest() : ui_(&recorder_), hot_keys_(&recorder_), proxy_(&ui_, &hot_keys_, &recorder_) {}

  std::array<int32_t, 4> ButtonRect() {
    qel_host::HostWindow* window = ui_.FindWindow("button");
    if (window == nullptr) return {};
    const Vorn::Rect r = window->rect();
    return {r.left, r.top, r.right, r.bottom};
  }

  qel_host::CallRecorder recorder_;
  qel_host::UiSystem ui_;
  qel_host::HotKeyService hot_keys_;
  qel_host::HostProxy proxy_;
};

TEST_F(HelperButtonScreenTest, SizesThatAreNotPositiveChangeNothing) {
  helper_btn btn;
  ASSERT_TRUE(btn.init(&proxy_));
  const std::array<int32_t, 4> full_hd{1248, 0, 1474, 45};
  const std::array<int32_t, 4> small{832, 0, 982, 30};
  EXPECT_EQ(ButtonRect(), full_hd);
  struct {
    int32_t w, h;
    std::array<int32_t, 4> expected;
  } cases[] = {
      {-1280, 720, full_hd}, {1280, -720, full_hd},         {0, 720, full_hd}, {-1, -1, full_hd},
      {1280, 720, small},    {-2147483647 - 1, 720, small}, {1280, 0, small},  {1280, -1, small},
  };
  for (const auto& c : cases) {
    btn.on_res_change(c.w, c.h);
    EXPECT_EQ(ButtonRect(), c.expected) << c.w << " x " << c.h;
  }
  btn.uninit();
}

}  // namespace
