#include "qos/md5.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "platform/byte_order.h"
#include "platform/error_code.h"
#include "platform/file_access.h"
#include "platform/thread.h"
#include "platform/wait_result.h"
#include "platform/windows_path.h"

namespace {

constexpr uint8_t kPadding[64] = {0x80};

inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// F is written as d ^ (b & (c ^ d)) and G as c ^ (d & (b ^ c)): the same functions as
// RFC 1321's, one operation shorter.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
#define MD5_STEP(f, a, b, c, d, x, s, ac)                    \
  (a) += f((b), (c), (d)) + (x) + static_cast<uint32_t>(ac); \
  (a) = RotateLeft((a), (s)) + (b)

// Transforms `blocks` consecutive 64-byte blocks.
void Transform(uint32_t state[4], const uint8_t* block, size_t blocks) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks > 0; --blocks, block += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = plat::LoadLe32(block + 4 * i);
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49b40821);

    MD5_STEP(MD5_G, a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665);

    MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xeb86d391);

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
#undef MD5_STEP

void HexInto(const uint8_t* digest, char* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0x0f];
  }
  out[32] = '\0';
}

// Opens a file for reading bytes; null with errno set on failure.
std::FILE* OpenForReading(std::u16string_view path) {
  return plat::OpenFileStream(plat::NativePath(path).c_str(), "rb");
}

// Feeds the rest of an open file in pieces of 1024 bytes.
void FeedStream(MD5& md5, std::FILE* file) {
  uint8_t piece[1024];
  size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) md5.Update(piece, got);
}

}  // namespace

void MD5::Init() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  count_[0] = count_[1] = 0;
}

void MD5::Update(const void* input, size_t length) {
  if (length == 0) return;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  size_t index = (count_[0] >> 3) & 0x3f;
  // The count is in bits and wraps modulo 2^64, as RFC 1321 has it.
  const uint64_t bits = (static_cast<uint64_t>(count_[1]) << 32 | count_[0]) + (static_cast<uint64_t>(length) << 3);
  count_[0] = static_cast<uint32_t>(bits);
  count_[1] = static_cast<uint32_t>(bits >> 32);

  const size_t part = 64 - index;
  size_t i = 0;
  if (length >= part) {
    if (index != 0) {
      std::memcpy(buffer_ + index, in, part);
      Transform(state_, buffer_, 1);
      i = part;
    }
    const size_t blocks = (length - i) / 64;
    if (blocks > 0) {
      Transform(state_, in + i, blocks);
      i += blocks * 64;
    }
    index = 0;
  }
  if (length > i) std::memcpy(buffer_ + index, in + i, length - i);
}

void MD5::Final() {
  uint8_t bits[8];
  plat::StoreLe32(bits, count_[0]);
  plat::StoreLe32(bits + 4, count_[1]);
  const size_t index = (count_[0] >> 3) & 0x3f;
  const size_t pad = index < 56 ? 56 - index : 120 - index;
  Update(kPadding, pad);
  Update(bits, 8);
  for (int i = 0; i < 4; ++i) plat::StoreLe32(digest_ + 4 * i, state_[i]);
  std::memset(state_, 0, sizeof state_);
  std::memset(count_, 0, sizeof count_);
  std::memset(buffer_, 0, sizeof buffer_);
}

char* MD5DigestToHex(const uint8_t* digest) {
  char* text = new (std::nothrow) char[33];
  if (text != nullptr) HexInto(digest, text);
  return text;
}

std::string MD5DigestToString(const uint8_t* digest) {
  char text[33];
  HexInto(digest, text);
  return std::string(text, 32);
}

char* MD5StringToHex(const char* text) {
  MD5 md5;
  if (text != nullptr) md5.Update(text, std::strlen(text));
  md5.Final();
  return MD5DigestToHex(md5.digest());
}

void MD5StringToDigest(const char* text, uint8_t* buffer, size_t size) {
  if (buffer == nullptr) return;
  if (size < 16) {
    std::memset(buffer, 0, size);
    return;
  }
  MD5 md5;
  if (text != nullptr) md5.Update(text, std::strlen(text));
  md5.Final();
  std::memcpy(buffer, md5.digest(), 16);
  if (size > 16) buffer[16] = 0;
}

std::string MD5MemoryToString(const void* data, size_t length) {
  MD5 md5;
  if (data != nullptr) md5.Update(data, length);
  md5.Final();
  return MD5DigestToString(md5.digest());
}

