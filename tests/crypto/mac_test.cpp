#include "crypto/mac.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "crypto/cbc.h"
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

// The classic DES CBC-MAC examples: the FIPS 81 CBC text (its MAC is the last
// ciphertext block of the published encryption) and the 28-byte text of the
// banking MAC examples, which needs padding; the latter cross-checked against
// OpenSSL when prepared.
TEST(MacKnownAnswer, DesExamples) {
  const Bytes key = FromHex("0123456789ABCDEF");

  const Bytes text = FromText("Now is the time for all ");
  Bytes iv = FromHex("1234567890ABCDEF");
  DesMac(key.data(), text.data(), text.size(), iv.data());
  EXPECT_EQ(ToHex(iv), "683788499A7C05F6");

  const Bytes padded_text = FromText("7654321 Now is the time for ");
  Bytes mac = FromHex("FFFFFFFFFFFFFFFF");  // must be overwritten
  DesMacZeroIV(key.data(), padded_text.data(), padded_text.size(), mac.data());
  EXPECT_EQ(ToHex(mac), "F1D30F6849312CA4");
}

// The six MAC entry points behind one signature.  Keys come from the front
// of a 24-byte buffer (K1 || K2 for the two-key forms).
struct MacForm {
  const char* name;
  bool zero_iv;
  void (*mac)(const std::uint8_t* key, const std::uint8_t* data, std::size_t len, std::uint8_t* iv);
  void (*cbc_encrypt)(const std::uint8_t* key, std::uint8_t* iv, const std::uint8_t* in,
                      std::size_t len, std::uint8_t* out);
};

void PrintTo(const MacForm& form, std::ostream* os) { *os << form.name; }

using Key = const std::uint8_t*;
using In = const std::uint8_t*;
using Out = std::uint8_t*;

constexpr auto kDesCbc = [](Key k, Out iv, In in, std::size_t n, Out out) {
  DesCbcCrypt(k, iv, in, n, out, true);
};
constexpr auto kDes2Cbc = [](Key k, Out iv, In in, std::size_t n, Out out) {
  Des2CbcCrypt(k, k + 8, iv, in, n, out, true);
};
constexpr auto kDes3Cbc = [](Key k, Out iv, In in, std::size_t n, Out out) {
  Des3CbcCrypt(k, iv, in, n, out, true);
};

constexpr MacForm kForms[] = {
    {"Des", false, [](Key k, In d, std::size_t n, Out iv) { DesMac(k, d, n, iv); }, kDesCbc},
    {"Des2", false, [](Key k, In d, std::size_t n, Out iv) { Des2Mac(k, k + 8, d, n, iv); },
     kDes2Cbc},
    {"Des3", false, [](Key k, In d, std::size_t n, Out iv) { Des3Mac(k, d, n, iv); }, kDes3Cbc},
    {"DesZeroIV", true, [](Key k, In d, std::size_t n, Out iv) { DesMacZeroIV(k, d, n, iv); },
     kDesCbc},
    {"Des2ZeroIV", true,
     [](Key k, In d, std::size_t n, Out iv) { Des2MacZeroIV(k, k + 8, d, n, iv); }, kDes2Cbc},
    {"Des3ZeroIV", true, [](Key k, In d, std::size_t n, Out iv) { Des3MacZeroIV(k, d, n, iv); },
     kDes3Cbc},
};

class MacTest : public ::testing::TestWithParam<MacForm> {
 protected:
  MacTest() : key_(random_(24)), iv_(random_(8)) {}

  // MAC of `data` starting from iv_ (which the ZeroIV forms must ignore).
  Bytes Mac(const Bytes& data, std::size_t len) const {
    Bytes iv = iv_;
    GetParam().mac(key_.data(), len ? data.data() : nullptr, len, iv.data());
    return iv;
  }
  Bytes Mac(const Bytes& data) const { return Mac(data, data.size()); }

  // The chaining value the form starts from.
  Bytes StartValue() const { return GetParam().zero_iv ? Bytes(8, 0) : iv_; }

  RandomBytes random_{31};
  Bytes key_;
  Bytes iv_;
};

TEST_P(MacTest, EmptyDataLeavesTheStartValue) { EXPECT_EQ(ToHex(Mac({}, 0)), ToHex(StartValue())); }

