#include "log_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "log/ecc.h"
#include "log/log_cipher.h"
#include "platform/byte_order.h"

namespace log_tools {
namespace {

constexpr size_t kHeaderSize = 150;
constexpr size_t kTailSize = 12;
constexpr size_t kBlock = 8;
constexpr uint32_t kFormatVersion = 101;
constexpr size_t kInflateChunk = 64 * 1024;

const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string ExpectedTail(uint32_t created) {
  std::string tail(kTailSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(tail.data());
  p[0] = 0x88;
  p[1] = 0x98;
  plat::StoreLe32(p + 2, created);
  p[10] = 0xA8;
  p[11] = 0xB8;
  return tail;
}

void Decipher(std::string& data, const uint8_t* key) {
  auto* p = reinterpret_cast<uint8_t*>(data.data());
  for (size_t i = 0; i + kBlock <= data.size(); i += kBlock) base::log_crypt::DecryptBlock(p + i, key);
}

// Drops the zero bytes (at most 7) with which the container pads the last
// block of a segment or stream.
void StripPadding(std::string& data) {
  size_t n = 0;
  while (n < kBlock - 1 && n < data.size() && data[data.size() - 1 - n] == '\0') ++n;
  if (n > 0) data.erase(data.size() - n);
}

class Reader {
 public:
  Reader(std::string_view file, const std::optional<PrivateKey>& key, const TextSink& sink, KindHint hint)
      : file_(file), key_(key), sink_(sink), hint_(hint) {}

  ReadReport Run() {
    if (!ReadHeader()) return report_;
    if (report_.kind == ContainerKind::kMemoryRing) {
      ReadRing();
    } else {
      ReadLogFile();
    }
    return report_;
  }

 private:
  void Problem(std::string text) { report_.problems.push_back(std::move(text)); }

  bool ReadHeader() {
    if (file_.size() < kHeaderSize) {
      Problem("file too short for a log container header: " + std::to_string(file_.size()) + " of 150 bytes");
      return false;
    }
    const uint8_t* h = Bytes(file_);
    if (plat::LoadLe16(h) != 0x9686 || plat::LoadLe16(h + 148) != 0xB6A6) {
      Problem("not a log container: the header's magic numbers are wrong");
      return false;
    }
    if (plat::LoadLe32(h + 12) != kFormatVersion) {
      Problem("unknown container format version " + std::to_string(plat::LoadLe32(h + 12)) + " (expected 101)");
      return false;
    }
    if (h[2] > 1 || h[3] > 1) {
      Problem("damaged header: the encrypted and compressed flags must be 0 or 1");
      return false;
    }
    report_.encrypted = h[2] == 1;
    report_.compressed = h[3] == 1;
    report_.created = plat::LoadLe32(h + 4);
    report_.key_index = plat::LoadLe32(h + 16);
    header_ = file_.substr(0, kHeaderSize);
    tail_ = ExpectedTail(report_.created);

    if (hint_ == KindHint::kMemoryRing) {
      report_.kind = ContainerKind::kMemoryRing;
    } else if (hint_ == KindHint::kLogFile) {
      report_.kind = ContainerKind::kLogFile;
    } else if (report_.compressed) {
      report_.kind = ContainerKind::kLogFile;  // the memory log never compresses
    } else if (report_.encrypted) {
      report_.kind = ContainerKind::kMemoryRing;  // log files encipher only with compression
    } else {
      // Both plain: a log file's text begins with its file head.
      static constexpr std::string_view kFileHead = "\xEF\xBB\xBFlog created at: ";
      report_.kind = file_.substr(kHeaderSize, kFileHead.size()) == kFileHead ? ContainerKind::kLogFile
                                                                              : ContainerKind::kMemoryRing;
    }
    if (report_.kind == ContainerKind::kMemoryRing && report_.compressed) {
      Problem("a memory ring is never compressed, but this header says it is");
      return false;
    }

    if (report_.encrypted) {
      if (!key_) {
        Problem("the file is enciphered: the recipient's private key is needed (--key FILE)");
        return false;
      }
      const base::ecc_curve* curve = base::ecc_secp256k1();
      if (!base::ecc_valid_public_key(h + 20, curve)) {
        Problem("damaged header: its public key is not a point of secp256k1");
        return false;
      }
      uint8_t secret[32];
      if (!base::ecc_shared_secret(h + 20, key_->data(), secret, curve)) {
        Problem("the shared secret could not be computed (invalid private key or no random data)");
        return false;
      }
      std::memcpy(cipher_key_, secret, sizeof cipher_key_);
      std::memset(secret, 0, sizeof secret);
    }
    return true;
  }

  // ---- log files ----------------------------------------------------------

  void ReadLogFile() {
    std::string_view body = file_.substr(kHeaderSize);
    bool closed = body.size() >= kTailSize && body.substr(body.size() - kTailSize) == tail_;
    if (closed) {
      body.remove_suffix(kTailSize);
    } else {
      // A file cut inside its closing tail: leave out the tail's first bytes.
      for (size_t k = kTailSize - 1; k >= 2; --k) {
        if (body.size() < k || body.substr(body.size() - k) != std::string_view(tail_).substr(0, k)) continue;
        if (report_.encrypted && (body.size() - k) % kBlock != 0) continue;
        body.remove_suffix(k);
        break;
      }
    }

    if (!report_.compressed) {
      ++report_.segments;
      if (report_.encrypted) {
        std::string plain = WholeBlocks(body, 1);
        Decipher(plain, cipher_key_);
        StripPadding(plain);
        Emit(plain);
      } else {
        Emit(body);
      }
    } else {
      // Segments are separated by a tail followed by the same header again.
      const std::string boundary = tail_ + std::string(header_);
      // A searcher that stays fast on input made to resemble the boundary.
      const std::boyer_moore_horspool_searcher searcher(boundary.begin(), boundary.end());
      size_t index = 0;
      size_t start = 0;
      for (;;) {
        auto found = std::search(body.begin() + static_cast<std::ptrdiff_t>(start), body.end(), searcher);
        size_t end = found == body.end() ? std::string_view::npos : static_cast<size_t>(found - body.begin());
        bool last = end == std::string_view::npos;
        std::string_view segment = body.substr(start, last ? std::string_view::npos : end - start);
        ++index;
        ReadCompressedSegment(segment, index, !last || closed);
        ++report_.segments;
        if (last) break;
        start = end + boundary.size();
      }
    }
    if (!closed) {
      Problem(
          "the file ends without its closing tail: it was cut off, or the logger did not shut down "
          "(the text above is what the file holds)");
    }
  }

  // The whole blocks of data; reports a trailing partial block.
  std::string WholeBlocks(std::string_view data, size_t segment) {
    size_t rest = data.size() % kBlock;
    if (rest) {
      Problem("segment " + std::to_string(segment) + ": " + std::to_string(rest) +
              " trailing bytes do not make a whole cipher block (cut off); they were left out");
    }
    return std::string(data.substr(0, data.size() - rest));
  }

  void ReadCompressedSegment(std::string_view segment, size_t index, bool ended) {
    std::string data;
    if (report_.encrypted) {
      data = WholeBlocks(segment, index);
      Decipher(data, cipher_key_);
      StripPadding(data);
    } else {
      data.assign(segment);
    }
    if (data.empty()) {
      if (segment.empty() && index > 1 && ended) return;
      if (!segment.empty() || index == 1) Problem("segment " + std::to_string(index) + ": no data");
      return;
    }

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
      Problem("segment " + std::to_string(index) + ": the decompressor could not start");
      return;
    }
    zs.next_in = reinterpret_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    std::string out(kInflateChunk, '\0');
    size_t produced_total = 0;
    int rc = Z_OK;
    for (;;) {
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&zs, Z_SYNC_FLUSH);
      size_t produced = out.size() - zs.avail_out;
      if (produced) {
        Emit(std::string_view(out.data(), produced));
        produced_total += produced;
      }
      if (rc != Z_OK) break;
      if (zs.avail_in == 0 && produced < out.size()) break;
    }
    const size_t consumed = data.size() - zs.avail_in;
    std::string zlib_message = zs.msg ? zs.msg : "";
    inflateEnd(&zs);

    const std::string where = "segment " + std::to_string(index) + ": ";
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR) {
      std::string what = produced_total == 0 && index == 1 && report_.encrypted
                             ? "the data does not decompress (wrong private key, or damaged data)"
                             : "compressed data damaged";
      Problem(where + what + " after " + std::to_string(produced_total) + " bytes of text" +
              (zlib_message.empty() ? "" : " (zlib: " + zlib_message + ")") + "; the rest of the segment was skipped");
      return;
    }
    if (rc == Z_STREAM_END && consumed < data.size()) {
      Problem(where + std::to_string(data.size() - consumed) +
              " bytes after the end of the compressed stream were skipped");
      return;
    }
    // Every piece ends with a sync flush (00 00 FF FF); a segment that stops
    // elsewhere was cut inside a piece.
    static const char kSyncMarker[4] = {0, 0, '\xff', '\xff'};
    if (rc != Z_STREAM_END && (data.size() < 4 || std::memcmp(data.data() + data.size() - 4, kSyncMarker, 4) != 0)) {
      Problem(where + "the compressed data stops inside a piece (cut off); the text above ends early");
    }
  }

