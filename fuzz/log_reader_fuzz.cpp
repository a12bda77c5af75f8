// libFuzzer target: the log reader on arbitrary bytes, with a fixed private
// key, as a log file and as a memory ring. Its seeds are enciphered for this
// key by log_fuzz_seeds (make_fuzz_seeds.cpp holds the same key).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "log_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static const std::optional<log_tools::PrivateKey> key = [] {
    log_tools::PrivateKey k{};
    k[31] = 7;
    return std::optional<log_tools::PrivateKey>(k);
  }();
  size_t total = 0;
  auto sink = [&total](std::string_view text) { total += text.size(); };
  log_tools::ReadLogContainer(input, key, sink, log_tools::KindHint::kAuto);
  log_tools::ReadLogContainer(input, key, sink, log_tools::KindHint::kMemoryRing);
  log_tools::ReadLogContainer(input, std::nullopt, sink, log_tools::KindHint::kLogFile);
  return 0;
}
