// GBK through the system's code page 936. Strict: invalid or cut-off bytes
// fail the conversion to UTF-16 (MB_ERR_INVALID_CHARS), and a character
// without a GBK form fails the conversion to GBK instead of becoming '?' or a
// look-alike (WC_NO_BEST_FIT_CHARS and the used-default flag).
#include <windows.h>

#include "platform/text_encoding_gbk.h"

#include <climits>

namespace plat {
namespace {
constexpr UINT kGbkCodePage = 936;
}  // namespace

bool GbkToUtf16(std::string_view gbk_text, std::u16string* out) {
  out->clear();
  if (gbk_text.empty()) return true;
  if (gbk_text.size() > INT_MAX) return false;
  const int in_size = static_cast<int>(gbk_text.size());
  const int needed = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk_text.data(), in_size, nullptr, 0);
  if (needed <= 0) return false;
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  if (MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk_text.data(), in_size, wide.data(), needed) !=
      needed) {
    return false;
  }
  out->assign(wide.begin(), wide.end());
  return true;
}

bool Utf16ToGbk(std::u16string_view text, std::string* out) {
  out->clear();
  if (text.empty()) return true;
  if (text.size() > INT_MAX / 2) return false;
  const std::wstring wide(text.begin(), text.end());
  const int in_size = static_cast<int>(wide.size());
  BOOL used_default = FALSE;
  const int needed =
      WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), in_size, nullptr, 0, nullptr, &used_default);
  if (needed <= 0 || used_default) return false;
  std::string bytes(static_cast<size_t>(needed), '\0');
  used_default = FALSE;
  if (WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), in_size, bytes.data(), needed, nullptr,
                          &used_default) != needed ||
      used_default) {
    return false;
  }
  *out = std::move(bytes);
  return true;
}

}  // namespace plat
