// Key agreement on secp256k1, checked against OpenSSL's secp256k1 as an oracle. The Windows
// build has no OpenSSL: there the oracle answers from ecc_known_answers.h, a table of OpenSSL's
// answers to the questions these tests ask, which the Linux build checks against OpenSSL.
#include "log/ecc.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#endif

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "ecc_known_answers.h"

namespace {

using Bytes32 = std::array<uint8_t, 32>;
using Bytes64 = std::array<uint8_t, 64>;

const base::ecc_curve* Curve() { return base::ecc_secp256k1(); }

std::string Hex(const uint8_t* data, size_t size) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}
template <size_t N>
std::string Hex(const std::array<uint8_t, N>& a) {
  return Hex(a.data(), N);
}

template <size_t N>
std::array<uint8_t, N> FromHex(const std::string& hex) {
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

// The known answer to a question "<scalar hex>:<point hex or G>", or null.
const char* KnownAnswer(std::string_view question) {
  for (const qel_test::EccKnownAnswer& known : qel_test::kEccKnownAnswers) {
    if (question == known.question) return known.answer;
  }
  return nullptr;
}

// The oracle: k * P on secp256k1 (P = G when point is null). On Linux OpenSSL computes it, and
// the table of known answers must say the same (a missing or different line fails, naming the
// line the table needs); on Windows the table answers.
class Oracle {
 public:
#ifndef _WIN32
  Oracle() : group_(EC_GROUP_new_by_curve_name(NID_secp256k1)), ctx_(BN_CTX_new()) {}
  ~Oracle() {
    BN_CTX_free(ctx_);
    EC_GROUP_free(group_);
  }
#endif
  Bytes64 Multiply(const Bytes32& scalar, const Bytes64* point) {
    const std::string question = Hex(scalar) + ":" + (point ? Hex(*point) : std::string("G"));
    const char* known = KnownAnswer(question);
#ifdef _WIN32
    if (known == nullptr) {
      ADD_FAILURE() << "ecc_known_answers.h has no answer for " << question;
      return {};
    }
    return FromHex<64>(known);
#else
    const Bytes64 answer = OpenSslMultiply(scalar, point);
    EXPECT_TRUE(known != nullptr && Hex(answer) == known)
        << "ecc_known_answers.h needs the line\n    {\"" << question << "\", \"" << Hex(answer) << "\"},";
    return answer;
#endif
  }

#ifndef _WIN32
 private:
  Bytes64 OpenSslMultiply(const Bytes32& scalar, const Bytes64* point) {
    BIGNUM* k = BN_bin2bn(scalar.data(), 32, nullptr);
    EC_POINT* result = EC_POINT_new(group_);
    EC_POINT* base_point = nullptr;
    if (point) {
      BIGNUM* x = BN_bin2bn(point->data(), 32, nullptr);
      BIGNUM* y = BN_bin2bn(point->data() + 32, 32, nullptr);
      base_point = EC_POINT_new(group_);
      EXPECT_EQ(1, EC_POINT_set_affine_coordinates(group_, base_point, x, y, ctx_));
      BN_free(x);
      BN_free(y);
      EXPECT_EQ(1, EC_POINT_mul(group_, result, nullptr, base_point, k, ctx_));
    } else {
      EXPECT_EQ(1, EC_POINT_mul(group_, result, k, nullptr, nullptr, ctx_));
    }
    BIGNUM* x = BN_new();
    BIGNUM* y = BN_new();
    EXPECT_EQ(1, EC_POINT_get_affine_coordinates(group_, result, x, y, ctx_));
    Bytes64 out{};
    BN_bn2binpad(x, out.data(), 32);
    BN_bn2binpad(y, out.data() + 32, 32);
    BN_free(x);
    BN_free(y);
    BN_free(k);
    EC_POINT_free(result);
    EC_POINT_free(base_point);
    return out;
  }

  EC_GROUP* group_;
  BN_CTX* ctx_;
#endif
};

// A hook that replays a fixed byte pattern or fails, set per test.
std::mt19937_64 g_replay(1);
int ReplayRng(uint8_t* dest, unsigned size) {
  for (unsigned i = 0; i < size; ++i) dest[i] = static_cast<uint8_t>(g_replay());
  return 1;
}
int FailingRng(uint8_t*, unsigned) { return 0; }
int g_zero_calls = 0;
int ZeroRng(uint8_t* dest, unsigned size) {
  ++g_zero_calls;
  std::memset(dest, 0, size);
  return 1;
}

class EccTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = base::ecc_get_rng(); }
  void TearDown() override { base::ecc_set_rng(saved_); }
  base::ecc_rng_function saved_ = nullptr;
  Oracle oracle_;
};

