// A temporary folder of the test's own, removed with everything in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pal_os_XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void Write(const std::string& name, const std::string& contents) const {
    std::ofstream out(*this / name, std::ios::binary);
    out << contents;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

// Runs the statements in a fresh child process (a death-test child); the
// case passes when they all hold and the child exits 0.
#define CHILD_CHECK(cond)                                                                    \
  do {                                                                                       \
    if (!(cond)) {                                                                           \
      std::fprintf(stderr, "child check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);   \
      std::fflush(stderr);                                                                   \
      std::_Exit(100);                                                                       \
    }                                                                                        \
  } while (0)

template <typename Body>
[[noreturn]] void RunInChild(Body& body) {
  body();
  std::fflush(nullptr);
  std::_Exit(0);
}

#define EXPECT_IN_CHILD(...)                                                   \
  do {                                                                         \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                            \
    auto child_body_ = [&]() { __VA_ARGS__; };                                 \
    EXPECT_EXIT(RunInChild(child_body_), ::testing::ExitedWithCode(0), "");    \
  } while (0)
