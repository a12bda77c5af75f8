// Conversions between UTF-16 (the system's wide text) and UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Invalid sequences (lone surrogates, bad UTF-8 bytes) become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace plat
