#include "private_key_file.h"

#ifdef _WIN32
#include <algorithm>
#include <cstdint>
#include <vector>

#include <windows.h>

#include "platform/win/user_identity.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace log_tools {

#ifdef _WIN32

namespace {

// The system's text for an error number, without its line end.
std::string ErrorText(DWORD error) {
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return (message.empty() ? "error" : message) + " (" + std::to_string(error) + ")";
}

}  // namespace

PrivateFileResult CreatePrivateFile(const std::filesystem::path& path, std::string_view contents, std::string* reason) {
  plat::win::UserOnlySecurity security;
  if (!security.Init(L"FA")) {
    const DWORD error = GetLastError();
    if (reason != nullptr) *reason = "the current user's security identity cannot be read: " + ErrorText(error);
    return PrivateFileResult::kCreateFailed;
  }
  // No sharing while it is written; CREATE_NEW fails on an existing file.
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, security.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (reason != nullptr) *reason = ErrorText(GetLastError());
    return PrivateFileResult::kCreateFailed;
  }
  bool ok = true;
  for (size_t done = 0; ok && done < contents.size();) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size() - done, 1u << 20));
    ok = WriteFile(file, contents.data() + done, chunk, &written, nullptr) && written > 0;
    done += written;
  }
  ok = CloseHandle(file) && ok;
  if (!ok) {
    DeleteFileW(path.c_str());
    return PrivateFileResult::kWriteFailed;
  }
  return PrivateFileResult::kWritten;
}

#else

PrivateFileResult CreatePrivateFile(const std::filesystem::path& path, std::string_view contents, std::string* reason) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (reason != nullptr) *reason = std::strerror(errno);
    return PrivateFileResult::kCreateFailed;
  }
  bool ok = ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(path.c_str());
    return PrivateFileResult::kWriteFailed;
  }
  return PrivateFileResult::kWritten;
}

#endif

}  // namespace log_tools
