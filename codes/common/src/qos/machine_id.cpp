#include "qos/machine_id.h"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "log/logger.h"
#include "platform/network_adapters.h"
#include "platform/processor_info.h"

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
  plat::ProcessorSerial serial;
  if (plat::ReadProcessorSerial(&serial)) {
    cache = fmt::format("{:2x}{:2x}{:2x}{:2x}{:2x}{:2x}", serial.serial_low & 0xFFFF, serial.serial_low >> 16,
                        serial.serial_high & 0xFFFF, serial.serial_high >> 16, serial.signature & 0xFFFF,
                        serial.signature >> 16);
  }
  return cache;
}

void ResetMachineIdCacheForTesting() {
  MachineIdCache().clear();
  DashedIdCache().clear();
  ProcessorIdCache().clear();
}

}  // namespace ulbo_dvq::adapt_for_imports::qos
