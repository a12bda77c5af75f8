#include "temp_folder.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#ifdef _WIN32
#include <process.h>

#include <random>
#endif
#include <system_error>

namespace fs = std::filesystem;

namespace qel_test {

namespace {

#ifdef _WIN32
// The C runtime has no mkdtemp: the first free name of the pattern's form, made with
// create_directory (false when the name exists).
char* MakeTempFolder(std::string& pattern) {
  static std::mt19937 numbers(std::random_device{}() ^ static_cast<unsigned>(::_getpid()));
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const size_t at = pattern.size() - 6;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    for (size_t i = at; i < pattern.size(); ++i) pattern[i] = kLetters[numbers() % 36];
    std::error_code error;
    if (fs::create_directory(fs::path(pattern), error)) return pattern.data();
    if (error) return nullptr;
  }
  return nullptr;
}
#else
char* MakeTempFolder(std::string& pattern) { return ::mkdtemp(pattern.data()); }
#endif

}  // namespace

TempFolder::TempFolder(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
  if (MakeTempFolder(pattern) == nullptr) {
    std::fprintf(stderr, "cannot make a temporary folder %s\n", pattern.c_str());
    std::abort();
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::u16string TempFolder::wide(const std::string& leaf) const {
  const fs::path path = leaf.empty() ? path_ : path_ / fs::path(std::u8string(leaf.begin(), leaf.end()));
  return path.u16string();
}

void TempFolder::Write(const fs::path& leaf, std::string_view contents) const {
  WriteWholeFile(path_ / leaf, contents);
}

std::string TempFolder::Read(const fs::path& leaf) const { return ReadWholeFile(path_ / leaf); }

std::string ReadWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const fs::path& file, std::string_view data) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace qel_test
