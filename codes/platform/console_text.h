#pragma once
// Console trace lines in the GBK code page (the console of the system the plugin serves).

#include <string>
#include <string_view>

namespace plat {

// Writes `utf8_text` converted to GBK, then a line end, to standard output and flushes it.
// Characters that GBK cannot hold are written as '?'. Thread-safe (one line is written whole).
void WriteConsoleLineGbk(std::string_view utf8_text);

// GBK text to UTF-8; bytes that do not decode become U+FFFD. For readers of the console.
std::string GbkToUtf8(std::string_view gbk_text);

}  // namespace plat
