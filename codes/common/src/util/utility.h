// Text utilities: UTF-16 <-> UTF-8, replacement, hexadecimal, prefixes and suffixes, GUID
// texts, escaping. Narrow texts hold UTF-8, wide texts UTF-16. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/guid.h"

namespace ulbo_dvq::common {

// Encodes each UTF-16 unit on its own (1 to 3 bytes; surrogate halves are not combined, each
// becomes 3 bytes). An empty input clears `out`. Always returns true.
bool WideToUtf8(std::u16string_view in, std::string& out);

// Decodes by the lead byte's length (0xFC 6, 0xF8 5, 0xF0 4, 0xE0 3, 0xC0 2, else 1), one
// UTF-16 unit per sequence (4 to 6 byte sequences keep the low 16 bits of the code point,
// a stray byte is sign-extended). Continuation bytes are not checked. A sequence that runs
// past the end returns false and leaves `out` unchanged. Inverts WideToUtf8.
bool Utf8ToWide(std::string_view in, std::u16string& out);

// Replaces every occurrence of `search` in `text` by `replacement`. Each search starts again
// at the beginning of the text, as long as the replacement is shorter than the searched text
// and does not contain it (so replacing "aa" by "a" in "aaa" gives "a"); otherwise the search
// goes on behind the inserted replacement, so the call always ends. An empty `search`
// changes nothing. For a one-character `search` both ways give the same result.
void ReplaceAll(std::string& text, std::string_view search, std::string_view replacement);

// '0'-'9' -> 0-9, 'A'-'F' and 'a'-'f' -> 10-15, anything else 0.
uint8_t HexCharValue(char c);
// Byte i = HexCharValue(text[2i]) * 16 + HexCharValue(text[2i+1]) for i < count. Returns
// false, writing nothing, when `text` holds fewer than 2 * count characters.
bool HexToBytes(std::string_view text, uint8_t* out, size_t count);
// 0-9 -> '0'-'9', 10-15 -> 'A'-'F' (only the low nibble is used).
char NibbleToHexChar(uint8_t value);
// Two upper-case digits per byte, high nibble first. False when `out` cannot be sized.
bool BytesToHex(std::string& out, const uint8_t* bytes, size_t count);
// Parses a hex text whose letters a-z/A-Z count from 10 upward (8-bit arithmetic), one byte
// per two characters, an odd last character a byte of its own. Any other character gives
// false. `out` (may be null) receives the bytes, `out_length` (may be null) their number.
bool HexTextToBytes(std::string_view text, std::string* out, size_t* out_length);
// True when every character is a decimal digit (true for the empty text).
bool IsDigits(std::string_view text);

bool EndsWith(std::string_view text, std::string_view suffix, bool ignore_case);
bool EndsWith(std::u16string_view text, std::u16string_view suffix, bool ignore_case);
bool StartsWith(std::string_view text, std::string_view prefix, bool ignore_case);
bool StartsWith(std::u16string_view text, std::u16string_view prefix, bool ignore_case);

// Fills `count` bytes from the C library's generator, seeded with the time on the first call
// in the process. Not for secrets. False for a null buffer.
bool RandomBytes(void* buffer, size_t count);

// "%Y-%m-%d %H:%M:%S" read as local time -> seconds since 1970; -1 when it does not parse.
int64_t ParseTimeText(std::string_view text);

// Reads the whole file. False when it cannot be opened or not every byte was read.
bool ReadFileText(std::u16string_view path, std::string& out);

// A GUID in the system's layout.
using Guid = plat::Guid;
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case. Always true here.
bool GuidToText(const Guid& guid, std::string& out);
// Parses the form above (braces required, either case). False on any other text.
bool GuidFromText(std::string_view text, Guid& out);
// A new GUID (plat::CreateGuid). False when none can be made.
bool CreateGuid(Guid& out);

// Per UTF-16 unit: letters, digits and *@-_+./ unchanged, units above 0xFF as "%uXXXX",
// others as "%XX" (lower-case hex). False when `in` is not convertible.
bool EscapeText(std::string_view in, std::string& out);

// The system's ANSI code page is UTF-8 on this platform; these convert accordingly.
bool AnsiToWide(std::string_view in, std::u16string& out);
bool WideToAnsi(std::u16string_view in, std::string& out);
bool AnsiToUtf8(std::string_view in, std::string& out);
bool Utf8ToAnsi(std::string_view in, std::string& out);

// Turns CR LF, LF, U+FF1A, U+201C, U+201D, '|', '"', ';', U+3002, '+', ',' and U+FF0C into "#".
void MaskSeparators(std::string& text);

}  // namespace ulbo_dvq::common
