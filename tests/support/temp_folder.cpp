#include "temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/folder.h"

namespace fs = std::filesystem;

namespace qel_test {

TempFolder::TempFolder(std::string_view prefix) : path_(plat::NewTemporaryFolder(prefix)) {
  if (path_.empty()) {
    std::fprintf(stderr, "cannot make a temporary folder %.*s_XXXXXX\n", static_cast<int>(prefix.size()),
                 prefix.data());
    std::abort();
  }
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
