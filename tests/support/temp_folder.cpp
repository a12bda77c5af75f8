#include "temp_folder.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace qel_test {

TempFolder::TempFolder(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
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
