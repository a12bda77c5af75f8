// Text of log records and log file names: the record time text, the record
// line, the console line, and the file-name rules.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "log/logger.h"

namespace base {

// The default time patterns of narrow formats (record lines, file head,
// shut-down line) and of wide formats.
inline constexpr std::string_view kNarrowTimePattern = "%Y-%m-%d %H:%M:%S.%f";
inline constexpr std::string_view kWideTimePattern = "%Y-%m-%d %H-%M-%S.%f";

// Appends the time text of t to out: the seconds in local time formatted with
// strftime's pattern, where each "%f" (not escaped as "%%f") is the fraction
// of the second, truncated: 3 digits, or N digits for "%fN" with N from 1 to
// 9 (the digit is consumed). An empty pattern means kNarrowTimePattern. A
// pattern whose output is empty (or would not fit 256 times the pattern's
// length) appends nothing.
void AppendLogTime(std::string& out, std::string_view pattern, const log_time& t);
std::string FormatLogTime(std::string_view pattern, const log_time& t);

// Appends the record line: "\n[" time "][" thread id "][" level name "]["
// file "(" line ")]" function "\t" message.
void AppendRecordLine(std::string& out, const log_record& record);
// Appends the console line: "\n[" time "][" thread id "][" level name "]\t"
// message.
void AppendConsoleLine(std::string& out, const log_record& record);

// The part of a source-file name after its last '(', '/' or '\'.
std::string_view SourceBaseName(std::string_view file);

// prefix, then "." and name when name is not empty, then (with_time) the
// current record time as ".%Y%m%d-%H%M%S-%f", then ".log".
std::u16string MakeLogFileName(std::u16string_view prefix, std::u16string_view name, bool with_time);
// As MakeLogFileName with a given time.
std::u16string MakeLogFileNameAt(std::u16string_view prefix, std::u16string_view name, bool with_time,
                                 const log_time& t);

// folder with every '\' turned into '/' and all trailing '/' and ' '
// removed, then '/' when the folder is not empty, then file_name.
std::u16string JoinLogPath(std::u16string_view folder, std::u16string_view file_name);

// Removes white space, '/', '\' and ':' from prefix; returns the rest, or an
// empty text when the rest fails CheckPrefix.
std::u16string SanitizePrefix(std::u16string_view prefix);
// False, with a line on the debugger output, when prefix is empty or holds
// one of the characters / , | < > : # $ % { } [ ] ' " ^ ! ? + * or a blank.
bool CheckPrefix(std::u16string_view prefix);

}  // namespace base

// "{}" formatting of a record time; the text between ':' and '}' is the time
// pattern (see AppendLogTime), an empty one the narrow default.
template <>
struct fmt::formatter<base::log_time> {
  // Points into the format string, which outlives the formatting call.
  std::string_view pattern;
  constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) {
    auto it = ctx.begin();
    auto end = ctx.end();
    if (it == end) return it;  // "{}": fmt passes no format spec at all
    while (it != end && *it != '}') ++it;
    if (it == end) throw fmt::format_error("missing '}' in format string");
    pattern = std::string_view(ctx.begin(), static_cast<size_t>(it - ctx.begin()));
    return it;
  }
  template <typename FormatContext>
  auto format(const base::log_time& t, FormatContext& ctx) const -> decltype(ctx.out()) {
    std::string text = base::FormatLogTime(pattern, t);
    return std::copy(text.begin(), text.end(), ctx.out());
  }
};
