#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "panel_address.h"
#include "platform/text_encoding.h"
#include "platform/windows_path.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

class PanelAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "plugin");
    module_ = plat::Utf8ToUtf16(plat::FilePathToUtf8(dir_ / "plugin" / "qel_helper.so"));
  }
  qel_test::TempFolder temp_{"qel_panel"};
  const fs::path dir_ = temp_.path();
  std::u16string module_;
};

TEST_F(PanelAddressTest, WebModeChoosesTheServer) {
  const qel_test::ScopedEnv drive_root("QEL_DRIVE_ROOT", dir_.string());
  const std::u16string release = qel::GuidePageAddress(0);
  EXPECT_EQ(qel::ReadWebMode(), 0);  // no marker file
  struct {
    const char* file;
    int32_t mode;
  } cases[] = {{"[Merrow]\nWebMode=1\n", 1},
               {"[merrow]\nwebmode = 2\n", 2},
               {"[Merrow]\nWebMode=3\n", 3},
               {"[Other]\nWebMode=1\n", 0}};
  for (const auto& c : cases) {
    std::ofstream(dir_ / "lmdebug.txt") << c.file;
    EXPECT_EQ(qel::ReadWebMode(), c.mode) << c.file;
  }
  EXPECT_NE(std::u16string(qel::GuidePageAddress(1)), release);
  EXPECT_NE(std::u16string(qel::GuidePageAddress(2)), release);
  EXPECT_NE(std::u16string(qel::GuidePageAddress(1)), std::u16string(qel::GuidePageAddress(2)));
  EXPECT_EQ(std::u16string(qel::GuidePageAddress(3)), release);
  EXPECT_EQ(std::u16string(qel::GuidePageAddress(-1)), release);
  for (int mode : {0, 1, 2}) {
    const std::string url = plat::Utf16ToUtf8(qel::GuidePageAddress(mode));
    EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    EXPECT_TRUE(url.ends_with("/helper/zub/vorn-qel-helper-v5.html#/ingame-qel/lineup")) << url;
  }
}

TEST_F(PanelAddressTest, LineupIdFromTheFileAboveThePluginFolder) {
  EXPECT_EQ(qel::ReadLineupId(module_), 0);  // no file
  const std::pair<const char*, int32_t> cases[] = {{"12", 12}, {" 12\n", 12}, {"-5", -5},        {"12abc", 12},
                                                   {"abc", 0}, {"", 0},       {"99999999999", 0}};
  for (auto [text, id] : cases) {
    std::ofstream(dir_ / "qel_lineup.txt") << text;
    EXPECT_EQ(qel::ReadLineupId(module_), id) << text;
  }
  EXPECT_EQ(qel::ReadLineupId(u""), 0);
}

// Players' profile folders often have Chinese names: the plugin's folder and
// the drive root of the marker file both lie below one here.
TEST_F(PanelAddressTest, LineupFileAndWebModeMarkerInAFolderWithChineseCharacters) {
  const fs::path folder = dir_ / fs::path(u8"qel_\u5f20\u4e09");
  fs::create_directories(folder / "plugin");
  const std::u16string module = plat::Utf8ToUtf16(plat::FilePathToUtf8(folder / "plugin" / "qel_helper.so"));
  std::ofstream(folder / "qel_lineup.txt") << "27";
  EXPECT_EQ(qel::ReadLineupId(module), 27);
  // The same name in the Windows form the host gives.
  std::u16string windows_form = module;
  for (char16_t& c : windows_form) c = c == u'/' ? u'\\' : c;
  EXPECT_EQ(qel::ReadLineupId(windows_form), 27);

  const qel_test::ScopedEnv drive_root("QEL_DRIVE_ROOT", plat::FilePathToUtf8(folder));
  std::ofstream(folder / "lmdebug.txt") << "[Merrow]\nWebMode=2\n";
  EXPECT_EQ(qel::ReadWebMode(), 2);
}

TEST(PanelAddressFormTest, QueryFollowsTheFragment) {
  EXPECT_EQ(plat::Utf16ToUtf8(qel::PanelAddress(u"https://h/p#/f", 1090, 0)),
            "https://h/p#/f?game_mode=1090&set_lineup_id=0");
  EXPECT_EQ(plat::Utf16ToUtf8(qel::PanelAddress(u"x", -1, 12)), "x?game_mode=-1&set_lineup_id=12");
}

}  // namespace
