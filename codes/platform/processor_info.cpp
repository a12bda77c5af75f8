#include "platform/processor_info.h"

#include <cstring>

// The compiler's CPUID intrinsics work alike on every system it targets.
#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define QEL_HAS_CPUID 1
#endif

namespace plat {

std::string ProcessorBrandText() {
#ifdef QEL_HAS_CPUID
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) == 0 || a < 0x80000004u) return std::string();
  char brand[49] = {};
  for (unsigned leaf = 0; leaf < 3; ++leaf) {
    __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
    std::memcpy(brand + 16 * leaf, &a, 4);
    std::memcpy(brand + 16 * leaf + 4, &b, 4);
    std::memcpy(brand + 16 * leaf + 8, &c, 4);
    std::memcpy(brand + 16 * leaf + 12, &d, 4);
  }
  return std::string(brand);
#else
  return std::string();
#endif
}

bool ReadProcessorSerial(ProcessorSerial* out) {
#ifdef QEL_HAS_CPUID
  unsigned int eax1 = 0, ebx1 = 0, ecx1 = 0, edx1 = 0;
  if (!__get_cpuid(1, &eax1, &ebx1, &ecx1, &edx1) || (edx1 & (1u << 18)) == 0) return false;
  unsigned int eax3 = 0, ebx3 = 0, ecx3 = 0, edx3 = 0;
  __cpuid(3, eax3, ebx3, ecx3, edx3);
  out->signature = eax1;
  out->serial_low = ecx3;
  out->serial_high = edx3;
  return true;
#else
  (void)out;
  return false;
#endif
}

}  // namespace plat
