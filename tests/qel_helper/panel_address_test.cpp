#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "panel_address.h"
#include "platform/text_encoding.h"
#include "platform/windows_path.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The marker file at the drive root, for the object's life. On POSIX the drive root is
// $QEL_DRIVE_ROOT, set to `folder`; on Windows paths are native and the drive root is the
// system drive's own root, whose marker (if any) is set aside meanwhile and put back afterwards.
class DriveRootMarker {
 public:
#ifdef _WIN32
  explicit DriveRootMarker(const fs::path&) : path_(L"C:\\lmdebug.txt") {
    if (fs::exists(path_)) {
      before_ = qel_test::ReadWholeFile(path_);
      std::error_code ec;
      fs::remove(path_, ec);
    }
  }
  ~DriveRootMarker() {
    std::error_code ec;
    if (before_) {
      qel_test::WriteWholeFile(path_, *before_);
    } else {
      fs::remove(path_, ec);
    }
  }
#else
  explicit DriveRootMarker(const fs::path& folder)
      : drive_root_("QEL_DRIVE_ROOT", plat::FilePathToUtf8(folder)), path_(folder / "lmdebug.txt") {}
#endif
  DriveRootMarker(const DriveRootMarker&) = delete;
  DriveRootMarker& operator=(const DriveRootMarker&) = delete;

  // Whether the marker can be written here (a Windows drive root may be closed to the user).
  bool Write(const std::string& text) const {
    std::ofstream(path_) << text;
    return qel_test::ReadWholeFile(path_).size() >= text.size();
  }

 private:
#ifndef _WIN32
  const qel_test::ScopedEnv drive_root_;
#endif
  const fs::path path_;
#ifdef _WIN32
  std::optional<std::string> before_;
#endif
};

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
  const std::u16string release = qel::GuidePageAddress(0);
  const DriveRootMarker marker(dir_);
  EXPECT_EQ(qel::ReadWebMode(), 0);  // no marker file
  struct {
    const char* file;
    int32_t mode;
  } cases[] = {{"[Merrow]\nWebMode=1\n", 1},
               {"[merrow]\nwebmode = 2\n", 2},
               {"[Merrow]\nWebMode=3\n", 3},
               {"[Other]\nWebMode=1\n", 0}};
  for (const auto& c : cases) {
    if (!marker.Write(c.file)) GTEST_SKIP() << "the drive root takes no marker file here";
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

  const DriveRootMarker marker(folder);
  if (!marker.Write("[Merrow]\nWebMode=2\n")) GTEST_SKIP() << "the drive root takes no marker file here";
  EXPECT_EQ(qel::ReadWebMode(), 2);
}

TEST(PanelAddressFormTest, QueryFollowsTheFragment) {
  EXPECT_EQ(plat::Utf16ToUtf8(qel::PanelAddress(u"https://h/p#/f", 1090, 0)),
            "https://h/p#/f?game_mode=1090&set_lineup_id=0");
  EXPECT_EQ(plat::Utf16ToUtf8(qel::PanelAddress(u"x", -1, 12)), "x?game_mode=-1&set_lineup_id=12");
}

}  // namespace
