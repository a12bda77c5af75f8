#pragma once
// A child process of a test on Windows: the running test program started again (or another
// program) with given arguments, as the cases that need a process of their own do (a case
// filter or a flag tells the child what to run), or a program of the build run with its output
// in files. POSIX tests fork or use the shell instead, so this is Windows' alone.
//
// RunChild starts the child and waits for it; ChildProcess owns a child that keeps running
// while the test goes on. An environment variable for the child is put into its own
// environment block, never into this process's, so nothing else sees it.
// THREADS: one thread uses an object; starting children from several threads at once is safe.
#ifdef _WIN32

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qel_test {

struct ChildOptions {
  // The arguments after the program's name, in UTF-8; each is quoted where it needs to be.
  std::vector<std::string> arguments{};
  // The program; empty: the running test program.
  std::filesystem::path program{};
  // CreateProcessW's creation flags (DETACHED_PROCESS, CREATE_NEW_PROCESS_GROUP, ...).
  uint32_t creation_flags = 0;
  // A variable set in the child's environment only (none when the name is empty), in UTF-8.
  std::string variable{};
  std::string value{};
  // The child gets no standard handles, so its report does not mix into this program's.
  bool quiet = false;
  // With redirect, the child's standard input is the null device and its standard output and
  // error go to output_file and error_file: a file created (or emptied) for each, one file where
  // the two paths are equal, the null device for an empty path.
  bool redirect = false;
  std::filesystem::path output_file{};
  std::filesystem::path error_file{};
  // The child's current folder; empty: this process's.
  std::filesystem::path working_directory{};
};

// True when the tests run under wine (its ntdll exports its version; Windows' does not).
bool UnderWine();

// A running child, ended (terminated with code 9) when the object goes if it still runs.
class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when the process could not be made; error() is then GetLastError's code.
  bool started() const { return process_ != nullptr; }
  uint32_t error() const { return error_; }
  // The child's process id (0 when it was not started).
  int32_t pid() const { return pid_; }
  // The process handle (a HANDLE; null when it was not started or after Close).
  void* handle() const { return process_; }

  // True while the child runs.
  bool Running() const;
  // Waits up to timeout_ms for the child to end; true when it has ended.
  bool Wait(uint32_t timeout_ms);
  // The exit code once the child has ended (STILL_ACTIVE while it runs).
  uint32_t ExitCode() const;
  // Ends the child with `code` and waits up to five seconds for it to be gone.
  void Terminate(uint32_t code);
  // Lets the child go: the handle closes, so its process id may name another process afterwards
  // (as after waitpid). The child is not ended.
  void Close();

 private:
  void* process_ = nullptr;
  int32_t pid_ = 0;
  uint32_t error_ = 0;
};

// What RunChild returns besides an exit code.
constexpr int64_t kChildNotStarted = -1;
constexpr int64_t kChildTimedOut = -2;  // it was terminated then

// Starts the child, waits up to timeout_ms for it to end and returns its exit code;
// kChildNotStarted or kChildTimedOut when there is none.
int64_t RunChild(const ChildOptions& options, uint32_t timeout_ms);

}  // namespace qel_test

#endif  // _WIN32
