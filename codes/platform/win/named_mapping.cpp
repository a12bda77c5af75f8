// Named mappings on Windows: a section backed by the paging file
// (CreateFileMappingW on INVALID_HANDLE_VALUE), created with a DACL that
// grants the current user alone, and refused when an existing one has
// another owner.
//
// Differences from POSIX that callers see: a section lives while any process
// holds a handle to it, so closing the creator removes the name only when it
// held the last handle, and Unlink cannot remove another holder's section; a
// section cannot grow, so CreateOrOpen of an existing, smaller one fails with
// kErrorInvalidParameter.
#include <windows.h>
#include <aclapi.h>

#include "platform/named_mapping.h"

#include <vector>

#include "platform/error_code.h"
#include "platform/win/user_identity.h"
#include "platform/win/wide_names.h"

namespace plat {
namespace {

// True when the section's owner is this user (or the default owner of the
// objects this process creates). A section of another user with a DACL that
// lets us in is still not ours: it could have been planted.
bool OwnedByCurrentUser(HANDLE section) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(section, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool ours = false;
  if (owner != nullptr && IsValidSid(owner)) {
    const auto* bytes = static_cast<const uint8_t*>(owner);
    const std::vector<uint8_t> owner_sid(bytes, bytes + GetLengthSid(owner));
    ours = win::SameSid(owner_sid, win::CurrentUserSid()) || win::SameSid(owner_sid, win::CurrentDefaultOwnerSid());
  }
  LocalFree(descriptor);
  return ours;
}

// NtQuerySection's basic record. ntdll exports it on every Windows; its
// pointer type is NTAPI (stdcall).
struct SectionBasicInformation {
  PVOID base_address;
  ULONG attributes;
  LARGE_INTEGER size;
};
using NtQuerySectionFunction = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);

// The section's size in bytes, or 0 when it cannot be read. Falls back on
// the size of a whole view (rounded up to pages) without NtQuerySection.
std::size_t SectionSize(HANDLE section) {
  static const NtQuerySectionFunction query = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr ? nullptr
                            : reinterpret_cast<NtQuerySectionFunction>(
                                  reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySection")));
  }();
  if (query != nullptr) {
    SectionBasicInformation info{};
    if (query(section, 0 /* SectionBasicInformation */, &info, sizeof info, nullptr) >= 0) {
      return info.size.QuadPart > 0 && static_cast<uint64_t>(info.size.QuadPart) <= SIZE_MAX
                 ? static_cast<std::size_t>(info.size.QuadPart)
                 : 0;
    }
  }
  void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) return 0;
  MEMORY_BASIC_INFORMATION region{};
  const std::size_t size = VirtualQuery(view, &region, sizeof region) != 0 ? region.RegionSize : 0;
  UnmapViewOfFile(view);
  return size;
}

// Maps `size` bytes of the section for reading and writing into *view; closes the section
// when that fails.
uint32_t MapSection(HANDLE section, std::size_t size, void** view) {
  *view = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
  if (*view != nullptr) return kErrorSuccess;
  const DWORD err = GetLastError();
  CloseHandle(section);
  return static_cast<uint32_t>(err);
}

}  // namespace

uint32_t NamedMapping::CreateOrOpen(std::string_view name, std::size_t size) {
  Close();
  if (!ValidName(name) || size == 0) return kErrorInvalidParameter;
  // SECTION_ALL_ACCESS for the current user alone.
  static_assert(SECTION_ALL_ACCESS == 0xF001F);
  win::UserOnlySecurity security;
  if (!security.Init(L"0xF001F")) return kErrorAccessDenied;
  const uint64_t size64 = size;
  HANDLE section =
      CreateFileMappingW(INVALID_HANDLE_VALUE, security.attributes(), PAGE_READWRITE, static_cast<DWORD>(size64 >> 32),
                         static_cast<DWORD>(size64), win::WideName(name).c_str());
  const DWORD create_error = GetLastError();
  if (section == nullptr) return static_cast<uint32_t>(create_error);
  const bool created = create_error != ERROR_ALREADY_EXISTS;
  if (!created) {
    if (!OwnedByCurrentUser(section)) {
      CloseHandle(section);
      return kErrorAccessDenied;
    }
    if (SectionSize(section) < size) {  // an existing section cannot grow
      CloseHandle(section);
      return kErrorInvalidParameter;
    }
  }
  void* view = nullptr;
  const uint32_t err = MapSection(section, size, &view);
  if (err != kErrorSuccess) return err;
  // The section stays open with the view: the name goes with its last handle.
  section_ = NativeHandle(reinterpret_cast<intptr_t>(section));
  view_ = view;
  size_ = size;
  created_ = created;
  name_ = std::string(name);
  return kErrorSuccess;
}

uint32_t NamedMapping::OpenExisting(std::string_view name, std::size_t size) {
  Close();
  if (!ValidName(name)) return kErrorInvalidParameter;
  HANDLE section = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE | SECTION_QUERY | READ_CONTROL, FALSE,
                                    win::WideName(name).c_str());
  if (section == nullptr) {
    const DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND ? kErrorFileNotFound : static_cast<uint32_t>(err);
  }
  if (!OwnedByCurrentUser(section)) {
    CloseHandle(section);
    return kErrorAccessDenied;
  }
  const std::size_t actual = SectionSize(section);
  if (size == 0) size = actual;
  if (size == 0 || actual < size) {
    CloseHandle(section);
    return kErrorInvalidParameter;
  }
  void* view = nullptr;
  const uint32_t err = MapSection(section, size, &view);
  if (err != kErrorSuccess) return err;
  // The section stays open with the view: the name goes with its last handle.
  section_ = NativeHandle(reinterpret_cast<intptr_t>(section));
  view_ = view;
  size_ = size;
  created_ = false;
  name_ = std::string(name);
  return kErrorSuccess;
}

void NamedMapping::Close() {
  if (view_ != nullptr) UnmapViewOfFile(view_);
  if (section_.valid()) CloseHandle(reinterpret_cast<HANDLE>(section_.release()));
  view_ = nullptr;
  size_ = 0;
  created_ = false;
  name_.clear();
}

// A section has no name apart from its handles: it goes when the last one
// closes, so there is nothing to remove here.
void NamedMapping::Unlink(std::string_view) {}

}  // namespace plat
