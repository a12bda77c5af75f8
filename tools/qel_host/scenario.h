// The stand-in host's match: the plugin in a temporary game folder with a stand-in game process
// ("Drovenholm.exe"), the two pipe peers, and the page played through the function table;
// steps taken from a scenario (a YAML document) or from the built-in match.
//
// Scenario format (every key optional except steps):
//   team_plans: FILE        starting Config/QelTeamPlansPreferences.yaml (path relative to the
//                           scenario file)
//   files:                  contents of the web-mode marker file and of the lineup-id file
//     lmdebug.txt: "[Merrow]\nWebMode=1\n"
//     qel_lineup.txt: "12"
//   steps:                  run in order, each one of:
//     - frames: N
//     - companion: {cmd: N, mode:, map:, queue:, width:, height:, current:, last:, level:,
//                   traits: [[name, level], ...], count: N}
//     - platform: {cmd: N, text: "..."}
//     - page: {call: SERVICE, body: TEXT or MAPPING}
//     - page: {listen: NAME}
//     - page: {broadcast: NAME, body: TEXT}
//     - click: button
//     - key: f2 | backquote
//     - stop_companion: true
//     - stop_platform: true
// Examples: tools/qel_host/scenarios/.
#pragma once

#include <string>

namespace qel_host {

struct MatchOptions {
  std::string module_path;      // qel_helper.so
  std::string scenario_path;    // empty: the built-in match
  std::string scenario_text;    // used when scenario_path is empty and this is not
  std::string transcript_path;  // empty: no JSON lines
  bool cleanup = false;         // remove the match folder at the end (the log goes with it)
  bool quiet = false;           // no readable account on the console
};

// Plays the match. Returns 0 unless the host itself failed (bad scenario, module not
// loadable, no temporary folder, no stand-in game process).
int RunMatch(const MatchOptions& options);

}  // namespace qel_host