const char* kGx = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const char* kGy = "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
const char* k2Gx = "c6047f9441ed7d6d3045406e95c07cd85c778e4b8cef3ca7abac09b95c709ee5";
const char* k2Gy = "1ae168fea63dc339a3c58419466ceaeef7f632653266d0e1236431a950cfe52a";

TEST_F(EccTest, KnownMultiplesOfTheBasePoint) {
  struct Case {
    int k;
    const char* x;
    const char* y;
  };
  for (const Case& c : {Case{1, kGx, kGy}, Case{2, k2Gx, k2Gy}}) {
    Bytes32 priv{};
    priv[31] = static_cast<uint8_t>(c.k);
    Bytes64 pub{};
    ASSERT_EQ(1, base::ecc_compute_public_key(priv.data(), pub.data(), Curve()));
    EXPECT_EQ(std::string(c.x) + c.y, Hex(pub)) << c.k << "*G";
  }
  // n - 1 gives -G: same X, Y = p - Gy.
  Bytes32 n_minus_1 = FromHex<32>("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140");
  Bytes64 pub{};
  ASSERT_EQ(1, base::ecc_compute_public_key(n_minus_1.data(), pub.data(), Curve()));
  EXPECT_EQ(oracle_.Multiply(n_minus_1, nullptr), pub);
  EXPECT_EQ(kGx, Hex(pub.data(), 32));
}

