// Folder creation on Windows: CreateDirectoryW for each missing component.
#include <windows.h>

#include "platform/folder.h"

#include <string>
#include <string_view>
#include <system_error>

#include "platform/error_code.h"
#include "platform/random_bytes.h"
#include "platform/windows_path.h"

namespace plat {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// INVALID_FILE_ATTRIBUTES when nothing is there.
DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

bool IsFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Length of the part that is never created: "C:\", "\\server\share\",
// "\\?\C:\", a leading "\" (the current drive's root); 0 for a relative path.
size_t RootLength(const std::wstring& path) {
  size_t start = 0;
  if (path.rfind(L"\\\\?\\", 0) == 0) start = 4;
  if (path.size() >= start + 2 && path[start + 1] == L':') {
    return path.size() > start + 2 && IsSeparator(path[start + 2]) ? start + 3 : start + 2;
  }
  if (start == 0 && path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // \\server\share\ : the two names after the leading separators.
    size_t server_end = path.find_first_of(L"\\/", 2);
    if (server_end == std::wstring::npos) return path.size();
    size_t share_end = path.find_first_of(L"\\/", server_end + 1);
    return share_end == std::wstring::npos ? path.size() : share_end + 1;
  }
  if (start == 0 && !path.empty() && IsSeparator(path[0])) return 1;
  return start;
}

}  // namespace

uint32_t CreateFolderTree(std::u16string_view path) {
  const std::u16string mapped = MapWindowsPath(path);
  std::wstring native(mapped.begin(), mapped.end());
  const size_t root = RootLength(native);
  while (native.size() > root && IsSeparator(native.back())) native.pop_back();
  if (native.empty() || native.size() <= root) {
    // Nothing to create: an empty path, or only a root.
    if (!native.empty() && IsFolder(Attributes(native))) return kErrorAlreadyExists;
    return kErrorPathNotFound;
  }
  const DWORD existing = Attributes(native);
  if (IsFolder(existing)) return kErrorAlreadyExists;
  if (existing != INVALID_FILE_ATTRIBUTES) return kErrorDirectory;
  // Create each missing component from the root down.
  size_t pos = root;
  while (true) {
    pos = native.find_first_of(L"\\/", pos + 1);
    const std::wstring part = native.substr(0, pos);
    const DWORD attributes = Attributes(part);
    if (!IsFolder(attributes)) {
      if (attributes != INVALID_FILE_ATTRIBUTES) return kErrorDirectory;  // a file in the way
      if (!CreateDirectoryW(part.c_str(), nullptr)) {
        const DWORD err = GetLastError();
        // Another process may have made it meanwhile.
        if (err != ERROR_ALREADY_EXISTS || !IsFolder(Attributes(part))) {
          return err == ERROR_ALREADY_EXISTS ? kErrorDirectory : static_cast<uint32_t>(err);
        }
      }
    }
    if (pos == std::wstring::npos) break;
  }
  return kErrorSuccess;
}

std::filesystem::path TempFolder() {
  std::error_code error;
  // GetTempPathW's folder (TMP, TEMP, the user's profile), when it exists.
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error || folder.empty()) folder = L"C:\\Windows\\Temp";
  return folder;
}

// The first free name of six random letters and digits; the folder takes the access rules
// of the user's temporary folder.
std::filesystem::path NewTemporaryFolder(std::string_view prefix) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::filesystem::path base = TempFolder();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    unsigned char random[6];
    if (!FillRandomBytes(random, sizeof random)) return std::filesystem::path();
    std::string name(prefix);
    name += '_';
    for (unsigned char byte : random) name += kLetters[byte % 36];
    const std::filesystem::path folder = base / FilePathFromUtf8(name);
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::filesystem::path();
  }
  return std::filesystem::path();
}

}  // namespace plat
