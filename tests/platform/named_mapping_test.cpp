// Named mappings on both systems: POSIX shared memory ("/" + name, mode 0600) and Windows'
// page-file sections (a DACL for this user alone, gone with the last handle).
#include "platform/named_mapping.h"

#include "platform/error_code.h"
#include "platform/process_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>

#include "platform/win/user_identity.h"
#include "platform/win/wide_names.h"
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A name of this process only.
std::string UniqueName(const char* what) {
  return std::string("qel_test_") + what + "_" + std::to_string(plat::CurrentProcessId());
}

#ifdef _WIN32
// The local system account's SID: the other user (or owner) of the planted sections.
std::vector<uint8_t> LocalSystemSid() {
  std::vector<uint8_t> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

// Another user's section `name`, held open by `held`, is refused whichever way it is asked for;
// `held` is closed.
void ExpectRefusedWhileHeld(const std::string& name, HANDLE held) {
  plat::NamedMapping m;
  const uint32_t opened = m.OpenExisting(name);
  const uint32_t created = m.CreateOrOpen(name, 64);
  CloseHandle(held);
  EXPECT_EQ(opened, plat::kErrorAccessDenied);
  EXPECT_EQ(created, plat::kErrorAccessDenied);
}
#endif

TEST(NamedMapping, CreateOpenAndUnlinkOnClose) {
  const std::string name = UniqueName("basic");
  plat::NamedMapping::Unlink(name);
  plat::NamedMapping creator;
  ASSERT_EQ(creator.CreateOrOpen(name, 2048), 0u);
  EXPECT_TRUE(creator.created());
  EXPECT_EQ(creator.size(), 2048u);
  EXPECT_EQ(static_cast<const char*>(creator.view())[2047], 0);  // zero-filled
  std::memcpy(static_cast<char*>(creator.view()) + 20, "user-42", 8);

#ifdef _WIN32
  {
    // The system's own call, as another module of the process would open it. Its DACL is
    // NamedMapping.DaclGrantsTheCurrentUserOnly's.
    HANDLE raw = OpenFileMappingW(FILE_MAP_READ, FALSE, plat::win::WideName(name).c_str());
    ASSERT_NE(raw, nullptr);
    void* view = MapViewOfFile(raw, FILE_MAP_READ, 0, 0, 64);
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(static_cast<const char*>(view) + 20, "user-42");
    UnmapViewOfFile(view);
    CloseHandle(raw);
  }
#else
  struct stat st {};
  const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif

  {
    plat::NamedMapping reader;
    ASSERT_EQ(reader.OpenExisting(name, 152), 0u);
    EXPECT_FALSE(reader.created());
    EXPECT_STREQ(static_cast<const char*>(reader.view()) + 20, "user-42");
    std::memcpy(static_cast<char*>(reader.view()) + 40, "back", 5);
    EXPECT_STREQ(static_cast<const char*>(creator.view()) + 40, "back");
    plat::NamedMapping second;
    ASSERT_EQ(second.CreateOrOpen(name, 2048), 0u);  // opens the existing one
    EXPECT_FALSE(second.created());
    EXPECT_STREQ(static_cast<const char*>(second.view()) + 20, "user-42");
    plat::NamedMapping too_big;
    EXPECT_EQ(too_big.OpenExisting(name, 8192), plat::kErrorInvalidParameter);
#ifdef _WIN32
    // A section cannot grow.
    plat::NamedMapping no_growth;
    EXPECT_EQ(no_growth.CreateOrOpen(name, 8192), plat::kErrorInvalidParameter);
#endif
  }
  plat::NamedMapping still;
  ASSERT_EQ(still.OpenExisting(name), 0u);
#ifdef _WIN32
  // The whole section as the system sizes it: wine rounds it up to a page. The name goes with
  // the last handle: the creator's close alone does not remove it while `still` holds it.
  EXPECT_GE(still.size(), 2048u);
  EXPECT_LE(still.size(), 4096u);
  creator.Close();
  plat::NamedMapping held;
  EXPECT_EQ(held.OpenExisting(name), 0u);
  held.Close();
  still.Close();
#else
  // Openers leave the object in place; the creator removes it.
  EXPECT_EQ(still.size(), 2048u);
  still.Close();
  creator.Close();
#endif
  plat::NamedMapping gone;
  EXPECT_EQ(gone.OpenExisting(name), plat::kErrorFileNotFound);
  EXPECT_FALSE(gone.is_open());
}

TEST(NamedMapping, RefusesBadArguments) {
  plat::NamedMapping m;
  EXPECT_EQ(m.CreateOrOpen("", 16), plat::kErrorInvalidParameter);
  EXPECT_EQ(m.CreateOrOpen("a/b", 16), plat::kErrorInvalidParameter);
  EXPECT_EQ(m.CreateOrOpen(UniqueName("zero"), 0), plat::kErrorInvalidParameter);
  EXPECT_EQ(m.OpenExisting(UniqueName("missing")), plat::kErrorFileNotFound);
}

TEST(NamedMapping, MoveKeepsOwnership) {
  const std::string name = UniqueName("move");
  plat::NamedMapping a;
  ASSERT_EQ(a.CreateOrOpen(name, 64), 0u);
  plat::NamedMapping b = std::move(a);
  EXPECT_FALSE(a.is_open());
  EXPECT_TRUE(b.created());
  a.Close();  // must not unlink (or close) what b owns
  plat::NamedMapping probe;
  EXPECT_EQ(probe.OpenExisting(name), 0u);
  probe.Close();
  plat::NamedMapping c;
  c = std::move(b);
  b.Close();
  EXPECT_EQ(probe.OpenExisting(name), 0u);
  probe.Close();
  c.Close();
  EXPECT_EQ(probe.OpenExisting(name), plat::kErrorFileNotFound);
}

#ifdef _WIN32
// An object that another user made: on Windows a section whose DACL does not let this user in
// (it names the local system account only) is refused, not taken over.
TEST(NamedMapping, RefusesAnObjectOfAnotherUser) {
  const std::string name = UniqueName("foreign");
  std::vector<uint8_t> system_sid = LocalSystemSid();
  ASSERT_FALSE(system_sid.empty());
  std::vector<uint8_t> acl_bytes(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + system_sid.size());
  auto* acl = reinterpret_cast<PACL>(acl_bytes.data());
  ASSERT_TRUE(InitializeAcl(acl, static_cast<DWORD>(acl_bytes.size()), ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, SECTION_ALL_ACCESS, system_sid.data()));
  SECURITY_DESCRIPTOR descriptor{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  HANDLE foreign =
      CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, 64, plat::win::WideName(name).c_str());
  ASSERT_NE(foreign, nullptr);
  ExpectRefusedWhileHeld(name, foreign);
}

TEST(NamedMapping, DaclGrantsTheCurrentUserOnly) {
  const std::string name = UniqueName("dacl");
  plat::NamedMapping m;
  ASSERT_EQ(m.CreateOrOpen(name, 64), 0u);
  HANDLE raw = OpenFileMappingW(READ_CONTROL, FALSE, plat::win::WideName(name).c_str());
  ASSERT_NE(raw, nullptr);
  PACL dacl = nullptr;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(raw, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(raw);
  ASSERT_NE(dacl, nullptr);
  EXPECT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(allowed->Mask, DWORD{SECTION_ALL_ACCESS});
  auto* ace_sid = reinterpret_cast<PSID>(&allowed->SidStart);
  const auto* bytes = static_cast<const uint8_t*>(ace_sid);
  EXPECT_TRUE(
      plat::win::SameSid(std::vector<uint8_t>(bytes, bytes + GetLengthSid(ace_sid)), plat::win::CurrentUserSid()));
  LocalFree(descriptor);
}

// A section that lets everyone in but belongs to another owner could have
// been planted: it is refused too. Needs a system that lets this process set
// another owner; skipped elsewhere.
TEST(NamedMapping, RefusesASectionOfAnotherOwner) {
  const std::string name = UniqueName("planted");
  std::vector<uint8_t> system_sid = LocalSystemSid();
  ASSERT_FALSE(system_sid.empty());
  SECURITY_DESCRIPTOR descriptor{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));  // a null DACL: everyone
  ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, system_sid.data(), FALSE));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  HANDLE planted =
      CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, 64, plat::win::WideName(name).c_str());
  if (planted == nullptr) GTEST_SKIP() << "this process may not set another owner (" << GetLastError() << ")";
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR actual = nullptr;
  const bool owner_set = GetSecurityInfo(planted, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                         nullptr, nullptr, &actual) == ERROR_SUCCESS &&
                         owner != nullptr && EqualSid(owner, system_sid.data());
  LocalFree(actual);
  if (!owner_set) {
    CloseHandle(planted);
    GTEST_SKIP() << "the system kept this user as the owner";
  }
  ExpectRefusedWhileHeld(name, planted);
}
#else
TEST(NamedMapping, RefusesAnObjectOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give an object to another user";
  const std::string name = UniqueName("foreign");
  const std::string posix = "/" + name;
  shm_unlink(posix.c_str());
  const int fd = shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 64), 0);
  ASSERT_EQ(fchown(fd, 65534, 65534), 0);
  close(fd);

  plat::NamedMapping m;
  EXPECT_EQ(m.CreateOrOpen(name, 64), plat::kErrorAccessDenied);
  EXPECT_EQ(m.OpenExisting(name), plat::kErrorAccessDenied);
  plat::NamedMapping::Unlink(name);  // not ours: stays
  EXPECT_EQ(shm_unlink(posix.c_str()), 0);
}
#endif

}  // namespace
