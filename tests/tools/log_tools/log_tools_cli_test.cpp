// The two programs as a person runs them: log_keygen makes a key pair,
// log_reader prints a log enciphered for it and says what is wrong with a
// damaged one. On POSIX they run through the shell with its redirections; on
// Windows as child processes (CreateProcessW) with their standard output and
// error in files.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// After <windows.h>:
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "log/log_container.h"
#include "log_reader.h"
#include "platform/module_path.h"
#include "temp_folder.h"
#ifdef _WIN32
#include "child_process.h"
#include "platform/win/user_identity.h"
#include "platform/windows_path.h"
#endif

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32

// Runs `program` with `arguments`, its standard output into `out` and its standard error into
// `err` (an empty path: discarded), standard input the null device. Its exit status, or -1
// when it could not be started or did not end within 60 s.
int RunProgram(const fs::path& program, std::initializer_list<fs::path> arguments, const fs::path& out = {},
               const fs::path& err = {}) {
  qel_test::ChildOptions options{
      .program = program, .creation_flags = CREATE_NO_WINDOW, .redirect = true, .output_file = out, .error_file = err};
  for (const fs::path& argument : arguments) options.arguments.push_back(plat::FilePathToUtf8(argument));
  const int64_t status = qel_test::RunChild(options, 60000);
  return status < 0 ? -1 : static_cast<int>(status);
}

// The file's DACL and the security descriptor that holds it (LocalFree it), or a failure.
struct FileDacl {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD result = ERROR_INVALID_FUNCTION;
  explicit FileDacl(const fs::path& file) {
    result = GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                   nullptr, &descriptor);
  }
  ~FileDacl() {
    if (descriptor != nullptr) LocalFree(descriptor);
  }
  FileDacl(const FileDacl&) = delete;
  FileDacl& operator=(const FileDacl&) = delete;
};

// The private key is for its owner alone, as mode 0600 makes it on POSIX: no entry of the
// file's DACL lets another SID read it. Wine keeps no security descriptor for a file: it shows
// one made from the Unix mode bits (full access for SYSTEM and the owner, read access for
// Everyone when others may read), so there the SYSTEM entry is let through, and a key file
// that others could read still shows.
void ExpectForTheCurrentUserAlone(const fs::path& file) {
  FileDacl dacl(file);
  ASSERT_EQ(DWORD{ERROR_SUCCESS}, dacl.result);
  ASSERT_NE(nullptr, dacl.dacl) << "a null DACL lets everybody in";
  const std::vector<uint8_t> user = plat::win::CurrentUserSid();
  ASSERT_FALSE(user.empty());
  ACL_SIZE_INFORMATION size{};
  ASSERT_TRUE(GetAclInformation(dacl.dacl, &size, sizeof size, AclSizeInformation));
  bool user_can_read = false;
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(dacl.dacl, i, &entry));
    if (static_cast<const ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) == 0) continue;
    auto* sid = reinterpret_cast<PSID>(&allowed->SidStart);
    if (EqualSid(sid, const_cast<uint8_t*>(user.data()))) {
      user_can_read = true;
      continue;
    }
    if (qel_test::UnderWine() && IsWellKnownSid(sid, WinLocalSystemSid)) continue;
    LPWSTR text = nullptr;
    ConvertSidToStringSidW(sid, &text);
    ADD_FAILURE() << "entry " << i << " lets " << fs::path(text != nullptr ? text : L"?").string() << " read the key";
    if (text != nullptr) LocalFree(text);
  }
  EXPECT_TRUE(user_can_read);
}

