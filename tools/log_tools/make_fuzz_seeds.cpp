// log_fuzz_seeds: writes seed inputs for the log reader's fuzz target.
//
//   log_fuzz_seeds FOLDER
//
// The fuzz target reads with a fixed private key (31 zero bytes, then 7).
// Seeds enciphered for any other key stop at the key check, so this program
// installs that key's public key as the recipient key and writes, through
// the logger's own container, file sink layout and memory ring, small log
// files and ring files of every kind the reader knows: log files plain,
// compressed, and compressed and enciphered (the logger's own form); rings
// plain and enciphered, one that has wrapped, and dumps of them. Each seed is
// read back with the key before it is kept. Exit code 0 when all were
// written and read back whole.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "log/ecc.h"
#include "log/log_container.h"
#include "log/log_format.h"
#include "log/logger.h"
#include "log/mem_log_ring.h"
#include "log_reader.h"
#include "platform/text_encoding.h"
#include "platform/program_arguments.h"
#include "platform/windows_path.h"

namespace fs = std::filesystem;
using base::log_crypt::LogCrypt;

namespace {

// The fuzz target's key: keep in step with fuzz/log_reader_fuzz.cpp.
log_tools::PrivateKey FuzzKey() {
  log_tools::PrivateKey k{};
  k[31] = 7;
  return k;
}

base::log_record Record(int i) {
  base::log_record record;
  record.time = {1709647629 + i, 42000000 + i};
  record.thread_id = 4242 + static_cast<uint32_t>(i % 3);
  record.file = "seed.cpp";
  record.line = 10 + i;
  record.level = base::LevelOf(i % 7);
  record.message = "[seed]record " + std::to_string(i) + (i % 2 ? " \xE4\xB8\xAD text" : " {} text");
  return record;
}

// A log file as the file sink writes it: header, head, lines, shut-down line, tail.
std::string LogFile(bool encrypt, bool compress, int lines) {
  LogCrypt crypt(0, encrypt, compress);
  std::string out = crypt.Header();
  std::string piece;
  std::string head =
      "\xEF\xBB\xBF"
      "log created at: 2024-03-05 14:07:09.042"
      "\nLOG format: [YYYY-MM-DD hh:mm:ss.xxx][tid][LEVEL][FILE(LINE)]FUNCTION\tmessage";
  if (!crypt.Process(head, &piece, false)) return {};
  out += piece;
  for (int i = 0; i < lines; ++i) {
    std::string line;
    base::AppendRecordLine(line, Record(i));
    if (!crypt.Process(line, &piece, false)) return {};
    out += piece;
  }
  if (!crypt.Process("\nlog shutdown at: 2024-03-05 14:07:10.001", &piece, true)) return {};
  out += piece;
  out += crypt.Tail();
  return out;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A memory ring of ring_size bytes with `records` records, as its mapped
// file (dump: as DumpToFile writes it, oldest first).
std::string Ring(const fs::path& folder, bool encrypt, uint32_t ring_size, int records, bool dump) {
  const fs::path path = folder / "ring.tmp";
  const fs::path dump_path = folder / "dump.tmp";
  std::string bytes;
  {
    base::mem_log ring(ring_size);
    if (!ring.Open(plat::Utf8ToUtf16(path.string()).c_str(), encrypt)) return {};
    for (int i = 0; i < records; ++i) {
      base::log_record record = Record(i);
      const std::string message = record.message;
      record.message.clear();
      ring.Write(record, message);
    }
    if (dump) {
      if (!ring.DumpToFile(plat::Utf8ToUtf16(dump_path.string()).c_str())) return {};
    } else if (!ring.Flush()) {
      return {};
    }
    ring.Close();
  }
  bytes = ReadAll(dump ? dump_path : path);
  std::error_code ec;
  fs::remove(path, ec);
  fs::remove(dump_path, ec);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = plat::ProgramArguments(argc, argv);
  if (args.size() != 2 || args[1].empty() || args[1][0] == '-') {
    std::cerr << "usage: log_fuzz_seeds FOLDER\n";
    return 1;
  }
  const fs::path folder = plat::FilePathFromUtf8(args[1]);
  std::error_code ec;
  fs::create_directories(folder, ec);
  const log_tools::PrivateKey key = FuzzKey();
  base::log_crypt::PublicKey public_key{};
  if (!base::ecc_compute_public_key(key.data(), public_key.data(), base::ecc_secp256k1())) return 1;
  const std::array<base::log_crypt::PublicKey, base::log_crypt::kRecipientKeyCount> keys{public_key, public_key,
                                                                                         public_key};
  LogCrypt::SetRecipientKeysForTesting(&keys);

  struct Seed {
    const char* name;
    std::string bytes;
    log_tools::ContainerKind kind;
  };
  const auto log = log_tools::ContainerKind::kLogFile;
  const auto ring = log_tools::ContainerKind::kMemoryRing;
  const Seed seeds[] = {
      {"log_plain", LogFile(false, false, 6), log},
      {"log_compressed", LogFile(false, true, 12), log},
      {"log_enciphered_compressed", LogFile(true, true, 12), log},
      {"log_enciphered_compressed_empty", LogFile(true, true, 0), log},
      {"ring_plain", Ring(folder, false, 2048, 8, false), ring},
      {"ring_plain_wrapped", Ring(folder, false, 1024, 40, false), ring},
      {"ring_enciphered", Ring(folder, true, 2048, 8, false), ring},
      {"ring_enciphered_wrapped_dump", Ring(folder, true, 1024, 40, true), ring},
      {"ring_plain_dump", Ring(folder, false, 4096, 5, true), ring},
  };
  int failures = 0;
  for (const Seed& seed : seeds) {
    size_t text = 0;
    const log_tools::ReadReport report =
        log_tools::ReadLogContainer(seed.bytes, key, [&text](std::string_view piece) { text += piece.size(); });
    if (seed.bytes.empty() || report.kind != seed.kind || !report.complete() || text == 0) {
      std::cerr << "log_fuzz_seeds: seed " << seed.name << " does not read back ("
                << (report.problems.empty() ? std::string("no text") : report.problems.front()) << ")\n";
      ++failures;
      continue;
    }
    std::ofstream out(folder / seed.name, std::ios::binary | std::ios::trunc);
    out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) ++failures;
  }
  LogCrypt::SetRecipientKeysForTesting(nullptr);
  return failures == 0 ? 0 : 1;
}
