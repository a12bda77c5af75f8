// What the stand-in host's match does differently on the two systems: the plugin's file name,
// the environment, the plugin's pipes and marker file, the capture of the plugin's console lines
// and the heap figure. Everything else of the match is written once (scenario.cpp).
// THREADS: the match's thread only, unless a function says otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace qel_host {

// The plugin's file name: "qel_helper.so" on POSIX, "qel_helper.dll" on Windows.
const char* PluginFileName();

// Sets (replaces) a variable of this process's environment, which the plugin reads.
void SetVariable(const char* name, const std::string& value);

// The heap memory in use in this process (the host with the plugin), in kB. POSIX: the C
// library's mallinfo2 (in-use blocks and mapped blocks); under the address sanitizer its own
// count, without the quarantine of freed blocks. Windows: the C runtime's heap walk (_heapwalk:
// the sizes of the blocks in use).
int64_t HeapInUseKb();

// Gives the plugin's pipes a place of the match's own where the system allows one. POSIX: the
// folder <root>/pipes (mode 0700, as the plugin wants it) named by KEMB_PIPE_DIR. Windows: the
// pipe names are the system's ("\\.\pipe\kemb_base_pipe..."), nothing is made. False (with
// *error) on failure.
bool PreparePipes(const std::filesystem::path& root, std::string* error);

// The web-mode marker file "C:\lmdebug.txt" the plugin reads. POSIX: <root>/drive/lmdebug.txt,
// the drive root named by QEL_DRIVE_ROOT. Windows: C:\lmdebug.txt itself (C: is the wine prefix's
// drive under wine), so a match that names no marker file plays without one: what stood there
// before is put aside by Prepare and put back by Restore (and by the destructor).
class MarkerFile {
 public:
  MarkerFile() = default;
  ~MarkerFile() { Restore(); }
  MarkerFile(const MarkerFile&) = delete;
  MarkerFile& operator=(const MarkerFile&) = delete;

  // Writes `text` as the marker file, or leaves none when it is empty. False (with *error) on
  // failure.
  bool Prepare(const std::filesystem::path& root, const std::optional<std::string>& text, std::string* error);
  void Restore();

 private:
  std::filesystem::path path_;           // the marker file
  std::optional<std::string> previous_;  // Windows: what stood there before the match
  bool prepared_ = false;
};

// The capture of this process's standard output (file descriptor 1 of the C runtime, which the
// plugin's console lines go to: plat::WriteConsoleLineGbk) into a pipe that the match reads
// without waiting. POSIX: pipe and dup2 (1 MiB pipe buffer). Windows: the C runtime's _pipe and
// _dup2 (1 MiB), read when PeekNamedPipe says bytes are there.
class ConsoleCapture {
 public:
  ConsoleCapture() = default;
  ~ConsoleCapture() { Stop(); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Flushes stdout and redirects it. With `console_copy`, *console_copy is a new stream on the
  // original standard output (the caller closes it with fclose). False on failure.
  bool Start(std::FILE** console_copy);
  // Appends what has been written since the last call (flushing stdout first); never waits.
  void Read(std::string* into);
  // Puts the original standard output back. Safe when not started.
  void Stop();

 private:
  int saved_stdout_ = -1;
  int read_end_ = -1;
};

}  // namespace qel_host
