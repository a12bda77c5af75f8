// Reading log containers back into plain text: the log files of the file sink
// (plain, or compressed and enciphered segment by segment) and the memory
// log's ring files (plain or enciphered).
//
// Input is untrusted: any byte string is accepted, nothing is read past its
// end, no allocation grows beyond a small multiple of the input, and every
// damage found is reported as a problem after the text that could be read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace log_tools {

using PrivateKey = std::array<uint8_t, 32>;

enum class ContainerKind {
  kUnknown,     // the header could not be read
  kLogFile,     // a log file: the stream of one logger run
  kMemoryRing,  // a memory-log file or a dump of it: header, ring, tail
};

enum class KindHint { kAuto, kLogFile, kMemoryRing };

struct ReadReport {
  ContainerKind kind = ContainerKind::kUnknown;
  bool encrypted = false;
  bool compressed = false;
  uint32_t key_index = 0;
  uint32_t created = 0;  // the header's creation time (seconds since 1970, low 32 bits)
  size_t segments = 0;   // segments of a log file that were read
  size_t records = 0;    // records found in a memory ring
  // Damage or truncation: empty when the whole container was read.
  std::vector<std::string> problems;
  // Remarks that are no damage (such as a ring's partly overwritten oldest
  // record that was left out).
  std::vector<std::string> notes;
  bool complete() const { return problems.empty(); }
};

using TextSink = std::function<void(std::string_view)>;

// Reads one container held in `file` and hands the plain text to `sink`, in
// pieces, as it goes: a log file in stream order; a memory ring as its
// records in time order. `key` is the recipient's private key, needed only
// for an enciphered container. kAuto tells them apart by the header's flags
// (log files are compressed whenever they are enciphered; the memory log is
// never compressed) and, for plain ones, by the log file's head text
// ("log created at: " after the byte-order mark).
ReadReport ReadLogContainer(std::string_view file, const std::optional<PrivateKey>& key, const TextSink& sink,
                            KindHint hint = KindHint::kAuto);

// The memory log's file size: header, 3 MiB ring, tail (a dump of a ring
// that has not wrapped yet is shorter).
inline constexpr size_t kMemoryRingFileSize = 150 + 3145728 + 12;

// Key files: text with one key of hex digits (64 for a private key, 128 for a
// public key) on the first line that is neither empty nor a '#' comment;
// blanks around it are ignored. Returns nothing, with *error set, when no such
// line is found or it is not a valid key.
std::optional<PrivateKey> ParsePrivateKeyFile(std::string_view text, std::string* error);

std::string ToHex(const uint8_t* data, size_t size);
// False when text is not exactly 2 * size hex digits.
bool FromHex(std::string_view text, uint8_t* out, size_t size);

}  // namespace log_tools
