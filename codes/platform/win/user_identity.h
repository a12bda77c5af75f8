// The security identities that the Windows implementations compare: the
// calling user's, and the user of another process. SIDs travel as their bytes,
// so this header needs no system type.
// THREADS: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <vector>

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

}  // namespace plat::win
