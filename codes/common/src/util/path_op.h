// Path utilities. Wide paths are UTF-16, narrow paths UTF-8; both '\' and '/' separate
// components. Paths in the system's Windows form ("a\b\c.txt") are mapped to this machine's
// form ('\' becomes '/') where a file is opened. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ulbo_dvq::common {

// The path's text before its last component (trailing separators of that part dropped, a
// root kept). True with `out` set when that part is not empty; otherwise false and `out`
// untouched. "a/b/c" -> "a/b"; "file" -> false; "/file" -> "/".
bool GetParentPath(std::u16string_view path, std::u16string& out);
bool GetParentPath(std::string_view path, std::string& out);
// The last component, when the path has one (a path ending in a separator has none).
bool GetFileName(std::u16string_view path, std::u16string& out);
bool GetFileName(std::string_view path, std::string& out);

// The UTF-8 path that this machine's file functions take: '\' becomes '/', a drive root
// becomes the folder that QEL_DRIVE_ROOT names.
std::string ToNativePath(std::u16string_view path);
std::string ToNativePath(std::string_view path);

bool FileExists(std::u16string_view path);
bool FileExists(std::string_view path);
// The size of a file that can be opened for reading. False when it cannot.
bool GetFileSize64(std::u16string_view path, uint64_t& size);
bool GetFileSize64(std::string_view path, uint64_t& size);
// The size from the file's attributes; 0 when they cannot be read.
uint64_t GetFileSizeByAttributes(std::u16string_view path);

// Counts the files under `folder`, sub-folders included. A sub-folder that cannot be walked
// makes the result false while the walk goes on.
bool get_file_count(std::u16string_view folder, uint64_t& count);
bool get_file_count(std::string_view folder, uint64_t& count);
// Sums the sizes of the files under `folder`; a file that cannot be measured makes the result
// false and is skipped.
bool get_folder_size(std::u16string_view folder, uint64_t& size);
bool get_folder_size(std::string_view folder, uint64_t& size);

// Whether two paths name the same file: by identity (device and inode) when both exist,
// else by their absolute forms compared without regard to ASCII case. False for a null path.
bool is_reference_same_file(const char16_t* a, const char16_t* b);
bool is_reference_same_file(const char* a, const char* b);

bool IsDirectory(std::u16string_view path);
bool IsDirectory(std::string_view path);
bool IsRegularFile(std::u16string_view path);
bool IsRegularFile(std::string_view path);

// True when the path holds no ':' and does not start with a separator.
bool IsRelativePath(std::string_view path);
bool IsRelativePath(std::u16string_view path);
// A relative path joined onto the process's folder; other paths unchanged.
std::string ToAbsolutePath(std::string_view path);
std::u16string ToAbsolutePath(std::u16string_view path);
// The folder of the process's executable (read once).
std::string GetProcessFolder();
std::u16string GetProcessFolderWide();

// Creates the path's parent folder (one level) when it does not exist.
void EnsureParentFolder(std::u16string_view path);

}  // namespace ulbo_dvq::common
