// What the processor says about itself (the CPUID instruction on x86).
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// The processor's 48-byte brand text up to its first zero byte (empty when
// the processor does not report one, or is not an x86 processor).
std::string ProcessorBrandText();

// The processor's signature (CPUID leaf 1, EAX) and the two words of its
// serial number (leaf 3, ECX and EDX).
struct ProcessorSerial {
  uint32_t signature = 0;
  uint32_t serial_low = 0;   // leaf 3 ECX
  uint32_t serial_high = 0;  // leaf 3 EDX
};
// True with *out filled when the processor reports a serial number (leaf 1,
// EDX bit 18); false otherwise.
bool ReadProcessorSerial(ProcessorSerial* out);

}  // namespace plat
