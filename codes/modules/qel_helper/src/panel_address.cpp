#include "panel_address.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/profile.h"
#include "platform/text_encoding.h"
#include "platform/windows_path.h"

namespace qel {

namespace {

constexpr const char16_t* kGuidePages[] = {
    u"https://guide.vornplay.example/helper/zub/vorn-qel-helper-v5.html#/ingame-qel/lineup",
    u"https://qa-guide.vornplay.example/helper/zub/vorn-qel-helper-v5.html#/ingame-qel/lineup",
    u"https://test-guide.vornplay.example/helper/zub/vorn-qel-helper-v5.html#/ingame-qel/lineup",
};

// Enough for any 32-bit decimal with blanks before it; a longer file is read only this far.
constexpr size_t kLineupReadBytes = 64;

}  // namespace

const char16_t* GuidePageAddress(int32_t web_mode) {
  if (web_mode == 1) return kGuidePages[1];
  if (web_mode == 2) return kGuidePages[2];
  return kGuidePages[0];
}

int32_t ReadWebMode() { return plat::ReadProfileInt(u"Merrow", u"WebMode", 0, u"C:\\lmdebug.txt"); }

int32_t ReadLineupId(const std::u16string& module_path) {
  if (module_path.empty()) return 0;
  std::string folder = plat::NativePath(module_path);
  size_t slash = folder.find_last_of("/\\");  // a Windows name keeps its backslashes
  if (slash == std::string::npos) return 0;
  folder.resize(slash);
  std::ifstream in(plat::FilePathFromUtf8(folder + "/../qel_lineup.txt"), std::ios::binary);
  if (!in) return 0;
  char text[kLineupReadBytes + 1] = {};
  in.read(text, kLineupReadBytes);
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

std::u16string PanelAddress(const char16_t* base, int32_t queue_id, int32_t lineup_id) {
  std::u16string url = base;
  url += u"?game_mode=";
  url += plat::Utf8ToUtf16(std::to_string(queue_id));
  url += u"&set_lineup_id=";
  url += plat::Utf8ToUtf16(std::to_string(lineup_id));
  return url;
}

}  // namespace qel
