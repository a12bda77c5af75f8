#include <windows.h>
// After <windows.h>:
// clang-format off
#include <sddl.h>
// clang-format on

#include <string>

#include "platform/win/user_identity.h"

namespace plat::win {
namespace {

// The SID that a TOKEN_USER or TOKEN_OWNER record of `token` points to.
std::vector<uint8_t> TokenSid(HANDLE token, TOKEN_INFORMATION_CLASS which) {
  DWORD needed = 0;
  GetTokenInformation(token, which, nullptr, 0, &needed);
  if (needed == 0 || needed > 4096) return {};
  std::vector<uint8_t> record(needed);
  if (!GetTokenInformation(token, which, record.data(), needed, &needed)) return {};
  PSID sid = which == TokenUser ? reinterpret_cast<TOKEN_USER*>(record.data())->User.Sid
                                : reinterpret_cast<TOKEN_OWNER*>(record.data())->Owner;
  if (sid == nullptr || !IsValidSid(sid)) return {};
  const auto* bytes = static_cast<const uint8_t*>(sid);
  return std::vector<uint8_t>(bytes, bytes + GetLengthSid(sid));
}

std::vector<uint8_t> SidOfProcessHandle(HANDLE process, TOKEN_INFORMATION_CLASS which) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  std::vector<uint8_t> sid = TokenSid(token, which);
  CloseHandle(token);
  return sid;
}

}  // namespace

std::vector<uint8_t> CurrentUserSid() { return SidOfProcessHandle(GetCurrentProcess(), TokenUser); }

std::vector<uint8_t> CurrentDefaultOwnerSid() { return SidOfProcessHandle(GetCurrentProcess(), TokenOwner); }

std::vector<uint8_t> UserSidOfProcess(uint32_t pid) {
  // The limited right is granted for processes of the same user even when
  // they run at a higher integrity level.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  std::vector<uint8_t> sid = SidOfProcessHandle(process, TokenUser);
  CloseHandle(process);
  return sid;
}

bool SameSid(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.empty() || b.empty()) return false;
  auto* sa = const_cast<uint8_t*>(a.data());
  auto* sb = const_cast<uint8_t*>(b.data());
  return IsValidSid(sa) && IsValidSid(sb) && EqualSid(sa, sb);
}

bool ProcessOfCurrentUser(uint32_t pid) {
  static const std::vector<uint8_t> own = CurrentUserSid();
  return SameSid(own, UserSidOfProcess(pid));
}

UserOnlySecurity::~UserOnlySecurity() {
  if (descriptor_ != nullptr) LocalFree(descriptor_);
  delete attributes_;
}

bool UserOnlySecurity::Init(const wchar_t* rights) {
  if (attributes_ != nullptr) return true;
  std::vector<uint8_t> sid = CurrentUserSid();
  if (sid.empty()) return false;
  LPWSTR sid_text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<PSID>(sid.data()), &sid_text)) return false;
  const std::wstring sddl = L"D:P(A;;" + std::wstring(rights) + L";;;" + sid_text + L")";
  LocalFree(sid_text);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  descriptor_ = descriptor;
  attributes_ = new SECURITY_ATTRIBUTES{};
  attributes_->nLength = sizeof(SECURITY_ATTRIBUTES);
  attributes_->lpSecurityDescriptor = descriptor;
  attributes_->bInheritHandle = FALSE;
  return true;
}

}  // namespace plat::win