TEST_F(EccTest, RejectsPrivateKeysOutsideTheRange) {
  Bytes64 pub{};
  Bytes32 zero{};
  Bytes32 n = FromHex<32>("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
  EXPECT_EQ(0, base::ecc_compute_public_key(zero.data(), pub.data(), Curve()));
  EXPECT_EQ(0, base::ecc_compute_public_key(n.data(), pub.data(), Curve()));
  Bytes64 g = FromHex<64>(std::string(kGx) + kGy);
  Bytes32 secret{};
  EXPECT_EQ(0, base::ecc_shared_secret(g.data(), zero.data(), secret.data(), Curve()));
  EXPECT_EQ(0, base::ecc_shared_secret(g.data(), n.data(), secret.data(), Curve()));
}

TEST_F(EccTest, PublicKeysAndSecretsMatchOpenSsl) {
  g_replay.seed(20240305);
  base::ecc_set_rng(&ReplayRng);
  for (int round = 0; round < 40; ++round) {
    Bytes64 pub_a{}, pub_b{};
    Bytes32 priv_a{}, priv_b{};
    ASSERT_EQ(1, base::ecc_make_key(pub_a.data(), priv_a.data(), Curve()));
    ASSERT_EQ(1, base::ecc_make_key(pub_b.data(), priv_b.data(), Curve()));
    EXPECT_EQ(oracle_.Multiply(priv_a, nullptr), pub_a) << Hex(priv_a);
    EXPECT_EQ(1, base::ecc_valid_public_key(pub_a.data(), Curve()));

    Bytes32 secret_ab{}, secret_ba{};
    ASSERT_EQ(1, base::ecc_shared_secret(pub_b.data(), priv_a.data(), secret_ab.data(), Curve()));
    ASSERT_EQ(1, base::ecc_shared_secret(pub_a.data(), priv_b.data(), secret_ba.data(), Curve()));
    EXPECT_EQ(secret_ab, secret_ba);
    Bytes64 oracle_point = oracle_.Multiply(priv_a, &pub_b);
    EXPECT_EQ(Hex(oracle_point.data(), 32), Hex(secret_ab)) << Hex(priv_a) << " x " << Hex(pub_b);
  }
}

TEST_F(EccTest, ExtremeScalarsMatchOpenSsl) {
  // Scalars near 0, near n and with long runs of equal bits exercise the
  // ladder's regularisation and the reduction's carries.
  const char* scalars[] = {
      "0000000000000000000000000000000000000000000000000000000000000001",
      "0000000000000000000000000000000000000000000000000000000000000002",
      "0000000000000000000000000000000000000000000000000000000000000003",
      "00000000000000000000000000000000ffffffffffffffffffffffffffffffff",
      "8000000000000000000000000000000000000000000000000000000000000000",
      "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
      "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd036413e",
      "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd036413f",
      "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140",
      "fffffffffffffffffffffffffffffffe00000000000000000000000000000000",
  };
  Bytes64 g = FromHex<64>(std::string(k2Gx) + k2Gy);
  for (const char* hex : scalars) {
    Bytes32 k = FromHex<32>(hex);
    Bytes64 pub{};
    ASSERT_EQ(1, base::ecc_compute_public_key(k.data(), pub.data(), Curve())) << hex;
    EXPECT_EQ(oracle_.Multiply(k, nullptr), pub) << hex;
    Bytes32 secret{};
    ASSERT_EQ(1, base::ecc_shared_secret(g.data(), k.data(), secret.data(), Curve())) << hex;
    EXPECT_EQ(Hex(oracle_.Multiply(k, &g).data(), 32), Hex(secret)) << hex;
  }
}

TEST_F(EccTest, SecretOfOneTimesBasePointIsItsX) {
  Bytes32 one{};
  one[31] = 1;
  Bytes64 g = FromHex<64>(std::string(kGx) + kGy);
  Bytes32 secret{};
  ASSERT_EQ(1, base::ecc_shared_secret(g.data(), one.data(), secret.data(), Curve()));
  EXPECT_EQ(kGx, Hex(secret));
}

TEST_F(EccTest, DefaultSourceGivesDistinctPairsOnTheCurve) {
  Bytes64 pub1{}, pub2{};
  Bytes32 priv1{}, priv2{};
  ASSERT_EQ(1, base::ecc_make_key(pub1.data(), priv1.data(), Curve()));
  ASSERT_EQ(1, base::ecc_make_key(pub2.data(), priv2.data(), Curve()));
  EXPECT_NE(priv1, priv2);
  EXPECT_NE(pub1, pub2);
  EXPECT_EQ(1, base::ecc_valid_public_key(pub1.data(), Curve()));
  EXPECT_EQ(1, base::ecc_valid_public_key(pub2.data(), Curve()));
}

TEST_F(EccTest, FailingOrZeroRandomSourceFails) {
  Bytes64 pub{};
  Bytes32 priv{}, secret{};
  priv[31] = 5;
  Bytes64 g = FromHex<64>(std::string(kGx) + kGy);

  base::ecc_set_rng(&FailingRng);
  EXPECT_EQ(0, base::ecc_make_key(pub.data(), priv.data(), Curve()));
  EXPECT_EQ(0, base::ecc_shared_secret(g.data(), priv.data(), secret.data(), Curve()));

  base::ecc_set_rng(nullptr);
  EXPECT_EQ(0, base::ecc_make_key(pub.data(), priv.data(), Curve()));

  g_zero_calls = 0;
  base::ecc_set_rng(&ZeroRng);
  EXPECT_EQ(0, base::ecc_make_key(pub.data(), priv.data(), Curve()));
  EXPECT_EQ(64, g_zero_calls);  // 64 rejected draws end the first attempt
}

TEST_F(EccTest, ValidatesPublicKeys) {
  Bytes64 g = FromHex<64>(std::string(kGx) + kGy);
  EXPECT_EQ(1, base::ecc_valid_public_key(g.data(), Curve()));
  Bytes64 off = g;
  off[63] ^= 1;
  EXPECT_EQ(0, base::ecc_valid_public_key(off.data(), Curve()));
  Bytes64 zero{};
  EXPECT_EQ(0, base::ecc_valid_public_key(zero.data(), Curve()));
  Bytes64 big{};
  big.fill(0xff);
  EXPECT_EQ(0, base::ecc_valid_public_key(big.data(), Curve()));
}

}  // namespace
