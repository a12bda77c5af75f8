// The log container: the stream transformer that every log byte passes
// before it reaches a log file or the memory log. It frames the stream with a
// 150-byte header and a 12-byte tail and can compress (zlib deflate) and
// encipher (16-cycle TEA, log/log_cipher.h) what lies between them. The
// cipher key is the ECDH secret (log/ecc.h) of a fresh key pair and one of
// the three recipient public keys that the build embeds; the fresh public key
// goes into the header, so only the holder of the recipient's private key can
// read the stream.
//
// Header (150 bytes, little-endian): 0 magic 0x9686; 2 encrypted flag;
// 3 compressed flag; 4 creation time (low 32 bits of seconds since 1970);
// 8 zero (4); 12 format version 101 (4); 16 key index (4); 20 own public key
// (64: X then Y, big-endian; zero when not enciphering); 84 zero (60);
// 144 zero (4); 148 magic 0xB6A6.
// Tail (12 bytes): 0 magic 0x9888; 2 the same creation time; 6 zero (4);
// 10 magic 0xB8A8.
//
// A stream is: the header (written by the owner from Header()), the outputs
// of the processed pieces in order, and the tail (written by the owner from
// Tail()). When compressing, a piece that brings the compressed bytes of the
// current segment past kSegmentLimit ends with a tail and the same header
// again, and the next piece starts a new zlib stream. Every piece's deflate
// output ends with a sync flush; the zlib streams are never finished. When
// enciphering, the output is whole 8-byte blocks, each enciphered on its own
// under the first 16 bytes of the secret; up to 7 bytes wait in a carry for
// the next piece, and the final piece and a segment's last piece are padded
// with zero bytes.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace base {
namespace log_crypt {

inline constexpr size_t kHeaderSize = 150;
inline constexpr size_t kTailSize = 12;
inline constexpr uint32_t kFormatVersion = 101;
inline constexpr uint32_t kRecipientKeyCount = 3;
inline constexpr size_t kPublicKeySize = 64;
// Compressed bytes after which a segment ends.
inline constexpr uint32_t kSegmentLimit = 0xA00000;

using PublicKey = std::array<uint8_t, kPublicKeySize>;

// Not thread-safe: the owner serialises all calls (the carry and the
// compressor run from one piece to the next).
class LogCrypt {
 public:
  // Sets up the container: fills the header and the tail, agrees the cipher
  // key when enciphering, starts the compressor when compressing. When the
  // key agreement (no random data, key index 3 or more, failed exchange) or
  // the compressor fails, the container is not ready and never becomes so.
  LogCrypt(uint32_t key_index, bool encrypt, bool compress);
  ~LogCrypt();
  LogCrypt(const LogCrypt&) = delete;
  LogCrypt& operator=(const LogCrypt&) = delete;

  // Transforms one piece of the stream into *output (replacing its content).
  // Pieces must come in stream order, final set only on the last one.
  // Returns false, leaving *output untouched, when the container is not
  // ready (or output is null). A failed compressor restart at a segment
  // boundary makes this piece succeed and every later one fail.
  bool Process(std::string_view input, std::string* output, bool final);

  // Copies of the 150 header bytes and the 12 tail bytes.
  std::string Header() const;
  std::string Tail() const;

  bool ready() const { return ready_; }
  bool encrypt() const { return encrypt_; }
  bool compress() const { return compress_; }
  uint32_t key_index() const { return key_index_; }

  // The recipient's public key of key_index as the build embeds it (64
  // bytes), or an empty text for an index of 3 or more.
  static std::string PeerKey(uint32_t key_index);

  // Replaces the embedded recipient keys (null restores them), so that tests
  // can use a key pair of their own. Set before any container is made; not
  // synchronised. The keys are copied.
  static void SetRecipientKeysForTesting(const std::array<PublicKey, kRecipientKeyCount>* keys);

 private:
  void FillFrame(uint32_t created);
  bool MakeKey(uint32_t key_index, std::string* key, std::string* public_key);
  void Deflate(std::string_view input, std::string* output);
  bool StartDeflate();
  void EndDeflate();

  bool encrypt_;
  bool compress_;
  bool ready_ = false;
  uint32_t key_index_;
  std::string key_;  // the 32-byte secret; empty when not enciphering
  unsigned char header_[kHeaderSize] = {};
  unsigned char tail_[kTailSize] = {};
  std::string carry_;
  z_stream stream_{};
  bool deflating_ = false;
  uint32_t segment_bytes_ = 0;
  std::string work_;  // reused between pieces to spare allocations
};

}  // namespace log_crypt
}  // namespace base