  void Emit(std::string_view text) {
    if (!text.empty()) sink_(text);
  }

  // ---- memory rings -------------------------------------------------------

  struct Record {
    std::string_view time;  // "YYYY-MM-DD hh:mm:ss.xxx"
    std::string_view text;
  };

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  // True when a record line starts at text[i]: "\n[YYYY-MM-DD hh:mm:ss.xxx]".
  static bool RecordStartsAt(std::string_view text, size_t i) {
    static const char kShape[] = "\n[dddd-dd-dd dd:dd:dd.ddd]";
    const size_t n = sizeof kShape - 1;
    if (i + n > text.size()) return false;
    for (size_t k = 0; k < n; ++k) {
      char want = kShape[k];
      char got = text[i + k];
      if (want == 'd' ? !IsDigit(got) : got != want) return false;
    }
    return true;
  }

  void ReadRing() {
    if (file_.size() < kHeaderSize + kTailSize) {
      Problem("a memory ring needs its header and its tail; the file is only " + std::to_string(file_.size()) +
              " bytes");
      return;
    }
    std::string_view ring = file_.substr(kHeaderSize, file_.size() - kHeaderSize - kTailSize);
    if (file_.substr(file_.size() - kTailSize) != tail_) {
      Problem("the ring's tail is missing or damaged (the file may be cut off)");
    }
    if (report_.encrypted && ring.size() % kBlock) {
      Problem("the ring's size is not a whole number of cipher blocks; the last " +
              std::to_string(ring.size() % kBlock) + " bytes were left out");
      ring = ring.substr(0, ring.size() - ring.size() % kBlock);
    }

    // Runs of record bytes in ring order, cut where the ring holds no
    // records: never-written space (zero bytes) and the blank gap that a
    // wrap leaves at the ring's end.
    plain_.clear();
    std::vector<std::pair<size_t, size_t>> runs;  // [begin, end) in plain_
    size_t run_begin = 0;
    auto close_run = [&]() {
      if (plain_.size() > run_begin) runs.emplace_back(run_begin, plain_.size());
      run_begin = plain_.size();
    };
    if (report_.encrypted) {
      static const char kBlank[kBlock] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
      static const char kZero[kBlock] = {};
      plain_.reserve(ring.size());
      for (size_t i = 0; i < ring.size(); i += kBlock) {
        const char* block = ring.data() + i;
        if (std::memcmp(block, kBlank, kBlock) == 0 || std::memcmp(block, kZero, kBlock) == 0) {
          close_run();
          continue;
        }
        char clear[kBlock];
        std::memcpy(clear, block, kBlock);
        base::log_crypt::DecryptBlock(reinterpret_cast<uint8_t*>(clear), cipher_key_);
        plain_.append(clear, kBlock);
      }
      close_run();
    } else {
      for (size_t i = 0; i < ring.size(); ++i) {
        if (ring[i] == '\0') {
          close_run();
          continue;
        }
        plain_.push_back(ring[i]);
      }
      close_run();
      // The blank gap of a wrap lies at the ring's end.
      if (!runs.empty() && runs.back().second == plain_.size()) {
        size_t& end = runs.back().second;
        while (end > runs.back().first && plain_[end - 1] == ' ') --end;
        if (end == runs.back().first) runs.pop_back();
      }
    }

    std::vector<Record> records;
    size_t skipped = 0;
    std::string_view all(plain_);
    for (const auto& [begin, end] : runs) {
      std::string_view run = all.substr(begin, end - begin);
      size_t i = 0;
      while (i < run.size() && !RecordStartsAt(run, i)) ++i;
      // Bytes before a run's first record: what is left of an overwritten
      // record, an earlier run's data, or the carry of a record that went on
      // after a wrap.
      skipped += i;
      while (i < run.size()) {
        size_t next = i + 1;
        while (next < run.size() && !RecordStartsAt(run, next)) ++next;
        records.push_back({run.substr(i + 2, 23), run.substr(i, next - i)});
        i = next;
      }
    }
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.time < b.time; });
    for (const Record& r : records) Emit(r.text);
    report_.records = records.size();
    if (skipped) {
      report_.notes.push_back(std::to_string(skipped) +
                              " bytes that belong to no whole record (the oldest, partly overwritten "
                              "record, or an earlier run's data) were left out");
    }
    if (records.empty() && !runs.empty()) {
      Problem(report_.encrypted ? "no record could be read from the ring (wrong private key, or damaged data)"
                                : "no record could be read from the ring (damaged data)");
    }
  }

  std::string_view file_;
  const std::optional<PrivateKey>& key_;
  const TextSink& sink_;
  KindHint hint_;
  ReadReport report_;
  std::string_view header_;
  std::string tail_;
  uint8_t cipher_key_[16] = {};
  std::string plain_;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ReadReport ReadLogContainer(std::string_view file, const std::optional<PrivateKey>& key, const TextSink& sink,
                            KindHint hint) {
  Reader reader(file, key, sink, hint);
  return reader.Run();
}

std::string ToHex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

bool FromHex(std::string_view text, uint8_t* out, size_t size) {
  if (text.size() != 2 * size) return false;
  for (size_t i = 0; i < size; ++i) {
    int hi = HexValue(text[2 * i]);
    int lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

std::optional<PrivateKey> ParsePrivateKeyFile(std::string_view text, std::string* error) {
  auto fail = [error](const char* why) -> std::optional<PrivateKey> {
    if (error) *error = why;
    return std::nullopt;
  };
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    PrivateKey key{};
    if (!FromHex(line, key.data(), key.size())) return fail("the key must be 64 hexadecimal digits");
    uint8_t public_key[64];
    if (!base::ecc_compute_public_key(key.data(), public_key, base::ecc_secp256k1()))
      return fail("the key is not a valid secp256k1 private key (zero, or not below the group order)");
    return key;
  }
  return fail("no key found (only empty or comment lines)");
}

}  // namespace log_tools
