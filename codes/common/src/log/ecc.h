// Elliptic-curve key agreement on secp256k1: key pairs and the ECDH shared
// secret that keys the log container's cipher.
//
// Byte conventions at this interface (all big-endian, most significant byte
// first):
//   private key   32 bytes, a number from 1 to n - 1;
//   public key    64 bytes, X then Y (32 bytes each), no prefix byte;
//   secret        32 bytes, the X coordinate of the product point.
//
// The operations keep no state besides the random hook; they can run on any
// thread at once. The hook is read at each use and set without a lock: set it
// before any thread uses the module.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base {

// One curve description (constant data). Only secp256k1 is provided.
struct ecc_curve;

// Fills `size` bytes at `dest` with random data; returns non-zero on success.
using ecc_rng_function = int (*)(uint8_t* dest, unsigned size);

// The secp256k1 curve (SEC 2 domain parameters, y^2 = x^3 + 7).
const ecc_curve* ecc_secp256k1();

// Makes a fresh key pair from the random hook. Returns 1 on success, 0 when
// the hook fails or 64 draws give no usable private key; outputs are then
// unspecified.
int ecc_make_key(uint8_t public_key[64], uint8_t private_key[32], const ecc_curve* curve);

// Computes the shared secret of the other side's public key and our private
// key. The public key is not validated (see ecc_valid_public_key). Needs the
// random hook for a random projective start value; returns 0 when it fails or
// when the product is the point at infinity, else 1.
int ecc_shared_secret(const uint8_t public_key[64], const uint8_t private_key[32], uint8_t secret[32],
                      const ecc_curve* curve);

// Computes the public key of a private key. Returns 0 when the private key is
// 0 or not below n, else 1. Does not use the random hook.
int ecc_compute_public_key(const uint8_t private_key[32], uint8_t public_key[64], const ecc_curve* curve);

// Returns 1 when both coordinates are below p and the point lies on the curve
// (and is not the all-zero point), else 0.
int ecc_valid_public_key(const uint8_t public_key[64], const ecc_curve* curve);

// The current random hook (initially ecc_default_rng) and its replacement.
// A null hook makes key generation and the shared secret fail.
ecc_rng_function ecc_get_rng();
void ecc_set_rng(ecc_rng_function rng);

// The system's cryptographic random source. Non-zero on success.
int ecc_default_rng(uint8_t* dest, unsigned size);

}  // namespace base
