// The debugger output on Windows: OutputDebugStringW, one message per line.
#include <windows.h>

#include <string>

#include "platform/system_parts.h"
#include "platform/text_encoding.h"

namespace plat {

void system_parts::WriteDebugLine(std::string_view line) {
  const std::u16string wide = Utf8ToUtf16(line);
  OutputDebugStringW(reinterpret_cast<const wchar_t*>(wide.c_str()));
}

}  // namespace plat
