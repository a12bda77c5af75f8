// The security identities that the Windows implementations compare: the
// calling user's, and the user of another process; and the security
// attributes of objects for the calling user alone. SIDs travel as their
// bytes, so this header needs no system type beyond a declared one.
// THREADS: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <vector>

struct _SECURITY_ATTRIBUTES;  // SECURITY_ATTRIBUTES of <windows.h>

namespace plat::win {

// The SID of the user the calling process runs as (its token's user); empty
// when the token cannot be read.
std::vector<uint8_t> CurrentUserSid();
// The owner that objects the calling process creates get by default (its
// token's owner: the user, or the Administrators group for an elevated
// token); empty when the token cannot be read.
std::vector<uint8_t> CurrentDefaultOwnerSid();
// The SID of the user that process `pid` runs as; empty when the process has
// ended or its token cannot be opened.
std::vector<uint8_t> UserSidOfProcess(uint32_t pid);
// True when both hold the same valid SID.
bool SameSid(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// True when process `pid` runs as the calling user. A process that cannot be
// opened or read counts as another user's.
bool ProcessOfCurrentUser(uint32_t pid);

// Security attributes (not inherited) whose protected DACL ("P": no entry is
// inherited from the parent) has one entry: `rights` (an SDDL right, e.g.
// L"GA" for a pipe, L"FA" for a file) for the calling user's SID. So nobody
// else, not even an administrator without taking ownership, opens the object.
class UserOnlySecurity {
 public:
  UserOnlySecurity() = default;
  ~UserOnlySecurity();
  UserOnlySecurity(const UserOnlySecurity&) = delete;
  UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;

  // Builds the descriptor. False when the user's SID cannot be read or the
  // descriptor cannot be made; attributes() is then not to be used.
  bool Init(const wchar_t* rights);
  _SECURITY_ATTRIBUTES* attributes() { return attributes_; }

 private:
  void* descriptor_ = nullptr;
  _SECURITY_ATTRIBUTES* attributes_ = nullptr;  // owned
};

}  // namespace plat::win
