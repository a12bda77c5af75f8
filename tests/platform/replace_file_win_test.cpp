// Replacing a file that another handle holds open without delete sharing, as
// the game may hold its team-plan file: plat::ReplaceFileWith tries again for
// a bounded time, then fails and keeps the old file. Windows only.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "platform/file_access.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A fresh folder with a Chinese name under the temporary folder, holding the
// old file "plan.yaml" and the new one beside it, removed afterwards.
class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           (L"qel_替换_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetTickCount()));
    std::filesystem::create_directories(dir_);
    target_ = dir_ / L"plan.yaml";
    temp_ = dir_ / L"plan.yaml.tmp-1";
    WriteAll(target_, "old\n");
    WriteAll(temp_, "new\n");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A second handle on the target that shares reading and writing but not
  // deleting, as a program that opened the file with the C runtime does.
  HANDLE HoldTarget() {
    return CreateFileW(target_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  std::filesystem::path dir_;
  std::filesystem::path target_;
  std::filesystem::path temp_;
};

TEST_F(ReplaceFileTest, ReplacesAFileThatNobodyHolds) {
  EXPECT_EQ(plat::ReplaceFileWith(temp_, target_, 500), 0u);
  EXPECT_EQ(ReadAll(target_), "new\n");
  EXPECT_FALSE(std::filesystem::exists(temp_));

  // A missing target is simply made.
  const std::filesystem::path fresh = dir_ / L"fresh.yaml";
  WriteAll(temp_, "fresh\n");
  EXPECT_EQ(plat::ReplaceFileWith(temp_, fresh, 500), 0u);
  EXPECT_EQ(ReadAll(fresh), "fresh\n");
  EXPECT_FALSE(std::filesystem::exists(temp_));
}

TEST_F(ReplaceFileTest, AHeldFileFailsAfterTheBoundAndStays) {
  HANDLE held = HoldTarget();
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
  constexpr uint32_t kBoundMs = 300;
  const auto start = Clock::now();
  const uint32_t error = plat::ReplaceFileWith(temp_, target_, kBoundMs);
  const long long took = MillisSince(start);
  CloseHandle(held);

  EXPECT_TRUE(error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
      << error;
  EXPECT_EQ(plat::LastFileError(), error);
  EXPECT_EQ(ReadAll(target_), "old\n");
  EXPECT_FALSE(std::filesystem::exists(temp_));
  // It tried for the bound, and not much longer (a few retry steps of slack
  // for a loaded machine).
  EXPECT_GE(took, kBoundMs - 20);
  EXPECT_LT(took, kBoundMs + 400);
}

TEST_F(ReplaceFileTest, AFileReleasedDuringTheRetriesIsReplaced) {
  HANDLE held = HoldTarget();
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
  std::thread release([held] {
    Sleep(100);
    CloseHandle(held);
  });
  const auto start = Clock::now();
  const uint32_t error = plat::ReplaceFileWith(temp_, target_, 2000);
  const long long took = MillisSince(start);
  release.join();

  EXPECT_EQ(error, 0u);
  EXPECT_EQ(ReadAll(target_), "new\n");
  EXPECT_FALSE(std::filesystem::exists(temp_));
  EXPECT_GE(took, 80);
  EXPECT_LT(took, 1000);
}

TEST_F(ReplaceFileTest, OtherFailuresAreNotRetried) {
  // A folder that does not exist is no file in use: the answer comes at once.
  const auto start = Clock::now();
  const uint32_t error = plat::ReplaceFileWith(temp_, dir_ / L"missing" / L"plan.yaml", 2000);
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
  EXPECT_LT(MillisSince(start), 500);
  EXPECT_FALSE(std::filesystem::exists(temp_));
  EXPECT_EQ(ReadAll(target_), "old\n");
}

}  // namespace
