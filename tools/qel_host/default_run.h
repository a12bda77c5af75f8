// The host's run without a scenario: load the plugin, init it, run frames, click the button,
// shut it down, and print what a person wants to see.
#pragma once

#include <string>

namespace qel_host {

struct DefaultRunOptions {
  std::string module_path;
  double seconds = 3.0;  // of frames at 60 per second, before and after the click
};

// Returns the process exit status: 0 unless the host itself failed (module not loadable).
int RunDefault(const DefaultRunOptions& options);

}  // namespace qel_host
