// The project's one JSON reader and writer. Values are jsoncpp's Json::Value; reading goes
// through jsoncpp's reader, writing through our own compact writer (jsoncpp's FastWriter
// escapes every non-ASCII byte as \uXXXX, while the page and the telemetry servers expect the
// UTF-8 bytes unchanged).
//
// Nothing here throws except std::bad_alloc from the writer.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace base::json {

// Parses `text` (exactly its bytes; embedded NULs are part of the text) into `out` with the
// reader's default rules: comments allowed and collected, any value as root, trailing text
// after the first value ignored, nesting limited to 1000 levels.
// Returns true on success. On failure returns false and leaves `out` null; it never throws,
// whatever the input (deep nesting, bad numbers, truncated escapes, invalid UTF-8).
bool Parse(std::string_view text, Json::Value& out) noexcept;

// Same for a NUL-terminated text; a null pointer is a failed parse.
bool Parse(const char* text, Json::Value& out) noexcept;

// The compact text of `value`, followed by one '\n':
//  - object members in ascending byte order of their keys (unsigned byte compare; a key that
//    is a prefix of another comes first), no blanks anywhere;
//  - strings in double quotes; '"' and '\' escaped, control bytes below 0x20 as \b \f \n \r \t
//    or \u00XX; every other byte (UTF-8 included, "】" stays E3 80 91) copied unchanged;
//  - integers in decimal, reals as jsoncpp prints them (17 significant digits), true, false,
//    null.
// A null value gives "null\n". An array or object that holds no element prints as [] or {};
// the field converters (json_convert.h) never create one: they leave an empty list's member
// null, so a record's empty list and a record without fields come out as null.
std::string Write(const Json::Value& value);

// Appends the same text as Write to `out`.
void AppendTo(std::string& out, const Json::Value& value);

}  // namespace base::json
