// The two programs as a person runs them: log_keygen makes a key pair,
// log_reader prints a log enciphered for it and says what is wrong with a
// damaged one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "log/log_container.h"
#include "log_reader.h"
#include "temp_folder.h"

namespace {

// Runs a shell command; returns its exit status.
int RunCommand(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

TEST(LogToolsCliTest, KeyPairFromTheKeyMakerReadsALog) {
  qel_test::TempFolder dir;
  const auto key = dir.path() / "reader.key";
  const auto pub = dir.path() / "pub.txt";
  ASSERT_EQ(0, RunCommand(std::string(LOG_KEYGEN) + " " + Quote(key) + " > " + Quote(pub)));
  struct stat st {};
  ASSERT_EQ(0, ::stat(key.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  EXPECT_EQ(1, RunCommand(std::string(LOG_KEYGEN) + " " + Quote(key) + " > /dev/null 2>&1"));  // never overwrites

  // The printed line is a key of the recipient file's format.
  std::string printed = qel_test::ReadWholeFile(pub);
  std::string line;
  for (size_t start = 0; start < printed.size();) {
    size_t end = printed.find('\n', start);
    std::string l = printed.substr(start, end - start);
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
  const auto log = dir.path() / "a.log";
  qel_test::WriteWholeFile(log, file);

  const auto plain = dir.path() / "plain.txt";
  const auto errors = dir.path() / "errors.txt";
  EXPECT_EQ(0, RunCommand(std::string(LOG_READER) + " --key " + Quote(key) + " " + Quote(log) + " > " + Quote(plain) +
                          " 2> " + Quote(errors)));
  EXPECT_EQ(text, qel_test::ReadWholeFile(plain));
  EXPECT_EQ("", qel_test::ReadWholeFile(errors));

  // Cut off: the text up to there, then what is wrong, and status 2.
  qel_test::WriteWholeFile(log, file.substr(0, file.size() - 12));
  EXPECT_EQ(2, RunCommand(std::string(LOG_READER) + " --key " + Quote(key) + " " + Quote(log) + " > " + Quote(plain) +
                          " 2> " + Quote(errors)));
  EXPECT_EQ(text, qel_test::ReadWholeFile(plain));
  EXPECT_NE(std::string::npos, qel_test::ReadWholeFile(errors).find("without its closing tail"))
      << qel_test::ReadWholeFile(errors);

  EXPECT_EQ(2, RunCommand(std::string(LOG_READER) + " " + Quote(log) + " > /dev/null 2>&1"));  // no key
  EXPECT_EQ(1, RunCommand(std::string(LOG_READER) + " > /dev/null 2>&1"));                     // usage
  EXPECT_EQ(1, RunCommand(std::string(LOG_READER) + " --key " + Quote(pub) + " " + Quote(log) +
                          " > /dev/null 2>&1"));  // a public key is no private key
  EXPECT_EQ(1, RunCommand(std::string(LOG_READER) + " " + Quote(dir.path() / "missing.log") + " > /dev/null 2>&1"));
  base::log_crypt::LogCrypt::SetRecipientKeysForTesting(nullptr);
}

}  // namespace
