#include "util/path_op.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "log/logger.h"
#include "platform/module_path.h"
#include "platform/windows_path.h"
#include "util/utility.h"

namespace fs = std::filesystem;

namespace ulbo_dvq::common {

namespace {

template <class Char>
bool IsSeparator(Char c) {
  return c == '\\' || c == '/';
}

template <class Char>
bool ParentOf(std::basic_string_view<Char> path, std::basic_string<Char>& out) {
  size_t last = path.size();
  while (last > 0 && !IsSeparator(path[last - 1])) --last;
  if (last == 0) return false;  // a bare name
  size_t end = last;
  while (end > 1 && IsSeparator(path[end - 1])) --end;  // keep a root separator
  out.assign(path.substr(0, end));
  return true;
}

template <class Char>
bool FileNameOf(std::basic_string_view<Char> path, std::basic_string<Char>& out) {
  size_t last = path.size();
  while (last > 0 && !IsSeparator(path[last - 1])) --last;
  if (last == path.size()) return false;
  out.assign(path.substr(last));
  return true;
}

fs::path Native(std::string_view path) { return plat::NativeFilePath(path); }
fs::path Native(std::u16string_view path) { return plat::NativeFilePath(path); }

bool SizeOf(const fs::path& path, uint64_t& size) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return false;
  const auto end = file.tellg();
  if (end < 0) return false;
  size = static_cast<uint64_t>(end);
  return true;
}

// Calls on_file for every file below `folder`, depth first. False when a folder cannot be read
// or on_file fails for a file; the walk goes on past a failing file or sub-folder.
template <class OnFile>
bool ForEachFile(const fs::path& folder, OnFile& on_file) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return false;
  bool ok = true;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return false;
    if (it->is_directory(error)) {
      if (!ForEachFile(it->path(), on_file)) ok = false;
    } else if (!on_file(it->path())) {
      ok = false;
    }
  }
  return ok && !error;
}

bool CountFiles(const fs::path& folder, uint64_t& count) {
  auto count_one = [&count](const fs::path&) {
    ++count;
    return true;
  };
  return ForEachFile(folder, count_one);
}

bool SumSizes(const fs::path& folder, uint64_t& size) {
  auto add_size = [&size](const fs::path& file) {
    uint64_t one = 0;
    if (!SizeOf(file, one)) return false;
    size += one;
    return true;
  };
  return ForEachFile(folder, add_size);
}

std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

}  // namespace

bool GetParentPath(std::u16string_view path, std::u16string& out) { return ParentOf(path, out); }
bool GetParentPath(std::string_view path, std::string& out) { return ParentOf(path, out); }
bool GetFileName(std::u16string_view path, std::u16string& out) { return FileNameOf(path, out); }
bool GetFileName(std::string_view path, std::string& out) { return FileNameOf(path, out); }

std::string ToNativePath(std::string_view path) { return plat::NativePath(path); }

std::string ToNativePath(std::u16string_view path) { return plat::NativePath(path); }

bool FileExists(std::u16string_view path) {
  std::error_code error;
  return fs::exists(Native(path), error);
}
bool FileExists(std::string_view path) {
  std::error_code error;
  return fs::exists(Native(path), error);
}

bool GetFileSize64(std::u16string_view path, uint64_t& size) { return SizeOf(Native(path), size); }
bool GetFileSize64(std::string_view path, uint64_t& size) { return SizeOf(Native(path), size); }

uint64_t GetFileSizeByAttributes(std::u16string_view path) {
  std::error_code error;
  const auto size = fs::file_size(Native(path), error);
  return error ? 0 : static_cast<uint64_t>(size);
}

bool get_file_count(std::u16string_view folder, uint64_t& count) {
  count = 0;
  return CountFiles(Native(folder), count);
}
bool get_file_count(std::string_view folder, uint64_t& count) {
  count = 0;
  return CountFiles(Native(folder), count);
}
bool get_folder_size(std::u16string_view folder, uint64_t& size) {
  size = 0;
  return SumSizes(Native(folder), size);
}
bool get_folder_size(std::string_view folder, uint64_t& size) {
  size = 0;
  return SumSizes(Native(folder), size);
}

bool is_reference_same_file(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  const fs::path pa = Native(std::string_view(a));
  const fs::path pb = Native(std::string_view(b));
  std::error_code error;
  if (fs::exists(pa, error) && fs::exists(pb, error)) {
    const bool same = fs::equivalent(pa, pb, error);
    return !error && same;
  }
  const fs::path absolute_a = fs::absolute(pa, error);
  const fs::path absolute_b = fs::absolute(pb, error);
  BASE_LOG_TRACE("[common]is_reference_same_file file not exist - {}, {}", plat::FilePathToUtf8(absolute_a),
                 plat::FilePathToUtf8(absolute_b));
  return LowerAscii(plat::FilePathToUtf8(absolute_a.lexically_normal())) ==
         LowerAscii(plat::FilePathToUtf8(absolute_b.lexically_normal()));
}

bool is_reference_same_file(const char16_t* a, const char16_t* b) {
  if (a == nullptr || b == nullptr) return false;
  const std::string na = ToNativePath(std::u16string_view(a));
  const std::string nb = ToNativePath(std::u16string_view(b));
  return is_reference_same_file(na.c_str(), nb.c_str());
}

bool IsDirectory(std::u16string_view path) {
  std::error_code error;
  return fs::is_directory(Native(path), error);
}
bool IsDirectory(std::string_view path) {
  std::error_code error;
  return fs::is_directory(Native(path), error);
}
bool IsRegularFile(std::u16string_view path) {
  std::error_code error;
  return fs::is_regular_file(Native(path), error);
}
bool IsRegularFile(std::string_view path) {
  std::error_code error;
  return fs::is_regular_file(Native(path), error);
}

bool IsRelativePath(std::string_view path) {
  return path.find(':') == std::string_view::npos && (path.empty() || !IsSeparator(path[0]));
}
bool IsRelativePath(std::u16string_view path) {
  return path.find(u':') == std::u16string_view::npos && (path.empty() || !IsSeparator(path[0]));
}

std::string GetProcessFolder() {
  static std::once_flag once;
  static std::string folder;
  std::call_once(once, [] {
    const fs::path exe = plat::ExecutablePath();
    if (!exe.empty()) folder = plat::FilePathToUtf8(exe.parent_path());
  });
  return folder;
}

std::u16string GetProcessFolderWide() {
  std::u16string wide;
  Utf8ToWide(GetProcessFolder(), wide);
  return wide;
}

std::string ToAbsolutePath(std::string_view path) {
  if (!IsRelativePath(path)) return std::string(path);
  return GetProcessFolder() + "/" + std::string(path);
}

std::u16string ToAbsolutePath(std::u16string_view path) {
  if (!IsRelativePath(path)) return std::u16string(path);
  return GetProcessFolderWide() + u"/" + std::u16string(path);
}

void EnsureParentFolder(std::u16string_view path) {
  std::u16string parent;
  if (!GetParentPath(path, parent)) return;
  std::error_code error;
  const fs::path native = Native(parent);
  if (!fs::exists(native, error)) fs::create_directory(native, error);
}

}  // namespace ulbo_dvq::common
