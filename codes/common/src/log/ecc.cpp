#include "log/ecc.h"

#include <atomic>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/random_bytes.h"

namespace base {

namespace {

constexpr int kWords = 8;  // 256-bit numbers as 32-bit words, least significant first
constexpr int kBytes = 32;
constexpr int kOrderBits = 256;

using word_t = uint32_t;
using dword_t = uint64_t;

}  // namespace

struct ecc_curve {
  int8_t num_words;
  int8_t num_bytes;
  int16_t num_n_bits;
  word_t p[kWords];
  word_t n[kWords];
  word_t G[2 * kWords];
  word_t b[kWords];
  void (*double_jacobian)(word_t* X1, word_t* Y1, word_t* Z1, const ecc_curve* curve);
  void (*mod_sqrt)(word_t* a, const ecc_curve* curve);
  void (*x_side)(word_t* result, const word_t* x, const ecc_curve* curve);
  void (*mmod_fast)(word_t* result, word_t* product);
};

namespace {

// ---- multi-precision numbers ------------------------------------------------

void vli_clear(word_t* v) {
  for (int i = 0; i < kWords; ++i) v[i] = 0;
}

bool vli_is_zero(const word_t* v) {
  word_t bits = 0;
  for (int i = 0; i < kWords; ++i) bits |= v[i];
  return bits == 0;
}

word_t vli_test_bit(const word_t* v, int bit) { return v[bit >> 5] & (word_t{1} << (bit & 31)); }

int vli_num_digits(const word_t* v) {
  int i = kWords - 1;
  while (i >= 0 && v[i] == 0) --i;
  return i + 1;
}

int vli_num_bits(const word_t* v) {
  int digits = vli_num_digits(v);
  if (digits == 0) return 0;
  word_t top = v[digits - 1];
  int bits = 0;
  while (top) {
    top >>= 1;
    ++bits;
  }
  return (digits - 1) * 32 + bits;
}

void vli_set(word_t* dest, const word_t* src) {
  for (int i = 0; i < kWords; ++i) dest[i] = src[i];
}

// -1, 0 or 1 as left is below, equal to or above right.
int vli_cmp(const word_t* left, const word_t* right) {
  for (int i = kWords - 1; i >= 0; --i) {
    if (left[i] > right[i]) return 1;
    if (left[i] < right[i]) return -1;
  }
  return 0;
}

void vli_rshift1(word_t* v) {
  word_t carry = 0;
  for (int i = kWords - 1; i >= 0; --i) {
    word_t temp = v[i];
    v[i] = (temp >> 1) | carry;
    carry = temp << 31;
  }
}

// result = left + right; returns the carry. result may alias either input.
word_t vli_add(word_t* result, const word_t* left, const word_t* right) {
  word_t carry = 0;
  for (int i = 0; i < kWords; ++i) {
    word_t sum = left[i] + right[i] + carry;
    if (sum != left[i]) carry = (sum < left[i]);
    result[i] = sum;
  }
  return carry;
}

// result = left - right; returns the borrow. result may alias either input.
word_t vli_sub(word_t* result, const word_t* left, const word_t* right) {
  word_t borrow = 0;
  for (int i = 0; i < kWords; ++i) {
    word_t diff = left[i] - right[i] - borrow;
    if (diff != left[i]) borrow = (diff > left[i]);
    result[i] = diff;
  }
  return borrow;
}

// Accumulates a * b into the three-word column accumulator (r0, r1, r2).
inline void muladd(word_t a, word_t b, word_t* r0, word_t* r1, word_t* r2) {
  dword_t p = dword_t{a} * b;
  dword_t r01 = (dword_t{*r1} << 32) | *r0;
  r01 += p;
  *r2 += (r01 < p);
  *r1 = static_cast<word_t>(r01 >> 32);
  *r0 = static_cast<word_t>(r01);
}

// result (2 * kWords words) = left * right, column by column.
void vli_mult(word_t* result, const word_t* left, const word_t* right) {
  word_t r0 = 0, r1 = 0, r2 = 0;
  for (int k = 0; k < kWords; ++k) {
    for (int i = 0; i <= k; ++i) muladd(left[i], right[k - i], &r0, &r1, &r2);
    result[k] = r0;
    r0 = r1;
    r1 = r2;
    r2 = 0;
  }
  for (int k = kWords; k < 2 * kWords - 1; ++k) {
    for (int i = k + 1 - kWords; i < kWords; ++i) muladd(left[i], right[k - i], &r0, &r1, &r2);
    result[k] = r0;
    r0 = r1;
    r1 = r2;
    r2 = 0;
  }
  result[2 * kWords - 1] = r0;
}

// result = (left + right) mod m, for inputs below m.
void vli_mod_add(word_t* result, const word_t* left, const word_t* right, const word_t* m) {
  word_t carry = vli_add(result, left, right);
  if (carry || vli_cmp(result, m) >= 0) vli_sub(result, result, m);
}

// result = (left - right) mod m, for inputs below m.
void vli_mod_sub(word_t* result, const word_t* left, const word_t* right, const word_t* m) {
  word_t borrow = vli_sub(result, left, right);
  if (borrow) vli_add(result, result, m);
}

void vli_mod_mult_fast(word_t* result, const word_t* left, const word_t* right, const ecc_curve* curve) {
  word_t product[2 * kWords];
  vli_mult(product, left, right);
  curve->mmod_fast(result, product);
}

void vli_mod_square_fast(word_t* result, const word_t* left, const ecc_curve* curve) {
  vli_mod_mult_fast(result, left, left, curve);
}

// Halves uv modulo m (m odd): adds m first when uv is odd.
void vli_mod_inv_update(word_t* uv, const word_t* m) {
  word_t carry = 0;
  if (uv[0] & 1) carry = vli_add(uv, uv, m);
  vli_rshift1(uv);
  if (carry) uv[kWords - 1] |= word_t{1} << 31;
}

// result = 1 / input mod m (m odd prime), binary extended Euclid.
void vli_mod_inv(word_t* result, const word_t* input, const word_t* m) {
  if (vli_is_zero(input)) {
    vli_clear(result);
    return;
  }
  word_t a[kWords], b[kWords], u[kWords], v[kWords];
  vli_set(a, input);
  vli_set(b, m);
  vli_clear(u);
  u[0] = 1;
  vli_clear(v);
  int cmp;
  while ((cmp = vli_cmp(a, b)) != 0) {
    if (!(a[0] & 1)) {
      vli_rshift1(a);
      vli_mod_inv_update(u, m);
    } else if (!(b[0] & 1)) {
      vli_rshift1(b);
      vli_mod_inv_update(v, m);
    } else if (cmp > 0) {
      vli_sub(a, a, b);
      vli_rshift1(a);
      if (vli_cmp(u, v) < 0) vli_add(u, u, m);
      vli_sub(u, u, v);
      vli_mod_inv_update(u, m);
    } else {
      vli_sub(b, b, a);
      vli_rshift1(b);
      if (vli_cmp(v, u) < 0) vli_add(v, v, m);
      vli_sub(v, v, u);
      vli_mod_inv_update(v, m);
    }
  }
  vli_set(result, u);
}

void bytes_to_native(word_t* native, const uint8_t* bytes) {
  for (int i = 0; i < kWords; ++i) {
    const uint8_t* digit = bytes + 4 * (kWords - 1 - i);
    native[i] = plat::LoadBe32(digit);
  }
}

void native_to_bytes(uint8_t* bytes, const word_t* native) {
  for (int i = 0; i < kWords; ++i) {
    uint8_t* digit = bytes + 4 * (kWords - 1 - i);
    plat::StoreBe32(digit, native[i]);
  }
}

// ---- secp256k1 ------------------------------------------------------------

// Jacobian doubling for a = 0. Works on (X1, Y1, Z1) in place; the point at
// infinity (Z1 = 0) stays as it is.
void double_jacobian_secp256k1(word_t* X1, word_t* Y1, word_t* Z1, const ecc_curve* curve) {
  if (vli_is_zero(Z1)) return;
  word_t t4[kWords], t5[kWords];
  vli_mod_square_fast(t5, Y1, curve);    // y1^2
  vli_mod_mult_fast(t4, X1, t5, curve);  // A = x1 * y1^2
  vli_mod_square_fast(X1, X1, curve);    // x1^2
  vli_mod_square_fast(t5, t5, curve);    // y1^4
  vli_mod_mult_fast(Z1, Y1, Z1, curve);  // z3 = y1 * z1
  vli_mod_add(Y1, X1, X1, curve->p);     // 2 x1^2
  vli_mod_add(Y1, Y1, X1, curve->p);     // 3 x1^2
  if (vli_test_bit(Y1, 0)) {             // B = 3/2 x1^2
    word_t carry = vli_add(Y1, Y1, curve->p);
    vli_rshift1(Y1);
    Y1[kWords - 1] |= carry << 31;
  } else {
    vli_rshift1(Y1);
  }
  vli_mod_square_fast(X1, Y1, curve);    // B^2
  vli_mod_sub(X1, X1, t4, curve->p);     // B^2 - A
  vli_mod_sub(X1, X1, t4, curve->p);     // x3 = B^2 - 2A
  vli_mod_sub(t4, t4, X1, curve->p);     // A - x3
  vli_mod_mult_fast(Y1, Y1, t4, curve);  // B (A - x3)
  vli_mod_sub(Y1, Y1, t5, curve->p);     // y3 = B (A - x3) - y1^4
}

// result = x^3 + 7 mod p.
void x_side_secp256k1(word_t* result, const word_t* x, const ecc_curve* curve) {
  vli_mod_square_fast(result, x, curve);
  vli_mod_mult_fast(result, result, x, curve);
  vli_mod_add(result, result, curve->b, curve->p);
}

// a = a^((p + 1) / 4) mod p, the square root for p = 3 mod 4.
void mod_sqrt_default(word_t* a, const ecc_curve* curve) {
  word_t p1[kWords] = {1};
  word_t l_result[kWords] = {1};
  vli_add(p1, curve->p, p1);  // p + 1
  for (int i = vli_num_bits(p1) - 1; i > 1; --i) {
    vli_mod_square_fast(l_result, l_result, curve);
    if (vli_test_bit(p1, i)) vli_mod_mult_fast(l_result, l_result, a, curve);
  }
  vli_set(a, l_result);
}

// result (kWords + 2 words) = right * (2^32 + 977).
void omega_mult_secp256k1(word_t* result, const word_t* right) {
  word_t carry = 0;
  for (int k = 0; k < kWords; ++k) {
    dword_t p = dword_t{0x3D1} * right[k] + carry;
    result[k] = static_cast<word_t>(p);
    carry = static_cast<word_t>(p >> 32);
  }
  result[kWords] = carry;
  result[kWords + 1] = vli_add(result + 1, result + 1, right);  // + right * 2^32
}

extern const ecc_curve kSecp256k1;

// result = product mod p, using 2^256 = 2^32 + 977 (mod p). Destroys product.
void vli_mmod_fast_secp256k1(word_t* result, word_t* product) {
  word_t tmp[2 * kWords] = {};
  omega_mult_secp256k1(tmp, product + kWords);   // (high, low) = upper * c
  word_t carry = vli_add(result, product, tmp);  // lower + low
  for (int i = 0; i < 2 * kWords; ++i) product[i] = 0;
  omega_mult_secp256k1(product, tmp + kWords);  // high * c (fits in kWords)
  carry += vli_add(result, result, product);
  while (carry > 0) {
    --carry;
    vli_sub(result, result, kSecp256k1.p);
  }
  if (vli_cmp(result, kSecp256k1.p) >= 0) vli_sub(result, result, kSecp256k1.p);
}

const ecc_curve kSecp256k1 = {
    kWords,
    kBytes,
    kOrderBits,
    // p = 2^256 - 2^32 - 977
    {0xFFFFFC2F, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    // n
    {0xD0364141, 0xBFD25E8C, 0xAF48A03B, 0xBAAEDCE6, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    // G: X then Y
    {0x16F81798, 0x59F2815B, 0x2DCE28D9, 0x029BFCDB, 0xCE870B07, 0x55A06295, 0xF9DCBBAC, 0x79BE667E, 0xFB10D4B8,
     0x9C47D08F, 0xA6855419, 0xFD17B448, 0x0E1108A8, 0x5DA4FBFC, 0x26A3C465, 0x483ADA77},
    // b
    {0x00000007, 0, 0, 0, 0, 0, 0, 0},
    &double_jacobian_secp256k1,
    &mod_sqrt_default,
    &x_side_secp256k1,
    &vli_mmod_fast_secp256k1,
};

// ---- points ---------------------------------------------------------------

bool point_is_zero(const word_t* point) { return vli_is_zero(point) && vli_is_zero(point + kWords); }

// (X1, Y1) = (X1 * Z^2, Y1 * Z^3).
void apply_z(word_t* X1, word_t* Y1, const word_t* Z, const ecc_curve* curve) {
  word_t t1[kWords];
  vli_mod_square_fast(t1, Z, curve);
  vli_mod_mult_fast(X1, X1, t1, curve);
  vli_mod_mult_fast(t1, t1, Z, curve);
  vli_mod_mult_fast(Y1, Y1, t1, curve);
}

// From P = (X1, Y1): (X1, Y1) becomes 2P and (X2, Y2) becomes P, both with the
// same Z (the initial Z, or 1).
void xycz_initial_double(word_t* X1, word_t* Y1, word_t* X2, word_t* Y2, const word_t* initial_z,
                         const ecc_curve* curve) {
  word_t z[kWords];
  if (initial_z) {
    vli_set(z, initial_z);
  } else {
    vli_clear(z);
    z[0] = 1;
  }
  vli_set(X2, X1);
  vli_set(Y2, Y1);
  apply_z(X1, Y1, z, curve);
  curve->double_jacobian(X1, Y1, z, curve);
  apply_z(X2, Y2, z, curve);
}

// Co-Z addition: from P = (X1, Y1) and Q = (X2, Y2) with the same Z,
// (X2, Y2) becomes P + Q and (X1, Y1) becomes P with the new common Z.
void xycz_add(word_t* X1, word_t* Y1, word_t* X2, word_t* Y2, const ecc_curve* curve) {
  word_t t5[kWords];
  const word_t* p = curve->p;
  vli_mod_sub(t5, X2, X1, p);            // x2 - x1
  vli_mod_square_fast(t5, t5, curve);    // A = (x2 - x1)^2
  vli_mod_mult_fast(X1, X1, t5, curve);  // B = x1 A
  vli_mod_mult_fast(X2, X2, t5, curve);  // C = x2 A
  vli_mod_sub(Y2, Y2, Y1, p);            // y2 - y1
  vli_mod_square_fast(t5, Y2, curve);    // D = (y2 - y1)^2
  vli_mod_sub(t5, t5, X1, p);            // D - B
  vli_mod_sub(t5, t5, X2, p);            // x3 = D - B - C
  vli_mod_sub(X2, X2, X1, p);            // C - B
  vli_mod_mult_fast(Y1, Y1, X2, curve);  // y1 (C - B)
  vli_mod_sub(X2, X1, t5, p);            // B - x3
  vli_mod_mult_fast(Y2, Y2, X2, curve);  // (y2 - y1)(B - x3)
  vli_mod_sub(Y2, Y2, Y1, p);            // y3
  vli_set(X2, t5);
}

// Conjugate co-Z addition: from P = (X1, Y1) and Q = (X2, Y2) with the same
// Z, (X2, Y2) becomes P + Q and (X1, Y1) becomes P - Q, again co-Z.
void xycz_add_c(word_t* X1, word_t* Y1, word_t* X2, word_t* Y2, const ecc_curve* curve) {
  word_t t5[kWords], t6[kWords], t7[kWords];
  const word_t* p = curve->p;
  vli_mod_sub(t5, X2, X1, p);            // x2 - x1
  vli_mod_square_fast(t5, t5, curve);    // A = (x2 - x1)^2
  vli_mod_mult_fast(X1, X1, t5, curve);  // B = x1 A
  vli_mod_mult_fast(X2, X2, t5, curve);  // C = x2 A
  vli_mod_add(t5, Y2, Y1, p);            // y2 + y1
  vli_mod_sub(Y2, Y2, Y1, p);            // y2 - y1
  vli_mod_sub(t6, X2, X1, p);            // C - B
  vli_mod_mult_fast(Y1, Y1, t6, curve);  // E = y1 (C - B)
  vli_mod_add(t6, X1, X2, p);            // B + C
  vli_mod_square_fast(X2, Y2, curve);    // (y2 - y1)^2
  vli_mod_sub(X2, X2, t6, p);            // x3 = (y2 - y1)^2 - (B + C)
  vli_mod_sub(t7, X1, X2, p);            // B - x3
  vli_mod_mult_fast(Y2, Y2, t7, curve);  // (y2 - y1)(B - x3)
  vli_mod_sub(Y2, Y2, Y1, p);            // y3
  vli_mod_square_fast(t7, t5, curve);    // F = (y2 + y1)^2
  vli_mod_sub(t7, t7, t6, p);            // x3' = F - (B + C)
  vli_mod_sub(t6, t7, X1, p);            // x3' - B
  vli_mod_mult_fast(t6, t6, t5, curve);  // (y2 + y1)(x3' - B)
  vli_mod_sub(Y1, t6, Y1, p);            // y3' = (y2 + y1)(x3' - B) - E
  vli_set(X1, t7);
}

// result = scalar * point by a Montgomery ladder over num_bits bits; the top
// bit of the scalar (bit num_bits - 1) must be set. Every bit takes the same
// sequence of operations.
void point_mult(word_t* result, const word_t* point, const word_t* scalar, const word_t* initial_z, int num_bits,
                const ecc_curve* curve) {
  word_t Rx[2][kWords];
  word_t Ry[2][kWords];
  word_t z[kWords];

  vli_set(Rx[1], point);
  vli_set(Ry[1], point + kWords);
  xycz_initial_double(Rx[1], Ry[1], Rx[0], Ry[0], initial_z, curve);

  int nb;
  for (int i = num_bits - 2; i > 0; --i) {
    nb = !vli_test_bit(scalar, i);
    xycz_add_c(Rx[1 - nb], Ry[1 - nb], Rx[nb], Ry[nb], curve);
    xycz_add(Rx[nb], Ry[nb], Rx[1 - nb], Ry[1 - nb], curve);
  }
  nb = !vli_test_bit(scalar, 0);
  xycz_add_c(Rx[1 - nb], Ry[1 - nb], Rx[nb], Ry[nb], curve);

  // The final 1/Z, recovered from the known difference R1 - R0 = P.
  vli_mod_sub(z, Rx[1], Rx[0], curve->p);          // X1 - X0
  vli_mod_mult_fast(z, z, Ry[1 - nb], curve);      // Yb (X1 - X0)
  vli_mod_mult_fast(z, z, point, curve);           // xP Yb (X1 - X0)
  vli_mod_inv(z, z, curve->p);                     // 1 / (xP Yb (X1 - X0))
  vli_mod_mult_fast(z, z, point + kWords, curve);  // yP / (xP Yb (X1 - X0))
  vli_mod_mult_fast(z, z, Rx[1 - nb], curve);      // Xb yP / (xP Yb (X1 - X0))

  xycz_add(Rx[nb], Ry[nb], Rx[1 - nb], Ry[1 - nb], curve);
  apply_z(Rx[0], Ry[0], z, curve);

  vli_set(result, Rx[0]);
  vli_set(result + kWords, Ry[0]);
}

// k0 = k + n, k1 = k + 2n. Returns 1 when k + n carried out of 256 bits (then
// k0 has 257 bits with the top bit set), else 0 (then k1 does).
word_t regularize_k(const word_t* k, word_t* k0, word_t* k1, const ecc_curve* curve) {
  word_t carry = vli_add(k0, k, curve->n);
  vli_add(k1, k0, curve->n);
  return carry;
}

// A random number from 1 to top - 1, up to 64 draws.
bool generate_random_int(word_t* random, const word_t* top) {
  ecc_rng_function rng = ecc_get_rng();
  if (!rng) return false;
  const int top_bits = vli_num_bits(top);
  const int unused = kWords * 32 - top_bits;
  const word_t mask = unused >= 32 ? 0 : static_cast<word_t>(~word_t{0} >> unused);
  for (int tries = 0; tries < 64; ++tries) {
    if (!rng(reinterpret_cast<uint8_t*>(random), kWords * 4)) return false;
    random[kWords - 1] &= mask;
    if (!vli_is_zero(random) && vli_cmp(top, random) > 0) return true;
  }
  return false;
}

bool vli_equals_small_below_n(const word_t* k, word_t below_n, const ecc_curve* curve) {
  word_t value[kWords];
  word_t small[kWords] = {below_n};
  vli_sub(value, curve->n, small);  // n - below_n
  return vli_cmp(k, value) == 0;
}

// result = k * point for 1 <= k < n (the random start Z may be null).
// The ladder's prefix k >> 1 of the regularised scalar is n (k = 1) or n - 1
// (k = n - 2, n - 1), where a working point becomes the point at infinity and
// the co-Z formulas give garbage; those three public scalars are computed
// from their known multiples instead.
void scalar_mult(word_t* result, const word_t* point, const word_t* k, word_t* initial_z, const ecc_curve* curve) {
  word_t one[kWords] = {1};
  if (vli_cmp(k, one) == 0 || vli_equals_small_below_n(k, 1, curve)) {
    // 1 * P = P; (n - 1) * P = -P
    bool negate = vli_cmp(k, one) != 0;
    vli_set(result, point);
    vli_set(result + kWords, point + kWords);
    if (negate) {
      word_t zero[kWords] = {};
      vli_mod_sub(result + kWords, zero, point + kWords, curve->p);
    }
    return;
  }
  if (vli_equals_small_below_n(k, 2, curve)) {
    // (n - 2) * P = -(2 * P)
    word_t two[kWords] = {2};
    scalar_mult(result, point, two, initial_z, curve);
    word_t zero[kWords] = {};
    vli_mod_sub(result + kWords, zero, result + kWords, curve->p);
    return;
  }
  word_t tmp1[kWords], tmp2[kWords];
  word_t* p2[2] = {tmp1, tmp2};
  word_t carry = regularize_k(k, tmp1, tmp2, curve);
  point_mult(result, point, p2[!carry], initial_z, curve->num_n_bits + 1, curve);
  std::memset(tmp1, 0, sizeof tmp1);
  std::memset(tmp2, 0, sizeof tmp2);
}

// public_point = private_key * G; false when the result is the point at
// infinity.
bool compute_public_point(word_t* public_point, const word_t* private_key, const ecc_curve* curve) {
  scalar_mult(public_point, curve->G, private_key, nullptr, curve);
  return !point_is_zero(public_point);
}

// Read at each use and set before use; atomic so that a late replacement
// (tests) is never a data race.
std::atomic<ecc_rng_function> g_rng{&ecc_default_rng};

}  // namespace

const ecc_curve* ecc_secp256k1() { return &kSecp256k1; }

ecc_rng_function ecc_get_rng() { return g_rng.load(std::memory_order_acquire); }

void ecc_set_rng(ecc_rng_function rng) { g_rng.store(rng, std::memory_order_release); }

int ecc_default_rng(uint8_t* dest, unsigned size) { return plat::FillRandomBytes(dest, size) ? 1 : 0; }

int ecc_make_key(uint8_t public_key[64], uint8_t private_key[32], const ecc_curve* curve) {
  if (!curve || !public_key || !private_key) return 0;
  word_t priv[kWords];
  word_t pub[2 * kWords];
  for (int tries = 0; tries < 64; ++tries) {
    if (!generate_random_int(priv, curve->n)) return 0;
    if (compute_public_point(pub, priv, curve)) {
      native_to_bytes(private_key, priv);
      native_to_bytes(public_key, pub);
      native_to_bytes(public_key + kBytes, pub + kWords);
      std::memset(priv, 0, sizeof priv);
      return 1;
    }
  }
  std::memset(priv, 0, sizeof priv);
  return 0;
}

int ecc_shared_secret(const uint8_t public_key[64], const uint8_t private_key[32], uint8_t secret[32],
                      const ecc_curve* curve) {
  if (!curve || !public_key || !private_key || !secret) return 0;
  word_t pub[2 * kWords];
  word_t priv[kWords];
  word_t z[kWords];
  bytes_to_native(priv, private_key);
  bytes_to_native(pub, public_key);
  bytes_to_native(pub + kWords, public_key + kBytes);
  int ok = 0;
  // A private key outside 1..n-1 cannot come from ecc_make_key; refusing it
  // keeps a damaged key file from giving a wrong secret.
  bool in_range = !vli_is_zero(priv) && vli_cmp(curve->n, priv) > 0;
  if (in_range && generate_random_int(z, curve->p)) {
    scalar_mult(pub, pub, priv, z, curve);
    native_to_bytes(secret, pub);
    ok = !point_is_zero(pub);
  }
  std::memset(priv, 0, sizeof priv);
  std::memset(z, 0, sizeof z);
  return ok;
}

int ecc_compute_public_key(const uint8_t private_key[32], uint8_t public_key[64], const ecc_curve* curve) {
  if (!curve || !private_key || !public_key) return 0;
  word_t priv[kWords];
  word_t pub[2 * kWords];
  bytes_to_native(priv, private_key);
  if (vli_is_zero(priv) || vli_cmp(curve->n, priv) <= 0) return 0;
  if (!compute_public_point(pub, priv, curve)) return 0;
  native_to_bytes(public_key, pub);
  native_to_bytes(public_key + kBytes, pub + kWords);
  std::memset(priv, 0, sizeof priv);
  return 1;
}

int ecc_valid_public_key(const uint8_t public_key[64], const ecc_curve* curve) {
  if (!curve || !public_key) return 0;
  word_t pub[2 * kWords];
  bytes_to_native(pub, public_key);
  bytes_to_native(pub + kWords, public_key + kBytes);
  if (point_is_zero(pub)) return 0;
  if (vli_cmp(curve->p, pub) <= 0 || vli_cmp(curve->p, pub + kWords) <= 0) return 0;
  word_t lhs[kWords], rhs[kWords];
  vli_mod_square_fast(lhs, pub + kWords, curve);  // y^2
  curve->x_side(rhs, pub, curve);                 // x^3 + 7
  return vli_cmp(lhs, rhs) == 0 ? 1 : 0;
}

}  // namespace base
