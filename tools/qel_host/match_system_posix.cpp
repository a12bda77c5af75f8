// The POSIX half of the match's system functions (match_system.h).
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "match_system.h"
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // the address sanitizer's own
#endif

namespace fs = std::filesystem;

namespace qel_host {

const char* PluginFileName() { return "qel_helper.so"; }

void SetVariable(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

int64_t HeapInUseKb() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>((info.uordblks + info.hblkhd) / 1024);
#endif
}

bool PreparePipes(const fs::path& root, std::string* error) {
  const fs::path pipes = root / "pipes";
  std::error_code ec;
  fs::create_directories(pipes, ec);
  if (ec || chmod(pipes.c_str(), 0700) != 0) {
    if (error != nullptr) *error = "cannot make the pipe folder " + pipes.string();
    return false;
  }
  SetVariable("KEMB_PIPE_DIR", pipes.string());
  return true;
}

bool MarkerFile::Prepare(const fs::path& root, const std::optional<std::string>& text, std::string* error) {
  const fs::path drive = root / "drive";
  std::error_code ec;
  fs::create_directories(drive, ec);
  path_ = drive / "lmdebug.txt";
  if (text) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << *text;
    if (!out) {
      if (error != nullptr) *error = "cannot write " + path_.string();
      return false;
    }
  }
  SetVariable("QEL_DRIVE_ROOT", drive.string());
  prepared_ = true;
  return true;
}

// The match folder holds the file and goes with it.
void MarkerFile::Restore() { prepared_ = false; }

bool ConsoleCapture::Start(std::FILE** console_copy) {
  std::fflush(stdout);
  int fds[2];
  if (pipe(fds) != 0) return false;
  fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  saved_stdout_ = dup(STDOUT_FILENO);
  if (console_copy != nullptr) *console_copy = fdopen(dup(saved_stdout_), "w");
  dup2(fds[1], STDOUT_FILENO);
  close(fds[1]);
  read_end_ = fds[0];
  return true;
}

void ConsoleCapture::Read(std::string* into) {
  if (read_end_ < 0) return;
  std::fflush(stdout);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(read_end_, buffer, sizeof buffer);
    if (n <= 0) break;
    into->append(buffer, static_cast<size_t>(n));
  }
}

void ConsoleCapture::Stop() {
  if (saved_stdout_ >= 0) {
    std::fflush(stdout);
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
    saved_stdout_ = -1;
  }
  if (read_end_ >= 0) close(read_end_);
  read_end_ = -1;
}

}  // namespace qel_host
