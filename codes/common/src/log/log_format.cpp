#include "log/log_format.h"

#include <charconv>
#include <ctime>

#include <cstring>
#include <iterator>

#include "platform/calendar.h"
#include "platform/debug_output.h"
#include "platform/text_encoding.h"

namespace base {
namespace {

// Replaces the "%f" fields of pattern with the fraction of the second.
std::string ExpandFraction(std::string_view pattern, int32_t nanoseconds) {
  std::string out;
  out.reserve(pattern.size() + 8);
  size_t i = 0;
  while (i < pattern.size()) {
    size_t pos = pattern.find("%f", i);
    if (pos == std::string_view::npos) {
      out.append(pattern.substr(i));
      break;
    }
    size_t percents = 0;
    for (size_t k = pos; k > 0 && pattern[k - 1] == '%'; --k) ++percents;
    out.append(pattern.substr(i, pos - i));
    if (percents % 2 == 1) {
      out.append("%f");
      i = pos + 2;
      continue;
    }
    int digits = 3;
    size_t next = pos + 2;
    if (next < pattern.size() && pattern[next] >= '1' && pattern[next] <= '9') {
      digits = pattern[next] - '0';
      ++next;
    }
    int64_t value = nanoseconds < 0 ? 0 : nanoseconds;
    for (int k = 0; k < 9 - digits; ++k) value /= 10;
    fmt::format_to(std::back_inserter(out), "{:0{}}", value, digits);
    i = next;
  }
  return out;
}

void AppendStrftime(std::string& out, const std::string& pattern, const struct tm& tm) {
  if (pattern.empty()) return;
  const size_t limit = 256 * (pattern.size() + 1);
  size_t space = 30;
  std::string buf;
  while (true) {
    buf.resize(space);
    size_t n = strftime(buf.data(), buf.size(), pattern.c_str(), &tm);
    if (n > 0) {
      out.append(buf.data(), n);
      return;
    }
    if (space >= limit) return;
    space += space > 30 ? space : 30;
  }
}

// The local time as the C library's calendar record, for strftime; all zero
// when the time cannot be converted.
struct tm LocalTime(int64_t seconds) {
  struct tm tm {};
  plat::CalendarTime cal{};
  if (!plat::LocalCalendar(seconds, &cal)) return tm;
  tm.tm_sec = cal.second;
  tm.tm_min = cal.minute;
  tm.tm_hour = cal.hour;
  tm.tm_mday = cal.day;
  tm.tm_mon = cal.month;
  tm.tm_year = cal.year;
  tm.tm_wday = cal.weekday;
  tm.tm_yday = cal.year_day;
  tm.tm_isdst = cal.daylight;
  return tm;
}

// The record lines' time text, cached per second on each thread: the local
// time conversion and strftime cost more than the rest of a line.
void AppendDefaultTime(std::string& out, const log_time& t) {
  thread_local int64_t cached_second = INT64_MIN;
  thread_local char cached[32];
  thread_local size_t cached_len = 0;
  if (t.seconds != cached_second) {
    struct tm tm = LocalTime(t.seconds);
    cached_len = strftime(cached, sizeof cached, "%Y-%m-%d %H:%M:%S.", &tm);
    cached_second = t.seconds;
  }
  out.append(cached, cached_len);
  int32_t ms = t.nanoseconds < 0 ? 0 : t.nanoseconds / 1000000;
  char digits[3] = {static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                    static_cast<char>('0' + ms % 10)};
  out.append(digits, 3);
}

void AppendDecimal(std::string& out, int64_t value) {
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<size_t>(result.ptr - buf));
}

}  // namespace

void AppendLogTime(std::string& out, std::string_view pattern, const log_time& t) {
  if (pattern.empty() || pattern == kNarrowTimePattern) {
    AppendDefaultTime(out, t);
    return;
  }
  AppendStrftime(out, ExpandFraction(pattern, t.nanoseconds), LocalTime(t.seconds));
}

std::string FormatLogTime(std::string_view pattern, const log_time& t) {
  std::string out;
  AppendLogTime(out, pattern, t);
  return out;
}

namespace {

// The start both line forms share: the line break, then "[time][thread][LEVEL".
void AppendLineHead(std::string& out, const log_record& record) {
  out.append("\n[");
  AppendDefaultTime(out, record.time);
  out.append("][");
  AppendDecimal(out, record.thread_id);
  out.append("][");
  out.append(record.level.name ? record.level.name : "");
}

}  // namespace

void AppendRecordLine(std::string& out, const log_record& record) {
  AppendLineHead(out, record);
  out.append("][");
  out.append(record.file);
  out.push_back('(');
  AppendDecimal(out, record.line);
  out.append(")]");
  out.append(record.function);
  out.push_back('\t');
  out.append(record.message);
}

void AppendConsoleLine(std::string& out, const log_record& record) {
  AppendLineHead(out, record);
  out.append("]\t");
  out.append(record.message);
}

std::string_view SourceBaseName(std::string_view file) {
  for (size_t i = file.size(); i > 0; --i) {
    const char c = file[i - 1];
    if (c == '/' || c == '\\' || c == '(') return file.substr(i);
  }
  return file;
}

std::u16string MakeLogFileNameAt(std::u16string_view prefix, std::u16string_view name, bool with_time,
                                 const log_time& t) {
  std::u16string out(prefix);
  if (!name.empty()) {
    out.push_back(u'.');
    out.append(name);
  }
  if (with_time) {
    try {
      out.append(plat::Utf8ToUtf16(fmt::format("{:.%Y%m%d-%H%M%S-%f}", t)));
    } catch (...) {
      // A name without its time stamp is still a usable name.
    }
  }
  out.append(u".log");
  return out;
}

std::u16string MakeLogFileName(std::u16string_view prefix, std::u16string_view name, bool with_time) {
  return MakeLogFileNameAt(prefix, name, with_time, RecordTimeNow());
}

std::u16string JoinLogPath(std::u16string_view folder, std::u16string_view file_name) {
  std::u16string out(folder);
  for (char16_t& c : out) {
    if (c == u'\\') c = u'/';
  }
  while (!out.empty() && (out.back() == u'/' || out.back() == u' ')) out.pop_back();
  if (!out.empty()) out.push_back(u'/');
  out.append(file_name);
  return out;
}

bool CheckPrefix(std::u16string_view prefix) {
  static constexpr std::u16string_view kIllegal = u"/,|<>:#$%{}[]'\"^!?+* ";
  size_t pos = prefix.find_first_of(kIllegal);
  if (pos != std::u16string_view::npos) {
    plat::DebugOutput(fmt::format("Illegal character [{}] in logname prefix: [{}]",
                                  plat::Utf16ToUtf8(prefix.substr(pos, 1)), plat::Utf16ToUtf8(prefix)));
    return false;
  }
  if (prefix.empty()) {
    plat::DebugOutput("Empty filename prefix is not allowed");
    return false;
  }
  return true;
}

std::u16string SanitizePrefix(std::u16string_view prefix) {
  std::u16string out;
  for (char16_t c : prefix) {
    bool space = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
    if (space || c == u'/' || c == u'\\' || c == u':') continue;
    out.push_back(c);
  }
  if (!CheckPrefix(out)) return {};
  return out;
}

}  // namespace base
