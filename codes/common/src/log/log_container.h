// The log container: the stream transformer that every log byte passes
// before it reaches a log file. It frames the stream with a 150-byte header
// and a 12-byte tail and can compress and encipher what lies between them.
//
// Header (150 bytes, little-endian): 0 magic 0x9686; 2 encrypted flag;
// 3 compressed flag; 4 creation time (low 32 bits of seconds since 1970);
// 8 zero (4); 12 format version 101 (4); 16 key index (4); 20 own public key
// (64, zero when not enciphering); 84 zero (60); 144 zero (4); 148 magic
// 0xB6A6.
// Tail (12 bytes): 0 magic 0x9888; 2 the same creation time; 6 zero (4);
// 10 magic 0xB8A8.
//
// This form writes the plain stream: enciphering and compression are not
// done yet, so the header always shows both flags 0 and Process passes its
// input through unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace base {
namespace log_crypt {

inline constexpr size_t kHeaderSize = 150;
inline constexpr size_t kTailSize = 12;
inline constexpr uint32_t kFormatVersion = 101;

// Not thread-safe: the owner serialises all calls (it carries state from one
// piece to the next).
class LogCrypt {
 public:
  LogCrypt(uint32_t key_index, bool encrypt, bool compress);
  ~LogCrypt();
  LogCrypt(const LogCrypt&) = delete;
  LogCrypt& operator=(const LogCrypt&) = delete;

  // Transforms one piece of the stream into *output (replacing its content).
  // Pieces must come in stream order, final set only on the last one.
  // Returns false, leaving *output untouched, when the container is not
  // ready.
  bool Process(std::string_view input, std::string* output, bool final);

  // Copies of the 150 header bytes and the 12 tail bytes.
  std::string Header() const;
  std::string Tail() const;

  bool ready() const { return ready_; }
  bool encrypt() const { return encrypt_; }
  bool compress() const { return compress_; }
  uint32_t key_index() const { return key_index_; }

 private:
  void FillFrame(uint32_t created);

  bool encrypt_;
  bool compress_;
  bool ready_ = false;
  uint32_t key_index_;
  unsigned char header_[kHeaderSize] = {};
  unsigned char tail_[kTailSize] = {};
};

}  // namespace log_crypt
}  // namespace base