#else

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs `program` with `arguments` through the shell, its standard output into `out` and its
// standard error into `err` (an empty path: /dev/null). Its exit status, or -1 when it did not
// exit.
int RunProgram(const fs::path& program, std::initializer_list<fs::path> arguments, const fs::path& out = {},
               const fs::path& err = {}) {
  std::string command = Quote(program);
  for (const fs::path& argument : arguments) command += " " + Quote(argument);
  command += " > " + (out.empty() ? std::string("/dev/null") : Quote(out));
  command += " 2> " + (err.empty() ? std::string("/dev/null") : Quote(err));
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The private key is for its owner alone: mode 0600.
void ExpectForTheCurrentUserAlone(const fs::path& file) {
  struct stat st {};
  ASSERT_EQ(0, ::stat(file.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
}

#endif

// The programs beside this test program (the build puts every program in one folder).
const fs::path kReader = plat::ExecutablePath().parent_path() / LOG_READER_NAME;
const fs::path kKeygen = plat::ExecutablePath().parent_path() / LOG_KEYGEN_NAME;

// The key and the log are named outside the ANSI code page (a profile folder of a Chinese name).
TEST(LogToolsCliTest, KeyPairFromTheKeyMakerReadsALog) {
  qel_test::TempFolder dir;
  const auto key = dir.path() / fs::path(u8"读者.key");
  const auto pub = dir.path() / "pub.txt";
  ASSERT_EQ(0, RunProgram(kKeygen, {key}, pub));
  ExpectForTheCurrentUserAlone(key);
  EXPECT_EQ(1, RunProgram(kKeygen, {key}));  // never overwrites

  // The printed line is a key of the recipient file's format (a text line: on Windows standard
  // output ends it with "\r\n").
  std::string printed = qel_test::ReadWholeFile(pub);
  std::string line;
  for (size_t start = 0; start < printed.size();) {
    size_t end = printed.find('\n', start);
    std::string l = printed.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (!l.empty() && l[0] != '#') line = l;
    start = end == std::string::npos ? printed.size() : end + 1;
  }
  base::log_crypt::PublicKey public_key{};
  ASSERT_TRUE(log_tools::FromHex(line, public_key.data(), public_key.size())) << printed;
  std::array<base::log_crypt::PublicKey, 3> keys{public_key, public_key, public_key};
  base::log_crypt::LogCrypt::SetRecipientKeysForTesting(&keys);

  base::log_crypt::LogCrypt container(0, true, true);
  ASSERT_TRUE(container.ready());
  std::string file = container.Header();
  std::string out;
  const std::string text = "\xEF\xBB\xBFlog created at: x\n[2026-01-01 00:00:00.000][1][NOTICE][c.cpp(3)]\tread me";
  ASSERT_TRUE(container.Process(text, &out, true));
  file += out + container.Tail();
  const auto log = dir.path() / fs::path(u8"日志_a.log");
  qel_test::WriteWholeFile(log, file);

  const auto plain = dir.path() / "plain.txt";
  const auto errors = dir.path() / "errors.txt";
  EXPECT_EQ(0, RunProgram(kReader, {"--key", key, log}, plain, errors));
  EXPECT_EQ(text, qel_test::ReadWholeFile(plain));
  EXPECT_EQ("", qel_test::ReadWholeFile(errors));

  // Cut off: the text up to there, then what is wrong, and status 2.
  qel_test::WriteWholeFile(log, file.substr(0, file.size() - 12));
  EXPECT_EQ(2, RunProgram(kReader, {"--key", key, log}, plain, errors));
  EXPECT_EQ(text, qel_test::ReadWholeFile(plain));
  EXPECT_NE(std::string::npos, qel_test::ReadWholeFile(errors).find("without its closing tail"))
      << qel_test::ReadWholeFile(errors);

  EXPECT_EQ(2, RunProgram(kReader, {log}));                // no key
  EXPECT_EQ(1, RunProgram(kReader, {}));                   // usage
  EXPECT_EQ(1, RunProgram(kReader, {"--key", pub, log}));  // a public key is no private key
  EXPECT_EQ(1, RunProgram(kReader, {dir.path() / "missing.log"}));
  base::log_crypt::LogCrypt::SetRecipientKeysForTesting(nullptr);
}

// A key file named outside the ANSI code page (a profile folder of a Chinese name) is made
// under that name, for its owner alone.
TEST(LogToolsCliTest, KeyFileTakesAChineseName) {
  qel_test::TempFolder dir;
  const fs::path key = dir.path() / fs::path(u8"日志_密钥.key");
  ASSERT_EQ(0, RunProgram(kKeygen, {key}));
  EXPECT_TRUE(fs::is_regular_file(key));
  ExpectForTheCurrentUserAlone(key);
}

#ifdef _WIN32
// The key file's DACL is the one log_keygen sets: protected, so nothing is inherited from the
// folder (which may let administrators or other users in), with one entry, full access for
// the current user.
TEST(LogToolsCliTest, KeyFileDaclHasTheUserAloneAndNothingInherited) {
  if (qel_test::UnderWine()) {
    GTEST_SKIP() << "wine 8 keeps no security descriptor for a file and shows one made from its Unix mode bits, "
                    "so the DACL log_keygen set cannot be read back";
  }
  qel_test::TempFolder dir;
  const auto key = dir.path() / "reader.key";
  ASSERT_EQ(0, RunProgram(kKeygen, {key}));
  FileDacl dacl(key);
  ASSERT_EQ(DWORD{ERROR_SUCCESS}, dacl.result);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(dacl.descriptor, &control, &revision));
  EXPECT_NE(0, control & SE_DACL_PROTECTED) << "the DACL takes entries from the folder";
  ASSERT_NE(nullptr, dacl.dacl) << "a null DACL lets everybody in";
  ACL_SIZE_INFORMATION size{};
  ASSERT_TRUE(GetAclInformation(dacl.dacl, &size, sizeof size, AclSizeInformation));
  ASSERT_EQ(1u, size.AceCount);
  void* entry = nullptr;
  ASSERT_TRUE(GetAce(dacl.dacl, 0, &entry));
  ASSERT_EQ(ACCESS_ALLOWED_ACE_TYPE, static_cast<const ACE_HEADER*>(entry)->AceType);
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
  const std::vector<uint8_t> user = plat::win::CurrentUserSid();
  ASSERT_FALSE(user.empty());
  EXPECT_TRUE(EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), const_cast<uint8_t*>(user.data())));
  EXPECT_EQ(DWORD{FILE_ALL_ACCESS}, allowed->Mask & FILE_ALL_ACCESS);
}
#endif

}  // namespace
