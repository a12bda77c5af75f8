// Reading of profile (INI) files with the rules of the Windows profile
// functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// Reads key in [section] of the INI file at path (Windows or native form).
// Section and key match case-insensitively; blanks around names and values
// are ignored; lines starting with ';' are comments. The first matching
// section and key win. A missing file, section or key gives default_value. A
// value is read as its leading decimal digits (an optional '-' first); a
// value with no leading digits gives 0. Only the first 1 MiB of the file is
// read.
int32_t ReadProfileInt(std::u16string_view section, std::u16string_view key, int32_t default_value,
                       std::u16string_view path);

// As ReadProfileInt, giving the value text (UTF-8, without surrounding
// blanks or one pair of enclosing quotes); default_value when missing.
std::string ReadProfileString(std::u16string_view section, std::u16string_view key, std::string_view default_value,
                              std::u16string_view path);

}  // namespace plat
