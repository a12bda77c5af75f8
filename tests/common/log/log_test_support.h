// The log tests' own helpers: the log files of a folder, and a child process on a full file
// system.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace logtest {

inline std::vector<std::filesystem::path> LogFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".log") out.push_back(e.path());
  }
  return out;
}

// The outcome of RunOnFullFileSystem.
struct ChildResult {
  bool skipped = false;  // no private mount namespace could be made (not root, not Linux)
  bool exited = false;   // the child ended through _exit (not a signal, not the time limit)
  int code = -1;         // its exit code when exited
  int signal = 0;        // the signal that ended it, otherwise
};

// Runs body in a forked child, in a mount namespace of its own, with folder
// (which must exist) covered by a 1 MiB tmpfs that is filled up to its last
// byte. The child exits with body's result; the tmpfs goes with its
// namespace. The child is killed after 30 seconds. On Windows: skipped.
#ifdef _WIN32
inline ChildResult RunOnFullFileSystem(const std::filesystem::path&, const std::function<int()>&) {
  ChildResult result;
  result.skipped = true;
  return result;
}
#else
inline ChildResult RunOnFullFileSystem(const std::filesystem::path& folder, const std::function<int()>& body) {
  constexpr int kSkip = 77;
  ChildResult result;
  const pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) {
      ::_exit(kSkip);
    }
    const std::string filler = (folder / "filler").string();
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) ::_exit(90);
    static char chunk[65536] = {};
    for (size_t size = sizeof(chunk); size > 0;) {
      if (::write(fd, chunk, size) < 0) size /= 2;
    }
    ::close(fd);
    if (::write(::open(filler.c_str(), O_WRONLY | O_APPEND), chunk, 1) >= 0 || errno != ENOSPC) {
      ::_exit(91);
    }
    ::_exit(body());
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) {
    result.skipped = WEXITSTATUS(status) == kSkip;
    result.exited = true;
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}
#endif

}  // namespace logtest
