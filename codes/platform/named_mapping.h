// A named block of shared memory: a named file mapping backed by the paging file. On POSIX
// it is the shared-memory object "/" + name, mode 0600.
//
// An object of that name that belongs to another user is refused (kErrorAccessDenied), so a
// process of another user cannot plant a block for us to read from or write into. The object
// is unlinked when the NamedMapping that created it is closed or destroyed; one that only
// opened an existing object leaves it in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/native_handle.h"

namespace plat {

class NamedMapping {
 public:
  NamedMapping() = default;
  ~NamedMapping();
  NamedMapping(NamedMapping&& other) noexcept;
  NamedMapping& operator=(NamedMapping&& other) noexcept;
  NamedMapping(const NamedMapping&) = delete;
  NamedMapping& operator=(const NamedMapping&) = delete;

  // Creates the object `name` with `size` bytes (zero-filled) and maps it for reading and
  // writing; when this user's object of that name exists already, opens and maps that one
  // instead (grown to `size` bytes if it is smaller; its content is kept), and created()
  // is false. Closes whatever this object held before.
  // Returns 0 on success, else a Windows error number: kErrorAccessDenied (another user's
  // object, or no permission), kErrorInvalidParameter (empty name, a name holding '/', or
  // size 0), or the number that the failing call's errno maps to.
  uint32_t CreateOrOpen(std::string_view name, std::size_t size);

  // Opens the existing object `name` and maps its first `size` bytes for reading and writing
  // (size 0: the whole object). Returns 0, kErrorFileNotFound when there is no such object,
  // kErrorAccessDenied for another user's object, kErrorInvalidParameter when the object is
  // smaller than `size` (or empty), or the number that errno maps to.
  uint32_t OpenExisting(std::string_view name, std::size_t size = 0);

  // Unmaps; when this object created the shared-memory object, unlinks it. Safe when empty.
  void Close();

  // The mapped bytes (null when nothing is mapped) and their count.
  void* view() const { return view_; }
  std::size_t size() const { return size_; }
  bool is_open() const { return view_ != nullptr; }
  bool created() const { return created_; }
  const std::string& name() const { return name_; }

  // Removes the object `name` if it belongs to this user (tests and clean-up).
  static void Unlink(std::string_view name);

 private:
  // True for a name both systems take: not empty, shorter than 250 bytes, no '/' or NUL.
  static bool ValidName(std::string_view name);

  void* view_ = nullptr;
  std::size_t size_ = 0;
  bool created_ = false;
  std::string name_;  // the system's name of the object (on POSIX with its leading '/')
  // The object's own handle while the view is mapped, where the system removes the name with
  // the last handle (Windows: the section); never set on POSIX, where the view keeps the
  // object.
  NativeHandle section_;
};

}  // namespace plat
