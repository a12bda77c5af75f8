#include "pal/os_path.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pal/os_errno.h"
#include "platform/file_access.h"
#include "platform/process_control.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool HasDrivePrefix(const char* path) { return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':'; }

char* NewText(const char* text, size_t length) {
  char* out = static_cast<char*>(std::malloc(length + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text, length);
  out[length] = '\0';
  return out;
}

// 0 until the platform was asked, then 512 (NT) or 256.
std::atomic<int> g_platform_word{0};

}  // namespace

const char* os_basename(const char* path) {
  if (path == nullptr) return nullptr;
  const char* start = HasDrivePrefix(path) ? path + 2 : path;
  const char* base = start;
  for (const char* p = start; *p != '\0'; ++p) {
    if (IsSeparator(*p)) base = p + 1;
  }
  return base;
}

char* os_dirname(const char* path) {
  if (path == nullptr) return nullptr;
  const bool drive = HasDrivePrefix(path);
  const size_t start = drive ? 2 : 0;
  const size_t length = std::strlen(path);
  size_t last = std::string::npos;
  for (size_t i = start; i < length; ++i) {
    if (IsSeparator(path[i])) last = i;
  }
  if (last == std::string::npos) {
    if (!drive) return NewText(".", 1);
    char text[3] = {path[0], ':', '.'};
    return NewText(text, 3);
  }
  size_t run = last;
  while (run > start && IsSeparator(path[run - 1])) --run;
  // A run at the start of the text (or right after the drive's ':') is the
  // root: keep one separator of it.
  return NewText(path, run == start ? run + 1 : run);
}

void os_path_to_identifier(char* destination, int n, const char* path) {
  if (destination == nullptr) return;
  if (n < 1 || path == nullptr) {
    destination[0] = '\0';
    return;
  }
  const char* last = std::strrchr(path, '\\');
  const char* p = last != nullptr ? last + 1 : path;
  int i = 0;
  for (; i < n && p[i] != '\0'; ++i) {
    char c = p[i];
    destination[i] = c == '.' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  destination[i] = '\0';
}

char* os_realpath(const char* path, char buffer[OS_PATH_MAX]) {
  if (path == nullptr || buffer == nullptr) {
    os_set_errno(OS_EINVAL);
    return nullptr;
  }
  std::string full;
  if (!plat::FullPath(path, &full)) {
    os_errno_from_win32(plat::LastFileError());
    return nullptr;
  }
  // The buffer holds OS_PATH_MAX bytes: a longer result is a failure and
  // nothing is written.
  if (full.size() + 1 > static_cast<size_t>(OS_PATH_MAX)) {
    os_errno_from_win32(206);  // file name too long
    return nullptr;
  }
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  return buffer;
}

long os_pathconf(const char* /*path*/, int number) {
  switch (number) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 126;
    case 4: return 126;
    case 5: return 12;
    case 6: return 0;
    case 7: return 260;
    case 8: return 512;
    case 9: return -1;
    default: os_set_errno(OS_EINVAL); return -1;
  }
}

long os_fpathconf(int /*descriptor*/, int number) { return os_pathconf(nullptr, number); }

int os_platform_limit() {
  int word = g_platform_word.load(std::memory_order_acquire);
  if (word == 0) {
    word = plat::PlatformId() == 2 ? 512 : 256;
    g_platform_word.store(word, std::memory_order_release);
  }
  return word;
}

int os_is_nt() { return os_platform_limit() == 512 ? 1 : 0; }
