/*
 * Runs single DES, two-key and three-key triple DES in CBC mode through one table of adapters, so
 * the same checks apply to all three. Known answers come first; a parameterised fixture then
 * compares each form with a chain built by hand from its single-block function, and tries split,
 * in-place, empty and uneven-length calls. The last test sets the key objects against the free
 * functions. The IV buffer is both input and output: a call leaves the next chaining value in it,
 * so a test that wants a fresh start must copy or reload the IV first.
 */
#include "crypto/cbc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>

#include "crypto/des.h"
#include "crypto/triple_des.h"
#include "support/hex.h"
#include "test_support.h"

namespace pcsc1c::crypto {
namespace {

using pcsc1c::testing::FromHex;
using pcsc1c::testing::ToHex;
using testing::Bytes;
using testing::FromText;
using testing::RandomBytes;

// Key, IV and ciphertext are hex, while the plaintext is raw characters and has to fill whole
// 8-byte blocks, since nothing here pads it. The name must match an entry of kForms.
struct CbcVector {
  const char* name;
  const char* key;  // 8, 16 (K1 || K2) or 24 bytes
  const char* iv;
  const char* plain_text;
  // Compared as text with ToHex output, so the digits must stay in upper case without separators.
  const char* cipher;
};

// DES: the FIPS 81 CBC example.  Triple DES: the SP 800-67 keys in CBC,
// cross-checked against OpenSSL (des-ede3-cbc / des-ede-cbc) when prepared.
constexpr CbcVector kVectors[] = {
    {"Des", "0123456789ABCDEF", "1234567890ABCDEF", "Now is the time for all ",
     "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6"},
    {"Des2", "0123456789ABCDEF23456789ABCDEF01", "1234567890ABCDEF", "The qufck brown fox jump",
     "B0ED7D5E6849DC73CFB0C1915E64897F8182F143185F6CF1"},
    {"Des3", "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", "1234567890ABCDEF",
     "The qufck brown fox jump", "38413D4BA2325CF1141F707471AC2CED57DB530F0123B5AC"},
};

// The three CBC entry points behind one signature; the key is taken from the
// front of a 24-byte buffer (K1 || K2 for the two-key form).
struct CbcForm {
  const char* name;
  // The adapters capture nothing, so they convert to plain function pointers and the table can be
  // constexpr.
  void (*crypt)(const std::uint8_t* key, std::uint8_t* iv, const std::uint8_t* in, std::size_t len,
                std::uint8_t* out, bool encrypt);
  void (*block)(const std::uint8_t* key, std::uint8_t* block, bool encrypt);
};

// Order matters: CbcKeyObjects picks entries by index, 0 for one key, 1 for two and 2 for three.
// In the two-key entry k + 8 is the address of K2.
constexpr CbcForm kForms[] = {
    {"Des",
     [](const std::uint8_t* k, std::uint8_t* iv, const std::uint8_t* in, std::size_t len,
        std::uint8_t* out, bool enc) { DesCbcCrypt(k, iv, in, len, out, enc); },
     [](const std::uint8_t* k, std::uint8_t* b, bool enc) { DesBlock(k, b, enc); }},
    {"Des2",
     [](const std::uint8_t* k, std::uint8_t* iv, const std::uint8_t* in, std::size_t len,
        std::uint8_t* out, bool enc) { Des2CbcCrypt(k, k + 8, iv, in, len, out, enc); },
     [](const std::uint8_t* k, std::uint8_t* b, bool enc) { Des2Block(k, k + 8, b, enc); }},
    {"Des3",
     [](const std::uint8_t* k, std::uint8_t* iv, const std::uint8_t* in, std::size_t len,
        std::uint8_t* out, bool enc) { Des3CbcCrypt(k, iv, in, len, out, enc); },
     [](const std::uint8_t* k, std::uint8_t* b, bool enc) { Des3Block(k, b, enc); }},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the form's name instead
// of dumping the struct's bytes.
void PrintTo(const CbcForm& form, std::ostream* os) { *os << form.name; }

const CbcForm& FormNamed(const std::string& name) {
  for (const CbcForm& f : kForms) {
    if (name == f.name) return f;
  }
  // A vector whose name has no form ends the test with an exception instead of being skipped
  // silently.
  throw std::logic_error("no such form");
}

TEST(CbcKnownAnswer, PublishedAndCrossCheckedVectors) {
  for (const CbcVector& v : kVectors) {
    SCOPED_TRACE(v.name);
    const CbcForm& form = FormNamed(v.name);
    Bytes key = FromHex(v.key);
    // Widens 8- and 16-byte keys with zero bytes to the 24-byte buffer the adapters are given.
    key.resize(24);
    const Bytes plain = FromText(v.plain_text);
    const Bytes cipher = FromHex(v.cipher);

    Bytes iv = FromHex(v.iv);
    Bytes out(plain.size());
    form.crypt(key.data(), iv.data(), plain.data(), plain.size(), out.data(), true);
    EXPECT_EQ(ToHex(out), v.cipher);
    // The value handed back is the last ciphertext block; for the Des vector that is
    // 683788499A7C05F6.
    EXPECT_EQ(ToHex(iv), ToHex(Bytes(cipher.end() - 8, cipher.end())));

    // Encryption has overwritten the IV, so it is reloaded; otherwise the first decrypted block
    // would be xored with the wrong value.
    iv = FromHex(v.iv);
    form.crypt(key.data(), iv.data(), cipher.data(), cipher.size(), out.data(), false);
    EXPECT_EQ(ToHex(out), ToHex(plain));
    EXPECT_EQ(ToHex(iv), ToHex(Bytes(cipher.end() - 8, cipher.end())));
  }
}

class CbcModeTest : public ::testing::TestWithParam<CbcForm> {
 protected:
  CbcModeTest() : key_(random_(24)), iv_(random_(8)) {}

  // Whole-buffer helper; returns the output and updates `iv`.
  Bytes Crypt(Bytes& iv, const Bytes& in, bool encrypt) const {
    Bytes out(in.size());
    GetParam().crypt(key_.data(), iv.data(), in.data(), in.size(), out.data(), encrypt);
    return out;
  }

  // Must stay declared before key_ and iv_: members are initialised in declaration order, and both
  // draw their bytes from it in the constructor.
  RandomBytes random_{21};
  Bytes key_;
  Bytes iv_;
};

// SP 800-38A by hand: C_i = E(P_i xor C_{i-1}), P_i = D(C_i) xor C_{i-1}.
TEST_P(CbcModeTest, MatchesBlockCipherChaining) {
  const Bytes plain = random_(48);
  Bytes expected(plain.size());
  Bytes chain = iv_;
  for (std::size_t off = 0; off < plain.size(); off += 8) {
    // On entry chain holds the previous ciphertext block, or the IV on the first pass. The xor
    // turns it into the cipher input and the in-place encryption into the new ciphertext block,
    // ready for the next pass. It is copied out below because that pass overwrites it.
    for (std::size_t i = 0; i < 8; ++i) chain[i] ^= plain[off + i];
    GetParam().block(key_.data(), chain.data(), true);
    std::memcpy(expected.data() + off, chain.data(), 8);
  }

  Bytes iv = iv_;
  EXPECT_EQ(ToHex(Crypt(iv, plain, true)), ToHex(expected));
  EXPECT_EQ(ToHex(iv), ToHex(chain));
}

TEST_P(CbcModeTest, DecryptInvertsEncrypt) {
  const Bytes plain = random_(64);
  Bytes iv = iv_;
  const Bytes cipher = Crypt(iv, plain, true);
  const Bytes last_block(cipher.end() - 8, cipher.end());
  EXPECT_EQ(ToHex(iv), ToHex(last_block));

  iv = iv_;
  EXPECT_EQ(ToHex(Crypt(iv, cipher, false)), ToHex(plain));
  // Decryption, too, leaves the last ciphertext block as the chaining value.
  EXPECT_EQ(ToHex(iv), ToHex(last_block));
}

// Passing the chaining value on makes consecutive calls one chain.
TEST_P(CbcModeTest, SplitCallsContinueTheChain) {
  // Three blocks, split below into 16 and 8 bytes. Random bytes serve as ciphertext too, because
  // without padding any whole blocks can be decrypted.
  const Bytes data = random_(24);
  for (bool encrypt : {true, false}) {
    SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
    Bytes whole_iv = iv_;
    const Bytes whole = Crypt(whole_iv, data, encrypt);

    Bytes iv = iv_;
    // The two calls stay separate statements because the second needs the iv left by the first; as
    // operands of one expression their order would not be fixed.
    const Bytes first = Crypt(iv, Bytes(data.begin(), data.begin() + 16), encrypt);
    const Bytes second = Crypt(iv, Bytes(data.begin() + 16, data.end()), encrypt);
    EXPECT_EQ(ToHex(first) + ToHex(second), ToHex(whole));
    EXPECT_EQ(ToHex(iv), ToHex(whole_iv));
  }
}

TEST_P(CbcModeTest, InPlaceMatchesSeparateBuffers) {
  const Bytes data = random_(40);
  for (bool encrypt : {true, false}) {
    SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
    Bytes iv = iv_;
    const Bytes expected = Crypt(iv, data, encrypt);

    Bytes buffer = data;
    Bytes in_place_iv = iv_;
    // Input and output are the same buffer. Decryption is the harder case: writing a plaintext
    // block destroys the ciphertext block that the next one has to be xored with, so it must be
    // saved first.
    GetParam().crypt(key_.data(), in_place_iv.data(), buffer.data(), buffer.size(), buffer.data(),
                     encrypt);
    EXPECT_EQ(ToHex(buffer), ToHex(expected));
    EXPECT_EQ(ToHex(in_place_iv), ToHex(iv));
  }
}

TEST_P(CbcModeTest, EmptyInputWithNullBuffersLeavesChainingValue) {
  for (bool encrypt : {true, false}) {
    Bytes iv = iv_;
    GetParam().crypt(key_.data(), iv.data(), nullptr, 0, nullptr, encrypt);
    EXPECT_EQ(ToHex(iv), ToHex(iv_));
  }
}

// Callers are meant to pass whole blocks; if they do not, the partial block
// must not be touched rather than read or written past what was asked.
TEST_P(CbcModeTest, TrailingPartialBlockIsLeftAlone) {
  // Two whole blocks and 4 spare bytes.
  const Bytes data = random_(20);
  for (bool encrypt : {true, false}) {
    SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
    Bytes whole_iv = iv_;
    const Bytes whole = Crypt(whole_iv, Bytes(data.begin(), data.begin() + 16), encrypt);

    Bytes iv = iv_;
    // The 0xAA fill makes a stray write visible: bytes 16 to 19 must still read AAAAAAAA
    // afterwards.
    Bytes out(20, 0xAA);
    GetParam().crypt(key_.data(), iv.data(), data.data(), data.size(), out.data(), encrypt);
    EXPECT_EQ(ToHex(Bytes(out.begin(), out.begin() + 16)), ToHex(whole));
    EXPECT_EQ(ToHex(Bytes(out.begin() + 16, out.end())), "AAAAAAAA");
    // The chaining value must match the 16-byte call, which shows that the 4 spare bytes did not
    // enter the chain.
    EXPECT_EQ(ToHex(iv), ToHex(whole_iv));
  }
}

INSTANTIATE_TEST_SUITE_P(AllForms, CbcModeTest, ::testing::ValuesIn(kForms),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The scheduled-key classes offer the same modes as the free functions.
TEST(CbcKeyObjects, MatchFreeFunctions) {
  RandomBytes random(22);
  const Bytes key = random(24);
  const Bytes data = random(32);
  const Bytes iv0 = random(8);

  // A generic lambda, because DesKey and Des3Key are separate types that merely share the method
  // names used here.
  auto check = [&](const auto& scheduled, const CbcForm& form) {
    SCOPED_TRACE(form.name);
    for (bool encrypt : {true, false}) {
      // Each side gets its own copy of the IV; sharing one would start the second call from the
      // first call's result.
      Bytes iv_free = iv0, iv_obj = iv0;
      Bytes out_free(data.size()), out_obj(data.size());
      form.crypt(key.data(), iv_free.data(), data.data(), data.size(), out_free.data(), encrypt);
      if (encrypt) {
        scheduled.CbcEncrypt(iv_obj.data(), data.data(), data.size(), out_obj.data());
      } else {
        scheduled.CbcDecrypt(iv_obj.data(), data.data(), data.size(), out_obj.data());
      }
      EXPECT_EQ(ToHex(out_obj), ToHex(out_free));
      EXPECT_EQ(ToHex(iv_obj), ToHex(iv_free));
    }
  };
  check(DesKey(key.data()), kForms[0]);
  // Two pointers select the two-key form, K1 and K2; the single pointer below covers all 24 key
  // bytes. Each object has to be paired with the kForms entry that reads the key the same way.
  check(Des3Key(key.data(), key.data() + 8), kForms[1]);
  check(Des3Key(key.data()), kForms[2]);
}

}  // namespace
}  // namespace pcsc1c::crypto
