// The data cache: small blobs kept in enciphered files, one per type (1 or 2), with the time
// they were written and the minutes for which they count as fresh.
//
// File "<cache folder>\cache_data_<type>.dat", little-endian: type (u32), written at (u64,
// local time in minutes since 1601-01-01), validity (u32, minutes), length (u32), then
// `length` bytes of the data enciphered with TEA (cache/tea.h) under the key text's first 16
// characters.
//
// Thread-safe: the folder and the key text are guarded; two writers of one type replace the
// file whole, one after the other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ulbo_dvq::common::data_cache {

// The key text used when none is set: 38 characters in registry GUID form.
inline constexpr std::string_view kDefaultCacheKeyText = "{7C3E91A4-5D2B-4F86-B0E7-19A4C65D8F23}";

// Sets the cache folder (wide, Windows or native form) and logs it at NOTICE.
void SetLocalCacheDir(std::u16string_view dir);
std::u16string LocalCacheDir();

// Replaces the key text. Accepts only the registry GUID form ("{" 8-4-4-4-12 upper-case
// hexadecimal digits "}"); returns false and keeps the current one otherwise. Files written
// under another key read back as damaged.
bool SetCacheKeyText(std::string_view key_text);
std::string CacheKeyText();

// The path of a type's cache file in the current cache folder (native form).
std::string CacheFilePath(int32_t type);

// Writes the type's cache file with `data` enciphered and the given validity. The new content
// goes to a temporary file in the same folder that then replaces the cache file, so a failed
// or short write leaves the previous file as it was. Failures are logged; no result.
void CacheDataToLocal(int32_t type, uint32_t validity_minutes, const std::string& data);

// Reads the type's cache file into `out`. False (logged, `out` unchanged) for an unknown
// type, a missing or short file, a head of another type, data older than its validity
// (unless ignore_expiry), a length beyond what the file holds, or data that does not
// decipher.
bool GetLocalCacheData(int32_t type, std::string& out, bool ignore_expiry);

// Local calendar time now, as if it were UTC, in minutes since 1601-01-01.
uint64_t LocalMinutesNow();

}  // namespace ulbo_dvq::common::data_cache