// Padding method 1: a partial final block is completed with zero bytes.
TEST_P(MacTest, PartialBlockIsZeroPadded) {
  const Bytes data = random_(24);
  for (std::size_t len : {1u, 3u, 5u, 7u, 9u, 13u, 15u, 17u, 23u}) {
    SCOPED_TRACE(len);
    Bytes padded(data.data(), data.data() + len);
    padded.resize((len + 7) / 8 * 8, 0);
    EXPECT_EQ(ToHex(Mac(data, len)), ToHex(Mac(padded)));
  }
}

// ... and nothing is added to whole blocks: an 8-byte MAC is a single
// encryption of start value xor data.
TEST_P(MacTest, WholeBlockGetsNoPaddingBlock) {
  const Bytes data = random_(8);
  Bytes xored = StartValue();
  for (std::size_t i = 0; i < 8; ++i) xored[i] ^= data[i];
  // CBC of one block from a zero IV is a plain encryption of that block.
  Bytes zero_iv(8, 0);
  Bytes encrypted(8);
  GetParam().cbc_encrypt(key_.data(), zero_iv.data(), xored.data(), 8, encrypted.data());
  EXPECT_EQ(ToHex(Mac(data)), ToHex(encrypted));
}

// CBC-MAC is the last block of CBC encryption of the padded data, for every
// length (covers both the whole-block and the padded path of each form).
TEST_P(MacTest, IsLastBlockOfCbcEncryption) {
  const Bytes data = random_(40);
  for (std::size_t len = 1; len <= data.size(); ++len) {
    SCOPED_TRACE(len);
    Bytes padded(data.data(), data.data() + len);
    padded.resize((len + 7) / 8 * 8, 0);
    Bytes chain = StartValue();
    Bytes out(padded.size());
    GetParam().cbc_encrypt(key_.data(), chain.data(), padded.data(), padded.size(), out.data());
    EXPECT_EQ(ToHex(Mac(data, len)), ToHex(Bytes(out.end() - 8, out.end())));
  }
}

// The plain forms continue from whatever chaining value they are given, so a
// MAC can be computed piecewise; the ZeroIV forms start over every time.
TEST_P(MacTest, ChainingValueInput) {
  const Bytes data = random_(29);
  const Bytes head(data.begin(), data.begin() + 16);
  const Bytes tail(data.begin() + 16, data.end());
  Bytes iv = iv_;
  GetParam().mac(key_.data(), head.data(), head.size(), iv.data());
  GetParam().mac(key_.data(), tail.data(), tail.size(), iv.data());
  if (GetParam().zero_iv) {
    EXPECT_EQ(ToHex(iv), ToHex(Mac(tail)));
  } else {
    EXPECT_EQ(ToHex(iv), ToHex(Mac(data)));
  }
}

INSTANTIATE_TEST_SUITE_P(AllForms, MacTest, ::testing::ValuesIn(kForms),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A ZeroIV form is its plain form with an all-zero initial value.
TEST(MacZeroIV, EqualsPlainFormFromZero) {
  RandomBytes random(32);
  const Bytes key = random(24);
  const Bytes data = random(21);
  for (int plain = 0; plain < 3; ++plain) {
    SCOPED_TRACE(kForms[plain].name);
    Bytes from_zero(8, 0);
    kForms[plain].mac(key.data(), data.data(), data.size(), from_zero.data());
    Bytes zero_iv = random(8);
    kForms[plain + 3].mac(key.data(), data.data(), data.size(), zero_iv.data());
    EXPECT_EQ(ToHex(zero_iv), ToHex(from_zero));
  }
}

TEST(MacKeyObjects, MatchFreeFunctions) {
  RandomBytes random(33);
  const Bytes key = random(24);
  const Bytes data = random(19);
  const Bytes iv0 = random(8);
  auto check = [&](const auto& scheduled, const MacForm& form) {
    SCOPED_TRACE(form.name);
    Bytes iv_free = iv0, iv_obj = iv0;
    form.mac(key.data(), data.data(), data.size(), iv_free.data());
    scheduled.Mac(data.data(), data.size(), iv_obj.data());
    EXPECT_EQ(ToHex(iv_obj), ToHex(iv_free));
  };
  check(DesKey(key.data()), kForms[0]);
  check(Des3Key(key.data(), key.data() + 8), kForms[1]);
  check(Des3Key(key.data()), kForms[2]);
}

}  // namespace
}  // namespace pcsc1c::crypto
