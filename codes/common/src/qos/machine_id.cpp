#include "qos/machine_id.h"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "log/logger.h"
#include "platform/network_adapters.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace ulbo_dvq::adapt_for_imports::qos {
namespace {

constexpr uint32_t kFirstBufferBytes = 648;

std::string& MachineIdCache() {
  static std::string cache;
  return cache;
}
std::string& DashedIdCache() {
  static std::string cache;
  return cache;
}
std::string& ProcessorIdCache() {
  static std::string cache;
  return cache;
}

// The first adapter's address, or false (logged when the list is empty).
bool FirstAdapterAddress(std::vector<uint8_t>& address) {
  std::vector<plat::NetworkAdapter> adapters;
  uint32_t size = kFirstBufferBytes;
  uint32_t result = plat::ListNetworkAdapters(&adapters, &size);
  if (result == plat::kAdapterListBufferOverflow) result = plat::ListNetworkAdapters(&adapters, &size);
  if (result != plat::kAdapterListOk) return false;
  if (adapters.empty()) {
    BASE_LOG_ERROR("GetAdaptersInfo result is NULL!");
    return false;
  }
  address = adapters.front().address;
  return true;
}

}  // namespace

std::string get_machine_id() {
  std::string& cache = MachineIdCache();
  if (!cache.empty()) return cache;
  std::vector<uint8_t> address;
  if (FirstAdapterAddress(address)) {
    std::string text;
    for (uint8_t byte : address) text += fmt::format("{:2x}", byte);
    cache = text;
  }
  return cache;
}

std::string get_machine_id_dashed() {
  std::string& cache = DashedIdCache();
  if (!cache.empty()) return cache;
  std::vector<uint8_t> address;
  if (FirstAdapterAddress(address)) {
    std::string text;
    for (uint8_t byte : address) text += fmt::format("-{:2x}", byte);
    if (!text.empty()) text.erase(0, 1);
    cache = text;
  }
  return cache;
}

std::string get_processor_id() {
  std::string& cache = ProcessorIdCache();
  if (!cache.empty()) return cache;
#if defined(__i386__) || defined(__x86_64__)
  unsigned int eax1 = 0, ebx1 = 0, ecx1 = 0, edx1 = 0;
  if (__get_cpuid(1, &eax1, &ebx1, &ecx1, &edx1) && (edx1 & (1u << 18)) != 0) {
    unsigned int eax3 = 0, ebx3 = 0, ecx3 = 0, edx3 = 0;
    __cpuid(3, eax3, ebx3, ecx3, edx3);
    cache = fmt::format("{:2x}{:2x}{:2x}{:2x}{:2x}{:2x}", ecx3 & 0xFFFF, ecx3 >> 16, edx3 & 0xFFFF, edx3 >> 16,
                        eax1 & 0xFFFF, eax1 >> 16);
  }
#endif
  return cache;
}

void ResetMachineIdCacheForTesting() {
  MachineIdCache().clear();
  DashedIdCache().clear();
  ProcessorIdCache().clear();
}

}  // namespace ulbo_dvq::adapt_for_imports::qos
