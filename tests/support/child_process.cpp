#include "child_process.h"

#ifdef _WIN32

#include <windows.h>

#include <cwctype>
#include <memory>

#include "platform/module_path.h"
#include "platform/text_encoding.h"
#include "platform/win/wide_names.h"

namespace qel_test {

namespace {

// One argument as the C runtime's command-line parser reads it back: quoted when it is empty or
// holds a blank or a quote, backslashes doubled only before a quote.
void AppendArgument(std::wstring* line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    *line += arg;
    return;
  }
  *line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line->append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    *line += c;
  }
  line->append(backslashes * 2, L'\\');
  *line += L'"';
}

// The name of an environment entry (`name=value`), upper-cased for the case-insensitive order
// (an entry such as `=C:=C:\` keeps its leading `=`).
std::wstring UpperName(const std::wstring& entry) {
  std::wstring name = entry.substr(0, entry.find(L'=', 1));
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
  return name;
}

// This process's environment with `name=value` put in (replacing a variable of that name) in its
// place in the case-insensitive order that CreateProcessW wants, as a block: NUL-ended entries,
// then one more NUL.
std::wstring EnvironmentWith(const std::wstring& name, const std::wstring& value) {
  const std::wstring added = name + L'=' + value;
  const std::wstring added_name = UpperName(added);
  std::wstring block;
  bool placed = false;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* p = strings; *p != L'\0';) {
      const std::wstring entry(p);
      p += entry.size() + 1;
      const std::wstring entry_name = UpperName(entry);
      if (!placed && entry_name >= added_name) {
        block += added + L'\0';
        placed = true;
      }
      if (entry_name != added_name) block += entry + L'\0';
    }
    FreeEnvironmentStringsW(strings);
  }
  if (!placed) block += added + L'\0';
  block += L'\0';
  return block;
}

// A handle the child inherits: `file` created (emptied) for writing, or the null device.
HANDLE InheritableOutput(const std::filesystem::path& file) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(file.empty() ? L"NUL" : file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     file.empty() ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The standard handles of a redirected child; closed when they go (the child holds its own
// copies).
struct OutputHandles {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  HANDLE error = INVALID_HANDLE_VALUE;
  bool own_error = false;

  explicit OutputHandles(const ChildOptions& options) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    output = InheritableOutput(options.output_file);
    own_error = options.error_file != options.output_file;
    error = own_error ? InheritableOutput(options.error_file) : output;
  }
  ~OutputHandles() {
    for (HANDLE h : {input, output, own_error ? error : INVALID_HANDLE_VALUE}) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
  }
  OutputHandles(const OutputHandles&) = delete;
  OutputHandles& operator=(const OutputHandles&) = delete;

  bool ready() const {
    return input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE && error != INVALID_HANDLE_VALUE;
  }
};

}  // namespace

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

ChildProcess::ChildProcess(const ChildOptions& options) {
  const std::filesystem::path program = options.program.empty() ? plat::ExecutablePath() : options.program;
  std::wstring command;
  AppendArgument(&command, program.wstring());
  for (const std::string& arg : options.arguments) {
    command += L' ';
    AppendArgument(&command, plat::win::WideName(arg));
  }
  std::wstring environment;
  DWORD flags = options.creation_flags;
  if (!options.variable.empty()) {
    environment = EnvironmentWith(plat::win::WideName(options.variable), plat::win::WideName(options.value));
    flags |= CREATE_UNICODE_ENVIRONMENT;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (options.quiet) startup.dwFlags = STARTF_USESTDHANDLES;  // and no handles in them
  std::unique_ptr<OutputHandles> handles;
  if (options.redirect) {
    handles = std::make_unique<OutputHandles>(options);
    if (!handles->ready()) {
      error_ = GetLastError();
      return;
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles->input;
    startup.hStdOutput = handles->output;
    startup.hStdError = handles->error;
  }
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, options.redirect ? TRUE : FALSE,
                      flags, environment.empty() ? nullptr : environment.data(),
                      options.working_directory.empty() ? nullptr : options.working_directory.c_str(), &startup,
                      &info)) {
    error_ = GetLastError();
    return;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  pid_ = static_cast<int32_t>(info.dwProcessId);
}

ChildProcess::~ChildProcess() {
  if (process_ == nullptr) return;
  if (Running()) Terminate(9);
  Close();
}

bool ChildProcess::Running() const { return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

bool ChildProcess::Wait(uint32_t timeout_ms) {
  return process_ != nullptr && WaitForSingleObject(process_, timeout_ms) == WAIT_OBJECT_0;
}

uint32_t ChildProcess::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  if (process_ != nullptr) GetExitCodeProcess(process_, &code);
  return code;
}

void ChildProcess::Terminate(uint32_t code) {
  if (process_ == nullptr) return;
  TerminateProcess(process_, code);
  WaitForSingleObject(process_, 5000);
}

void ChildProcess::Close() {
  if (process_ != nullptr) CloseHandle(process_);
  process_ = nullptr;
}

int64_t RunChild(const ChildOptions& options, uint32_t timeout_ms) {
  ChildProcess child(options);
  if (!child.started()) return kChildNotStarted;
  if (!child.Wait(timeout_ms)) return kChildTimedOut;  // the destructor terminates it
  return child.ExitCode();
}

}  // namespace qel_test

#endif  // _WIN32
