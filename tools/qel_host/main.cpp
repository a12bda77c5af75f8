// qel_host: the stand-in overlay host. Loads qel_helper.so, runs it as the overlay host would
// and prints what happened.
//
//   qel_host [--module PATH] [--scenario FILE] [--transcript FILE] [--frame-times] [--cleanup]
//   qel_host [--module PATH] --seconds N      (load, init, frames and a click; no peers)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/host.h"
#include "default_run.h"
#include "platform/program_arguments.h"
#include "scenario.h"

int main(int argc, char** argv) {
  qel_host::DefaultRunOptions options;
  options.module_path = qel_host::DefaultModulePath();
  qel_host::MatchOptions match;
  bool default_run = false;
  // UTF-8 (on Windows from the UTF-16 command line), as the match takes its file names.
  const std::vector<std::string> args = plat::ProgramArguments(argc, argv);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--module" && i + 1 < args.size()) {
      options.module_path = args[++i];
    } else if (arg == "--seconds" && i + 1 < args.size()) {
      options.seconds = std::atof(args[++i].c_str());
      default_run = true;
    } else if (arg == "--scenario" && i + 1 < args.size()) {
      match.scenario_path = args[++i];
    } else if (arg == "--transcript" && i + 1 < args.size()) {
      match.transcript_path = args[++i];
    } else if (arg == "--frame-times") {
      match.frame_times = true;
    } else if (arg == "--cleanup") {
      match.cleanup = true;
    } else if (arg == "--help" || arg == "-h") {
      std::printf(
          "usage: qel_host [--module PATH] [--scenario FILE] [--transcript FILE] [--frame-times]\n"
          "                [--cleanup]\n"
          "       qel_host [--module PATH] --seconds N\n");
      return 0;
    } else {
      std::fprintf(stderr, "qel_host: unknown argument %s (try --help)\n", arg.c_str());
      return 2;
    }
  }
  if (default_run) return qel_host::RunDefault(options);
  match.module_path = options.module_path;
  return qel_host::RunMatch(match);
}
