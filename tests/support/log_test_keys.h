// A recipient key pair made at run time for one test binary, installed as
// the container's recipient keys (all three indexes), so tests can read back
// what they write. Header-only: a test that includes it links qel_log and
// log_reader_lib.
#pragma once

#include <array>
#include <cstdint>

#include "log/ecc.h"
#include "log/log_container.h"
#include "log_reader.h"

namespace test_keys {

struct KeyPair {
  log_tools::PrivateKey private_key{};
  base::log_crypt::PublicKey public_key{};
};

// Makes the pair on first use and installs it (again) on every call.
inline const KeyPair& Install() {
  static const KeyPair pair = [] {
    KeyPair p;
    base::ecc_make_key(p.public_key.data(), p.private_key.data(), base::ecc_secp256k1());
    return p;
  }();
  std::array<base::log_crypt::PublicKey, base::log_crypt::kRecipientKeyCount> keys{pair.public_key, pair.public_key,
                                                                                   pair.public_key};
  base::log_crypt::LogCrypt::SetRecipientKeysForTesting(&keys);
  return pair;
}

// The 16-byte cipher key of a container whose header is `header`.
inline std::array<uint8_t, 16> CipherKeyOf(const std::string& header) {
  uint8_t secret[32] = {};
  base::ecc_shared_secret(reinterpret_cast<const uint8_t*>(header.data()) + 20, Install().private_key.data(), secret,
                          base::ecc_secp256k1());
  std::array<uint8_t, 16> key{};
  for (int i = 0; i < 16; ++i) key[i] = secret[i];
  return key;
}

}  // namespace test_keys
