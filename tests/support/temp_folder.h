#pragma once
// A temporary folder of a test's own, `<temp>/<prefix>_XXXXXX`, removed with everything in it
// when the object goes; and whole-file reads and writes for the tests' files.
// THREADS: one thread uses an object. A folder that cannot be made ends the test program with a
// message (no test can run without it).

#include <filesystem>
#include <string>
#include <string_view>

namespace qel_test {

class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "qel_test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A leaf's path in the folder, as text.
  std::string operator/(const std::filesystem::path& leaf) const { return (path_ / leaf).string(); }
  // The folder's path, or a leaf's in it (named in UTF-8), as UTF-16.
  std::u16string wide(const std::string& leaf = "") const;

  // Writes (replaces) the leaf's file with `contents`; reads it whole ("" when it is missing).
  void Write(const std::filesystem::path& leaf, std::string_view contents) const;
  std::string Read(const std::filesystem::path& leaf) const;

 private:
  std::filesystem::path path_;
};

// The file's bytes, "" when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& file);
// Replaces the file with `data`.
void WriteWholeFile(const std::filesystem::path& file, std::string_view data);

}  // namespace qel_test
