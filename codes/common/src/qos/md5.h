// MD5 message digests (RFC 1321) and helpers that digest texts, memory blocks and files, as
// raw bytes or as 32 lower-case hexadecimal digits ("%02x" per byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One running digest. Not thread-safe; one owner feeds it.
class MD5 {
 public:
  MD5() { Init(); }

  // Starts a new message: RFC 1321's initial state, bit count 0.
  void Init();
  // Adds `length` bytes of the message. Full 64-byte blocks are transformed at once; the
  // rest waits in the buffer for the next call or Final.
  void Update(const void* input, size_t length);
  // Appends the padding and the bit count, writes the digest, then clears the state, the
  // count and the buffer (the digest stays until the next Final). Init before reuse.
  void Final();

  // The digest written by the last Final (16 zero bytes before the first one).
  const uint8_t* digest() const { return digest_; }

 private:
  uint32_t state_[4];
  uint32_t count_[2];  // bits so far, low word first
  uint8_t buffer_[64];
  uint8_t digest_[16] = {};
};

// The 32 hexadecimal digits of a 16-byte digest, as a new NUL-terminated text that the
// caller frees with delete[]. Null only when no memory was left.
char* MD5DigestToHex(const uint8_t* digest);
// The 32 hexadecimal digits of a 16-byte digest.
std::string MD5DigestToString(const uint8_t* digest);
// The hexadecimal digest of the text's bytes (without its terminating NUL), as a new text
// that the caller frees with delete[]. A null text digests the empty message.
char* MD5StringToHex(const char* text);
// Copies the 16-byte digest of the text's bytes into `buffer` and puts a NUL into byte 16
// when `size` is at least 17. With `size` below 16 the first `size` bytes are cleared and
// no digest is copied; with exactly 16 the digest is copied without the NUL. Never writes
// at or beyond buffer + size.
void MD5StringToDigest(const char* text, uint8_t* buffer, size_t size);
// The hexadecimal digest of `length` bytes at `data`.
std::string MD5MemoryToString(const void* data, size_t length);

// The hexadecimal digest of `length` bytes of the file, starting at `offset`, read in pieces
// of 1,024,000 bytes until the length is used up or the file ends. Returns 0 with the digest
// in `out`, else the Windows error number of the failed open or seek with `out` emptied.
// A length of 0 gives the digest of the empty message.
uint32_t MD5FileRange(std::u16string_view path, uint64_t offset, uint64_t length, std::string& out);
// The hexadecimal digest of the whole file; empty when it cannot be opened.
std::string MD5FileToString(std::u16string_view path);
// The hexadecimal digest of the whole file in a process-wide 260-byte text that the next
// call overwrites (not safe against a concurrent call), or null when the file cannot be
// opened.
const char* MD5FileToBuffer(std::u16string_view path);
// The hexadecimal digest of the whole file, read by a second thread through a ring of
// eight 8192-byte buffers. A file that cannot be opened gives the digest of the empty
// message, and "CreateFile:<error number>" in *error when `error` is not null. Returns "00"
// when the reader ended without finishing. Falls back to MD5FileToString when no reader
// thread can be started.
std::string MD5FileThreaded(std::u16string_view path, std::string* error);
