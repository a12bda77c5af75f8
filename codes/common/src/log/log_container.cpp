#include "log/log_container.h"

#include <cstring>

#include "log/ecc.h"
#include "log/log_cipher.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace base {
namespace log_crypt {
namespace {

constexpr size_t kPublicKeyOffset = 20;
constexpr size_t kSecretSize = 32;
constexpr size_t kDeflateChunk = 4096;

const uint8_t kEmbeddedKeys[kRecipientKeyCount][kPublicKeySize] =
#include "log/log_recipient_keys.inc"
    ;

std::array<PublicKey, kRecipientKeyCount> g_test_keys{};
bool g_use_test_keys = false;

}  // namespace

std::string LogCrypt::PeerKey(uint32_t key_index) {
  if (key_index >= kRecipientKeyCount) return {};
  const uint8_t* key = g_use_test_keys ? g_test_keys[key_index].data() : kEmbeddedKeys[key_index];
  return std::string(reinterpret_cast<const char*>(key), kPublicKeySize);
}

void LogCrypt::SetRecipientKeysForTesting(const std::array<PublicKey, kRecipientKeyCount>* keys) {
  g_use_test_keys = keys != nullptr;
  if (keys) g_test_keys = *keys;
}

LogCrypt::LogCrypt(uint32_t key_index, bool encrypt, bool compress)
    : encrypt_(encrypt), compress_(compress), key_index_(key_index) {
  FillFrame(static_cast<uint32_t>(plat::WallClockSeconds()));
  if (encrypt_) {
    std::string public_key;
    if (!MakeKey(key_index_, &key_, &public_key)) return;
    std::memcpy(header_ + kPublicKeyOffset, public_key.data(), kPublicKeySize);
  }
  ready_ = StartDeflate();
}

LogCrypt::~LogCrypt() {
  EndDeflate();
  std::fill(key_.begin(), key_.end(), '\0');
}

void LogCrypt::FillFrame(uint32_t created) {
  plat::StoreLe16(header_ + 0, 0x9686);
  header_[2] = encrypt_ ? 1 : 0;
  header_[3] = compress_ ? 1 : 0;
  plat::StoreLe32(header_ + 4, created);
  plat::StoreLe32(header_ + 12, kFormatVersion);
  plat::StoreLe32(header_ + 16, key_index_);
  plat::StoreLe16(header_ + 148, 0xB6A6);

  plat::StoreLe16(tail_ + 0, 0x9888);
  plat::StoreLe32(tail_ + 2, created);
  plat::StoreLe16(tail_ + 10, 0xB8A8);
}

bool LogCrypt::MakeKey(uint32_t key_index, std::string* key, std::string* public_key) {
  if (key_index >= kRecipientKeyCount || key == nullptr || public_key == nullptr) return false;
  const std::string peer = PeerKey(key_index);
  uint8_t own_public[kPublicKeySize];
  uint8_t own_private[32];
  uint8_t secret[kSecretSize];
  const ecc_curve* curve = ecc_secp256k1();
  bool ok = ecc_make_key(own_public, own_private, curve) == 1 &&
            ecc_shared_secret(reinterpret_cast<const uint8_t*>(peer.data()), own_private, secret, curve) == 1;
  if (ok) {
    key->assign(reinterpret_cast<const char*>(secret), kSecretSize);
    public_key->assign(reinterpret_cast<const char*>(own_public), kPublicKeySize);
  }
  // The fresh private key and the secret's copy are not kept.
  std::memset(own_private, 0, sizeof own_private);
  std::memset(secret, 0, sizeof secret);
  return ok;
}

bool LogCrypt::StartDeflate() {
  if (!compress_) return true;
  std::memset(&stream_, 0, sizeof stream_);
  // The version text pins the stream format that readers expect; zlib only
  // checks its major digit.
  if (deflateInit_(&stream_, Z_DEFAULT_COMPRESSION, "1.2.5", static_cast<int>(sizeof(z_stream))) != Z_OK) {
    return false;
  }
  deflating_ = true;
  return true;
}

void LogCrypt::EndDeflate() {
  if (!deflating_) return;
  deflateEnd(&stream_);
  deflating_ = false;
}

void LogCrypt::Deflate(std::string_view input, std::string* output) {
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream_.avail_in = static_cast<uInt>(input.size());
  // Runs until a pass leaves part of the output area unused, so that the
  // sync flush is complete. deflate's return codes tell nothing more here.
  unsigned char area[kDeflateChunk];
  for (;;) {
    stream_.next_out = area;
    stream_.avail_out = static_cast<uInt>(kDeflateChunk);
    deflate(&stream_, Z_SYNC_FLUSH);
    size_t produced = kDeflateChunk - stream_.avail_out;
    output->append(reinterpret_cast<const char*>(area), produced);
    if (produced < kDeflateChunk) break;
  }
  stream_.next_in = nullptr;
  stream_.avail_in = 0;
}

bool LogCrypt::Process(std::string_view input, std::string* output, bool final) {
  if (!ready_ || output == nullptr) return false;
  if (!encrypt_ && !compress_) {
    output->assign(input.data(), input.size());
    return true;
  }

  work_.clear();
  if (encrypt_) work_.swap(carry_);  // the carry goes in front of this piece
  if (compress_) {
    size_t before = work_.size();
    Deflate(input, &work_);
    segment_bytes_ += static_cast<uint32_t>(work_.size() - before);
  } else {
    work_.append(input.data(), input.size());
  }
  const bool segment_ends = segment_bytes_ > kSegmentLimit;

  if (encrypt_) {
    size_t rest = work_.size() % kCipherBlockSize;
    if (final || segment_ends) {
      if (rest) work_.append(kCipherBlockSize - rest, '\0');
    } else if (rest) {
      carry_.assign(work_, work_.size() - rest, rest);
      work_.resize(work_.size() - rest);
    }
    const uint8_t* key = reinterpret_cast<const uint8_t*>(key_.data());
    uint8_t* data = reinterpret_cast<uint8_t*>(work_.data());
    EncryptBlocks(data, work_.size() / kCipherBlockSize, key);
  }
  output->assign(work_);

  if (segment_ends) {
    segment_bytes_ = 0;
    output->append(reinterpret_cast<const char*>(tail_), kTailSize);
    output->append(reinterpret_cast<const char*>(header_), kHeaderSize);
    EndDeflate();
    ready_ = StartDeflate();
  }
  return true;
}

std::string LogCrypt::Header() const { return std::string(reinterpret_cast<const char*>(header_), kHeaderSize); }

std::string LogCrypt::Tail() const { return std::string(reinterpret_cast<const char*>(tail_), kTailSize); }

}  // namespace log_crypt
}  // namespace base
