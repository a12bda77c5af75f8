#include "platform/named_mapping.h"

#include "platform/error_code.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

std::string PosixName(std::string_view name) {
  std::string posix = "/";
  posix.append(name);
  return posix;
}

uint32_t LastError() { return WindowsErrorFromErrno(errno); }

// Maps `size` bytes of the object for reading and writing into *view.
uint32_t MapDescriptor(int fd, std::size_t size, void** view) {
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return LastError();
  *view = mapped;
  return kErrorSuccess;
}

}  // namespace

uint32_t NamedMapping::CreateOrOpen(std::string_view name, std::size_t size) {
  Close();
  if (!ValidName(name) || size == 0) return kErrorInvalidParameter;
  const std::string posix = PosixName(name);

  int fd = shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool created = fd >= 0;
  if (!created) {
    if (errno != EEXIST) return LastError();
    fd = shm_open(posix.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return LastError();
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const uint32_t err = LastError();
    close(fd);
    if (created) shm_unlink(posix.c_str());
    return err;
  }
  if (st.st_uid != geteuid()) {
    close(fd);  // never ours, so never unlinked by us
    return kErrorAccessDenied;
  }
  if (static_cast<std::size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
    const uint32_t err = LastError();
    close(fd);
    if (created) shm_unlink(posix.c_str());
    return err;
  }
  void* view = nullptr;
  const uint32_t err = MapDescriptor(fd, size, &view);
  close(fd);  // the mapping keeps the object
  if (err != kErrorSuccess) {
    if (created) shm_unlink(posix.c_str());
    return err;
  }
  view_ = view;
  size_ = size;
  created_ = created;
  name_ = posix;
  return kErrorSuccess;
}

uint32_t NamedMapping::OpenExisting(std::string_view name, std::size_t size) {
  Close();
  if (!ValidName(name)) return kErrorInvalidParameter;
  const std::string posix = PosixName(name);
  const int fd = shm_open(posix.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT ? kErrorFileNotFound : LastError();
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const uint32_t err = LastError();
    close(fd);
    return err;
  }
  if (st.st_uid != geteuid()) {
    close(fd);
    return kErrorAccessDenied;
  }
  const auto actual = static_cast<std::size_t>(st.st_size);
  if (size == 0) size = actual;
  if (size == 0 || actual < size) {
    close(fd);
    return kErrorInvalidParameter;
  }
  void* view = nullptr;
  const uint32_t err = MapDescriptor(fd, size, &view);
  close(fd);
  if (err != kErrorSuccess) return err;
  view_ = view;
  size_ = size;
  created_ = false;
  name_ = posix;
  return kErrorSuccess;
}

void NamedMapping::Close() {
  if (view_ != nullptr) munmap(view_, size_);
  if (created_ && !name_.empty()) shm_unlink(name_.c_str());
  view_ = nullptr;
  size_ = 0;
  created_ = false;
  name_.clear();
}

void NamedMapping::Unlink(std::string_view name) {
  if (!ValidName(name)) return;
  const std::string posix = PosixName(name);
  const int fd = shm_open(posix.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return;
  struct stat st {};
  const bool ours = fstat(fd, &st) == 0 && st.st_uid == geteuid();
  close(fd);
  if (ours) shm_unlink(posix.c_str());
}

}  // namespace plat
