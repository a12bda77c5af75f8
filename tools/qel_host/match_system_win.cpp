// The Windows half of the match's system functions (match_system.h).
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "match_system.h"

namespace fs = std::filesystem;

namespace qel_host {

const char* PluginFileName() { return "qel_helper.dll"; }

void SetVariable(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }

int64_t HeapInUseKb() {
  _HEAPINFO entry{};
  uint64_t bytes = 0;
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) bytes += entry._size;
  }
  return static_cast<int64_t>(bytes / 1024);
}

bool PreparePipes(const fs::path&, std::string*) { return true; }

bool MarkerFile::Prepare(const fs::path&, const std::optional<std::string>& text, std::string* error) {
  path_ = fs::path(L"C:\\lmdebug.txt");
  std::error_code ec;
  if (!prepared_) {
    previous_.reset();
    if (fs::exists(path_, ec)) {
      std::ifstream in(path_, std::ios::binary);
      previous_ = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  prepared_ = true;
  fs::remove(path_, ec);
  if (!text) return true;
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out << *text;
  if (!out) {
    if (error != nullptr) *error = "cannot write C:\\lmdebug.txt";
    return false;
  }
  return true;
}

void MarkerFile::Restore() {
  if (!prepared_) return;
  prepared_ = false;
  std::error_code ec;
  fs::remove(path_, ec);
  if (previous_) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << *previous_;
  }
  previous_.reset();
}

bool ConsoleCapture::Start(std::FILE** console_copy) {
  std::fflush(stdout);
  int fds[2];
  if (_pipe(fds, 1 << 20, _O_BINARY | _O_NOINHERIT) != 0) return false;
  saved_stdout_ = _dup(1);
  if (console_copy != nullptr) *console_copy = _fdopen(_dup(saved_stdout_), "w");
  _dup2(fds[1], 1);
  _close(fds[1]);
  read_end_ = fds[0];
  return true;
}

void ConsoleCapture::Read(std::string* into) {
  if (read_end_ < 0) return;
  std::fflush(stdout);
  const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(read_end_));
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) break;
    DWORD n = 0;
    const DWORD want = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
    if (!ReadFile(pipe, buffer, want, &n, nullptr) || n == 0) break;
    into->append(buffer, n);
  }
}

void ConsoleCapture::Stop() {
  if (saved_stdout_ >= 0) {
    std::fflush(stdout);
    _dup2(saved_stdout_, 1);
    _close(saved_stdout_);
    saved_stdout_ = -1;
  }
  if (read_end_ >= 0) _close(read_end_);
  read_end_ = -1;
}

}  // namespace qel_host
