#include "platform/machine_guid_sources.h"

#include <atomic>

#include "platform/system_parts.h"

namespace plat {
namespace {
std::atomic<MachineGuidSources*> g_replacement{nullptr};
}  // namespace

MachineGuidSources& CurrentMachineGuidSources() {
  if (MachineGuidSources* replaced = g_replacement.load()) return *replaced;
  return system_parts::MachineGuid();
}

MachineGuidSources* SetMachineGuidSourcesForTesting(MachineGuidSources* sources) {
  return g_replacement.exchange(sources);
}

}  // namespace plat
