// MD5 throughput on a 64 MiB buffer: our digest against OpenSSL's in the same run.
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "qos/md5.h"

namespace {

constexpr size_t kSize = 64u << 20;

const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> buffer = [] {
    std::vector<uint8_t> b(kSize);
    std::mt19937 gen(42);
    for (auto& x : b) x = static_cast<uint8_t>(gen());
    return b;
  }();
  return buffer;
}

void BM_Md5Ours(benchmark::State& state) {
  const auto& data = Buffer();
  for (auto _ : state) {
    MD5 md5;
    md5.Update(data.data(), data.size());
    md5.Final();
    benchmark::DoNotOptimize(md5.digest()[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void BM_Md5OpenSsl(benchmark::State& state) {
  const auto& data = Buffer();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

}  // namespace

BENCHMARK(BM_Md5Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Md5OpenSsl)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