uint32_t MD5FileRange(std::u16string_view path, uint64_t offset, uint64_t length, std::string& out) {
  out.clear();
  std::FILE* file = OpenForReading(path);
  if (file == nullptr) return plat::WindowsErrorFromErrno(errno);
  if (offset > static_cast<uint64_t>(INT64_MAX) || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
    const uint32_t error =
        offset > static_cast<uint64_t>(INT64_MAX) ? plat::kErrorInvalidParameter : plat::WindowsErrorFromErrno(errno);
    std::fclose(file);
    return error;
  }
  constexpr size_t kPiece = 1024000;
  std::vector<uint8_t> piece(kPiece);
  MD5 md5;
  uint64_t left = length;
  do {
    const size_t want = left < kPiece ? static_cast<size_t>(left) : kPiece;
    const size_t got = std::fread(piece.data(), 1, want, file);
    if (got == 0) break;
    md5.Update(piece.data(), got);
    left -= got;
  } while (left > 0);
  std::fclose(file);
  md5.Final();
  out = MD5DigestToString(md5.digest());
  return 0;
}

std::string MD5FileToString(std::u16string_view path) {
  std::FILE* file = OpenForReading(path);
  if (file == nullptr) return std::string();
  MD5 md5;
  FeedStream(md5, file);
  std::fclose(file);
  md5.Final();
  return MD5DigestToString(md5.digest());
}

const char* MD5FileToBuffer(std::u16string_view path) {
  static char result[260];
  std::FILE* file = OpenForReading(path);
  if (file == nullptr) return nullptr;
  MD5 md5;
  FeedStream(md5, file);
  std::fclose(file);
  md5.Final();
  HexInto(md5.digest(), result);
  return result;
}

namespace {

// The ring that the reader thread fills and the caller drains. Each full flag hands its
// buffer over: the reader stores it with release after filling, the caller loads it with
// acquire before reading and clears it with release after reading. The context is shared,
// so a caller that gives up leaves it alive for a reader that is still running.
struct ReaderContext {
  static constexpr int kBuffers = 8;
  static constexpr int kBufferSize = 8192;
  struct Buffer {
    int32_t length = 0;
    uint8_t data[kBufferSize];
  };

  std::u16string path;
  std::atomic<int32_t> running{1};
  std::atomic<int32_t> full[kBuffers] = {};
  std::string error;  // written by the reader before it clears `running`
  Buffer buffers[kBuffers];
};

void ReadRing(ReaderContext& ctx) {
  std::FILE* file = OpenForReading(ctx.path);
  if (file == nullptr) {
    char text[32];
    std::snprintf(text, sizeof text, "CreateFile:%lu", static_cast<unsigned long>(plat::WindowsErrorFromErrno(errno)));
    ctx.error = text;
    ctx.running.store(0, std::memory_order_release);
    return;
  }
  int i = 0;
  for (;;) {
    while (ctx.full[i].load(std::memory_order_acquire) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const size_t got = std::fread(ctx.buffers[i].data, 1, ReaderContext::kBufferSize, file);
    if (got == 0) break;
    ctx.buffers[i].length = static_cast<int32_t>(got);
    ctx.full[i].store(1, std::memory_order_release);
    i = (i + 1) % ReaderContext::kBuffers;
  }
  std::fclose(file);
  ctx.running.store(0, std::memory_order_release);
}

}  // namespace

std::string MD5FileThreaded(std::u16string_view path, std::string* error) {
  std::shared_ptr<ReaderContext> ctx(new (std::nothrow) ReaderContext());
  if (!ctx) return MD5FileToString(path);
  ctx->path = std::u16string(path);
  plat::Thread reader;
  if (!reader.Start([ctx] { ReadRing(*ctx); })) return MD5FileToString(path);

  MD5 md5;
  int i = 0;
  uint32_t idle = 0;
  auto take = [&](int index) {
    md5.Update(ctx->buffers[index].data, static_cast<size_t>(ctx->buffers[index].length));
    ctx->full[index].store(0, std::memory_order_release);
  };
  while (ctx->running.load(std::memory_order_acquire) != 0) {
    if (ctx->full[i].load(std::memory_order_acquire) != 0) {
      take(i);
      i = (i + 1) % ReaderContext::kBuffers;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (++idle % 4096 == 0 && reader.Join(0) && ctx->running.load(std::memory_order_acquire) != 0) {
      return "00";
    }
  }
  reader.Join(plat::kInfinite);
  for (int n = 0; n < ReaderContext::kBuffers; ++n) {
    if (ctx->full[i].load(std::memory_order_acquire) != 0) take(i);
    i = (i + 1) % ReaderContext::kBuffers;
  }
  md5.Final();
  if (error != nullptr && !ctx->error.empty()) *error = ctx->error;
  return MD5DigestToString(md5.digest());
}
