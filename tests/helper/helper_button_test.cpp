#include <gtest/gtest.h>

#include <array>

#include "helper_button.h"

namespace {

TEST(HelperButtonGeometryTest, ButtonAndPanelFollowTheScreen) {
  struct {
    uint32_t w, h;
    Vorn::Rect button, panel;
  } cases[] = {
      {1920, 1080, {1248, 0, 1474, 45}, {1215, 0, 1565, 700}},
      {2560, 1440, {1664, 0, 1965, 60}, {1620, 0, 2086, 933}},
      {1280, 720, {832, 0, 982, 30}, {810, 0, 1043, 466}},
  };
  for (const auto& c : cases) {
    Vorn::Rect b = helper_btn::ButtonRect(c.w, c.h);
    Vorn::Rect p = helper_panel::PanelRect(c.w, c.h);
    EXPECT_EQ((std::array{b.left, b.top, b.right, b.bottom}),
              (std::array{c.button.left, c.button.top, c.button.right, c.button.bottom}))
        << c.w;
    EXPECT_EQ((std::array{p.left, p.top, p.right, p.bottom}),
              (std::array{c.panel.left, c.panel.top, c.panel.right, c.panel.bottom}))
        << c.w;
  }
}

TEST(HelperButtonPlanTest, ArmyIndexCountsThresholdsNotAboveTheLevel) {
  const std::vector<int32_t> levels = {5, 7, 9};
  const std::pair<int32_t, int32_t> cases[] = {{-3, 0}, {0, 0}, {4, 0}, {5, 1}, {6, 1}, {7, 2}, {8, 2}, {10, 2}, {100, 2}};
  for (auto [level, index] : cases) EXPECT_EQ(helper_btn::ArmyIndex(level, levels), index) << level;
  EXPECT_EQ(helper_btn::ArmyIndex(3, {}), -1);
  EXPECT_EQ(helper_btn::ArmyIndex(3, {4}), 0);
  EXPECT_EQ(helper_btn::ArmyIndex(3, {1}), 0);
  // Thresholds out of order: the walk from the last one decides.
  EXPECT_EQ(helper_btn::ArmyIndex(6, {9, 5, 7}), 2);
}

}  // namespace
