// Strict conversions between UTF-16 (the system's wide text) and GBK, the
// multibyte code page of the system the plugin serves. Never touches the
// process's locale, so any number of threads may convert at once.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Converts the whole text. Returns false (and leaves *out empty) when a byte
// sequence is not GBK or is cut off at the end.
bool GbkToUtf16(std::string_view gbk_text, std::u16string* out);

// Converts the whole text. Returns false (and leaves *out empty) when a unit
// is a lone surrogate or a character has no GBK form.
bool Utf16ToGbk(std::u16string_view text, std::string* out);

}  // namespace plat
