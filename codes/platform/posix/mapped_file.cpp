#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/descriptor.h"

namespace plat {

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Open(const std::string& native_path, std::size_t size) {
  Close();
  if (size == 0) return false;
  int fd = -1;
  if (!native_path.empty()) {
    fd = ::open(native_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 ||
        (static_cast<std::size_t>(st.st_size) < size && ::ftruncate(fd, static_cast<off_t>(size)) != 0)) {
      ::close(fd);
      return false;
    }
    // A store into a page that the file system cannot back (a full disk)
    // raises SIGBUS, so every block of the mapped range is reserved now.
    if (::posix_fallocate(fd, 0, static_cast<off_t>(size)) != 0) {
      ::close(fd);
      return false;
    }
  }
  int flags = fd >= 0 ? MAP_SHARED : (MAP_SHARED | MAP_ANONYMOUS);
  void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, fd, 0);
  if (view == MAP_FAILED) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  data_ = static_cast<uint8_t*>(view);
  size_ = size;
  file_ = HandleOfFd(fd);
  return true;
}

void MappedFile::Close() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  if (file_.valid()) ::close(static_cast<int>(file_.release()));
}

bool MappedFile::Flush() {
  if (!file_.valid()) return false;
  bool ok = true;
  if (data_ && ::msync(data_, size_, MS_SYNC) != 0) ok = false;
  if (::fsync(Fd(file_)) != 0) ok = false;
  if (::futimens(Fd(file_), nullptr) != 0) ok = false;  // null: both times become now
  return ok;
}

}  // namespace plat
