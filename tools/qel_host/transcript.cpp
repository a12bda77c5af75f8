/*
 * Writes each event of a match in up to two forms: a JSON line for the transcript file and a
 * readable line for the console. The event methods only build the two strings; Emit writes them
 * under the mutex, so that lines from different threads do not mix. Open sets both destinations
 * and has to come before the events, while Close ends only the file and leaves the console stream
 * to the caller.
 */
#include "transcript.h"

#include <fmt/format.h>

#include "platform/file_access.h"

namespace qel_host {

// Makes a JSON string with its surrounding quotes, so callers put it into their format strings
// without adding any. Bytes from 0x80 up pass through unchanged, so the text has to be UTF-8
// already for the line to be valid JSON.
std::string Transcript::Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters below without this cast.
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          out += fmt::format("\\u{:04x}", u);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

bool Transcript::Open(const std::string& path, std::FILE* console) {
  std::lock_guard<std::mutex> hold(mutex_);
  console_ = console;
  // No path means no JSON lines, which counts as success; the console is already set by then.
  if (path.empty()) return true;
  // Binary: the same bytes on every system (no CRLF line ends on Windows).
  file_ = plat::OpenFileStream(path.c_str(), "wb");
  return file_ != nullptr;
}

void Transcript::Close() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

// An empty string leaves out that form of the event. Both streams are flushed after each line, so
// what was written survives if the plugin brings the process down.
void Transcript::Emit(const std::string& json, const std::string& readable) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (file_ != nullptr && !json.empty()) {
    std::fputs(json.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }
  if (console_ != nullptr && !readable.empty()) {
    std::fputs(readable.c_str(), console_);
    std::fputc('\n', console_);
    std::fflush(console_);
  }
}

namespace {
// Used for the readable form only, where Emit adds the line end itself; the JSON form keeps the
// body whole.
std::string Trimmed(std::string_view body) {
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
  return std::string(body);
}
}  // namespace

void Transcript::PageReply(std::string_view service, std::string_view body) {
  // The doubled braces are fmt's way of writing a single brace.
  Emit(fmt::format("{{\"kind\":\"page_reply\",\"service\":{},\"body\":{}}}", Quote(service), Quote(body)),
       fmt::format("  page <- reply {}: {}", service, Trimmed(body)));
}

void Transcript::PageNotify(std::string_view name, std::string_view body) {
  Emit(fmt::format("{{\"kind\":\"page_notify\",\"name\":{},\"body\":{}}}", Quote(name), Quote(body)),
       fmt::format("  page <- {}: {}", name, Trimmed(body)));
}

void Transcript::CompanionRecv(uint32_t command) {
  Emit(fmt::format("{{\"kind\":\"companion_recv\",\"cmd\":{}}}", command),
       fmt::format("  companion <- command {}", command));
}

void Transcript::PlatformRecv(uint32_t command) {
  Emit(fmt::format("{{\"kind\":\"platform_recv\",\"cmd\":{}}}", command),
       fmt::format("  platform client <- command {}", command));
}

void Transcript::TeamPlan(std::string_view yaml) {
  std::string indented;
  for (char c : Trimmed(yaml)) {
    indented += c;
    // Indents each further line of the plan to line up with the first one, which gets its spaces
    // from the format string.
    if (c == '\n') indented += "      ";
  }
  Emit(fmt::format("{{\"kind\":\"team_plan\",\"yaml\":{}}}", Quote(yaml)),
       fmt::format("  team-plan file now:\n      {}", indented));
}

void Transcript::Console(std::string_view text) {
  Emit(fmt::format("{{\"kind\":\"console\",\"text\":{}}}", Quote(text)), fmt::format("  plugin console: {}", text));
}

void Transcript::FrameTime(uint64_t frame, int64_t us) {
  Emit(fmt::format("{{\"kind\":\"frame_time\",\"frame\":{},\"us\":{}}}", frame, us), std::string());
}

void Transcript::UninitTime(int64_t us) { Emit(fmt::format("{{\"kind\":\"uninit\",\"us\":{}}}", us), std::string()); }

void Transcript::CompanionFlood(uint64_t level_ups, uint64_t trait_changes, int64_t heap_mid_kb, int64_t heap_end_kb) {
  Emit(fmt::format("{{\"kind\":\"companion_flood\",\"level_ups\":{},\"traits\":{},\"heap_mid_kb\":{},"
                   "\"heap_end_kb\":{}}}",
                   level_ups, trait_changes, heap_mid_kb, heap_end_kb),
       fmt::format("companion flood: {} level-ups and {} trait changes sent; heap in use {} kB halfway, {} kB "
                   "at the end",
                   level_ups, trait_changes, heap_mid_kb, heap_end_kb));
}

// Goes to the console only, so the JSON file holds events and no commentary.
void Transcript::Note(std::string_view text) { Emit(std::string(), std::string(text)); }

void Transcript::OnNavigate(std::string_view window, std::string_view url, bool accepted) {
  Emit(fmt::format("{{\"kind\":\"navigate\",\"url\":{}}}", Quote(url)),
       fmt::format("  [{}] navigate {}{}", window, url, accepted ? "" : " (refused)"));
}

void Transcript::OnPlace(std::string_view window, const Vorn::Rect& r, bool shown) {
  {
    // The lock covers only the comparison with the last placement. The block must end before Emit,
    // which takes the same mutex and would otherwise deadlock.
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = last_place_.find(window);
    Placement now{r.left, r.top, r.right, r.bottom, shown};
    // A window placed again with the same rectangle and visibility adds no line; a change in any
    // of the five values does.
    if (it != last_place_.end() && it->second.l == now.l && it->second.t == now.t && it->second.r == now.r &&
        it->second.b == now.b && it->second.shown == now.shown)
      return;
    last_place_[std::string(window)] = now;
  }
  Emit(fmt::format("{{\"kind\":\"place\",\"window\":{},\"rect\":[{},{},{},{}],\"shown\":{}}}", Quote(window), r.left,
                   r.top, r.right, r.bottom, shown ? "true" : "false"),
       fmt::format("  [{}] placed at ({}, {}, {}, {}), {}", window, r.left, r.top, r.right, r.bottom,
                   shown ? "shown" : "hidden"));
}

void Transcript::OnShow(std::string_view window, bool shown) {
  Emit(fmt::format("{{\"kind\":\"show\",\"window\":{},\"shown\":{}}}", Quote(window), shown ? "true" : "false"),
       fmt::format("  [{}] {}", window, shown ? "shown" : "hidden"));
}

}  // namespace qel_host
