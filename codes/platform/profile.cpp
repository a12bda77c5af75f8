#include "platform/profile.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "platform/text_encoding.h"
#include "platform/windows_path.h"

namespace plat {
namespace {

constexpr size_t kMaxProfileBytes = 1 << 20;

std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<std::string> FindValue(std::u16string_view section, std::u16string_view key, std::u16string_view path) {
  std::ifstream in(NativeFilePath(path), std::ios::binary);
  if (!in) return std::nullopt;
  // Profile files are small; only the first kMaxProfileBytes are read, so a
  // huge file cannot make the reader allocate without bound.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0) return std::nullopt;
  std::string content(std::min(static_cast<size_t>(size), kMaxProfileBytes), '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<size_t>(in.gcount()));
  const std::string want_section = Utf16ToUtf8(section);
  const std::string want_key = Utf16ToUtf8(key);
  bool in_section = false;
  bool first = true;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t eol = content.find('\n', pos);
    if (eol == std::string::npos) eol = content.size();
    std::string_view view(content.data() + pos, eol - pos);
    pos = eol + 1;
    if (first && view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    first = false;
    view = Trim(view);
    if (view.empty() || view[0] == ';') continue;
    if (view[0] == '[') {
      size_t close = view.find(']');
      if (close == std::string_view::npos) continue;
      in_section = EqualNoCase(Trim(view.substr(1, close - 1)), want_section);
      continue;
    }
    if (!in_section) continue;
    size_t eq = view.find('=');
    if (eq == std::string_view::npos) continue;
    if (!EqualNoCase(Trim(view.substr(0, eq)), want_key)) continue;
    std::string_view value = Trim(view.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

int32_t ReadProfileInt(std::u16string_view section, std::u16string_view key, int32_t default_value,
                       std::u16string_view path) {
  std::optional<std::string> value = FindValue(section, key, path);
  if (!value) return default_value;
  std::string_view v(*value);
  bool negative = false;
  if (!v.empty() && v[0] == '-') {
    negative = true;
    v.remove_prefix(1);
  }
  uint32_t result = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    result = result * 10 + static_cast<uint32_t>(c - '0');
  }
  if (negative) result = 0u - result;
  return static_cast<int32_t>(result);
}

std::string ReadProfileString(std::u16string_view section, std::u16string_view key, std::string_view default_value,
                              std::u16string_view path) {
  std::optional<std::string> value = FindValue(section, key, path);
  return value ? *value : std::string(default_value);
}

}  // namespace plat
