#pragma once
// The web panel's address: the guide page of the server that the web mode chooses, followed
// (after the page's fragment) by the game queue and a lineup id as query values.

#include <cstdint>
#include <string>

namespace qel {

// The guide page of the release (any mode but 1 and 2), qa (1) or test (2) web server.
const char16_t* GuidePageAddress(int32_t web_mode);

// The web mode: key "WebMode" of section "Merrow" in the marker file "C:\lmdebug.txt"; 0 when
// the file or key is missing.
int32_t ReadWebMode();

// The lineup id in "qel_lineup.txt" one folder above the folder of `module_path` (the plugin
// file): one decimal integer, optionally after blanks and with a sign. 0 when the path is
// empty, the file is missing or unreadable, or it does not begin with a number that fits 32 bits.
int32_t ReadLineupId(const std::u16string& module_path);

// base + "?game_mode=" + queue_id + "&set_lineup_id=" + lineup_id (decimal).
std::u16string PanelAddress(const char16_t* base, int32_t queue_id, int32_t lineup_id);

}  // namespace qel
