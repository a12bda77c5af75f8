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
//     - await: {companion: N} | {platform: N} | {page: NAME}, within: SECONDS (10 unless given)
//                                  frames until the peer has received command N, or the page has
//                                  been told NAME (a listened message), once more than the awaits
//                                  of the same before it took: each await takes one. What a peer
//                                  receives comes from the plugin's other threads (the team-plan
//                                  writer asks for the formation once the file is written), so a
//                                  scenario awaits it instead of guessing a number of frames; past
//                                  SECONDS the scenario fails
//     - companion_flood: SECONDS   level-ups (current 2, 3, ...) each followed by a trait change
//                                  (one trait "Flood" at the level just sent), sent as fast as the
//                                  pipe takes them from a thread of their own for SECONDS while
//                                  frames go on; then frames until the page has received every
//                                  one (at most 30 s more)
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
  bool frame_times = false;     // the transcript also holds the time of every frame and of Uninit
};

// Plays the match. Returns 0 unless the host itself failed (bad scenario, module not
// loadable, no temporary folder, no stand-in game process).
int RunMatch(const MatchOptions& options);

}  // namespace qel_host
