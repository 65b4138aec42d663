/*
 * Drives the AddIn.Crypto component through the host interface, with hex text going in and coming
 * back in the argument list. Run wraps a call that must succeed and Des narrows it to one output,
 * while the failure test calls the component directly to see the result code and the error record.
 * Known answers pin down absolute values; other checks reach the same bytes by two routes, such as
 * repeated keys, a split message or padded data.
 */
#include "components/crypto_1c.h"
#include "method_tables_test.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

using testing::Text;

class CryptoComponent : public ::testing::Test {
 protected:
  CryptoComponent() { TakeHostErrorInfo(); }

  // Runs a method; expects it to complete and returns its arguments after the call.
  std::vector<HostValue> Run(const std::u16string& name, std::vector<HostValue> args) {
    // Starts as a failure, so a call that never reports a code cannot pass for a success.
    HRESULT hr = kFail;
    const HostValue result = crypto_.Call(name, args, &hr);
    EXPECT_EQ(hr, kOk) << Utf16ToUtf8(name);
    EXPECT_EQ(result, HostValue(std::int32_t{1})) << Utf16ToUtf8(name);
    // The vector was passed by value, so the outputs are in this copy and the caller's values stay
    // as they were.
    return args;
  }

  std::string Des(const char16_t* key, const char16_t* data, std::int32_t encrypt) {
    // The fourth argument, index 3, receives the output block.
    return Text(Run(u"Des", {key, data, encrypt, HostValue()})[3]);
  }

  testing::Component crypto_{u"AddIn.Crypto"};
};

TEST_F(CryptoComponent, RowsMatchTheNameTable) { testing::ExpectRowsMatchNames<CCrypto1C>(); }

TEST_F(CryptoComponent, ParameterCounts) {
  const std::pair<const char16_t*, std::int32_t> counts[] = {
      {u"Des", 4},     {u"Des2", 4},   {u"Des3", 4}, {u"DesCbc", 6}, {u"DesCbc2", 6},
      {u"DesCbc3", 6}, {u"Mac", 3},    {u"Mac2", 3}, {u"Mac3", 3},   {u"MacEx", 4},
      {u"Mac2Ex", 4},  {u"Mac3Ex", 4}, {u"MD5", 2},
  };
  for (const auto& [name, count] : counts) {
    std::int32_t n = -1;
    EXPECT_EQ(crypto_.ext()->GetNParams(crypto_.Method(name), &n), kOk);
    EXPECT_EQ(n, count) << Utf16ToUtf8(name);
  }
}

TEST_F(CryptoComponent, DesKnownAnswerInBothNamesAndRoundTrip) {
  EXPECT_EQ(Des(u"133457799BBCDFF1", u"0123456789ABCDEF", -1), "85E813540F0AB405");
  // Lower-case digits are accepted on input, while the output is in upper case either way.
  std::vector<HostValue> args = {u"133457799bbcdff1", u"0123456789abcdef", std::int32_t{-1},
                                 HostValue()};
  crypto_.Call(u"ШифрованиеDes", args);
  EXPECT_EQ(Text(args[3]), "85E813540F0AB405");
  EXPECT_EQ(Des(u"133457799BBCDFF1", u"85E813540F0AB405", 0), "0123456789ABCDEF");
  // Only -1 encrypts: 1 decrypts.
  EXPECT_EQ(Des(u"133457799BBCDFF1", u"85E813540F0AB405", 1), "0123456789ABCDEF");
}

TEST_F(CryptoComponent, TripleDesWithRepeatedKeysEqualsSingleDes) {
  const std::string single = Des(u"0123456789ABCDEF", u"4E6F772069732074", -1);
  // Triple DES encrypts, decrypts and encrypts again. With equal keys the first two steps cancel
  // out and one plain encryption remains.
  EXPECT_EQ(Text(Run(u"Des2", {u"0123456789ABCDEF0123456789ABCDEF", u"4E6F772069732074",
                               std::int32_t{-1}, HostValue()})[3]),
            single);
  EXPECT_EQ(Text(Run(u"Des3", {u"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF",
                               u"4E6F772069732074", std::int32_t{-1}, HostValue()})[3]),
            single);
}

TEST_F(CryptoComponent, CbcChainsAcrossCalls) {
  const char16_t* key = u"0123456789ABCDEF";
  const char16_t* iv = u"1234567890ABCDEF";
  // "Now is the time for all " in one call.
  const auto whole = Run(u"DesCbc", {key, u"4E6F77206973207468652074696D6520666F7220616C6C20", iv,
                                     std::int32_t{-1}, HostValue(), HostValue()});
  // Index 4 holds the output and index 5 the chaining value for a following call, which is the
  // last cipher block: the final 16 digits of the 48 above.
  EXPECT_EQ(Text(whole[4]), "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6");
  EXPECT_EQ(Text(whole[5]), "683788499A7C05F6");
  const auto first = Run(u"DesCbc", {key, u"4E6F77206973207468652074696D6520", iv, std::int32_t{-1},
                                     HostValue(), HostValue()});
  // The first call covered 16 bytes, so first[5] is the second cipher block, 43E934008C389C0F.
  // Passing it as the initial vector makes the 8 remaining bytes encrypt as if the message had
  // never been split.
  const auto second = Run(
      u"DesCbc", {key, u"666F7220616C6C20", first[5], std::int32_t{-1}, HostValue(), HostValue()});
  EXPECT_EQ(Text(first[4]) + Text(second[4]), Text(whole[4]));
  // And back.
  const auto plain = Run(u"DesCbc", {key, whole[4], iv, std::int32_t{0}, HostValue(), HostValue()});
  EXPECT_EQ(Text(plain[4]), "4E6F77206973207468652074696D6520666F7220616C6C20");
  // When decrypting, the chaining value is the last block of the input, not of the plain text, so
  // both directions hand on the same value.
  EXPECT_EQ(Text(plain[5]), "683788499A7C05F6");
}

TEST_F(CryptoComponent, MacForms) {
  const char16_t* key = u"0123456789ABCDEF";
  // With no data no block is processed, and the answer is the starting value: zeros for Mac, the
  // third argument for MacEx.
  EXPECT_EQ(Text(Run(u"Mac", {key, u"", HostValue()})[2]), "0000000000000000");
  EXPECT_EQ(Text(Run(u"MacEx", {key, u"", u"1122334455667788", HostValue()})[3]),
            "1122334455667788");
  // The lengths are 1, 5, 8 and 9 bytes: part of a block, a whole block, and one byte more. Mac
  // must equal MacEx started from zeros in each case.
  for (const char16_t* data : {u"01", u"0102030405", u"0102030405060708", u"010203040506070809"}) {
    EXPECT_EQ(Text(Run(u"Mac", {key, data, HostValue()})[2]),
              Text(Run(u"MacEx", {key, data, u"0000000000000000", HostValue()})[3]))
        << Utf16ToUtf8(data);
  }
  // Short data is padded with zero bytes to a whole block.
  EXPECT_EQ(Text(Run(u"Mac", {key, u"0102030405", HostValue()})[2]),
            Text(Run(u"Mac", {key, u"0102030405000000", HostValue()})[2]));
  // The two halves of the key are equal, so the double-length form has to agree with the single
  // one.
  EXPECT_EQ(
      Text(Run(u"Mac2", {u"0123456789ABCDEF0123456789ABCDEF", u"0102030405", HostValue()})[2]),
      Text(Run(u"Mac", {key, u"0102030405", HostValue()})[2]));
}

TEST_F(CryptoComponent, Md5) {
  // Empty input is valid here and gives the MD5 of the empty message; 616263 below is the text
  // "abc".
  EXPECT_EQ(Text(Run(u"MD5", {u"", HostValue()})[1]), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(Text(Run(u"ХешMD5", {u"616263", HostValue()})[1]), "900150983CD24FB0D6963F7D28E17F72");
}

TEST_F(CryptoComponent, BadArgumentsGiveCodedErrorZeroAndWriteNothing) {
  struct Case {
    const char16_t* method;
    std::vector<HostValue> args;
    const char16_t* source;
  };
  // The source tells which step refused. A wrong length or a bad digit is caught while the hex is
  // read, so it names Hex2Bin. Four bytes of CBC data are valid hex but not a whole block, so that
  // refusal names Crypto, as do values of the wrong kind.
  const std::vector<Case> cases = {
      {u"Des", {u"0123456789ABCD", u"0123456789ABCDEF", std::int32_t{-1}, u"keep"}, u"Hex2Bin"},
      {u"Des", {u"0123456789ABCDEF", u"0123456789ABCDEF00", std::int32_t{-1}, u"keep"}, u"Hex2Bin"},
      {u"Des", {u"0123456789ABCDEG", u"0123456789ABCDEF", std::int32_t{-1}, u"keep"}, u"Hex2Bin"},
      {u"Des2", {u"0123456789ABCDEF", u"0123456789ABCDEF", std::int32_t{-1}, u"keep"}, u"Hex2Bin"},
      {u"Des3",
       {u"0123456789ABCDEF0123456789ABCDEF", u"0123456789ABCDEF", std::int32_t{-1}, u"keep"},
       u"Hex2Bin"},
      {u"DesCbc",
       {u"0123456789ABCDEF", u"01020304", u"0000000000000000", std::int32_t{-1}, u"keep", u"keep"},
       u"Crypto"},
      {u"DesCbc",
       {u"0123456789ABCDEF", u"0102030405060708", u"0000", std::int32_t{-1}, u"keep", u"keep"},
       u"Hex2Bin"},
      {u"MacEx", {u"0123456789ABCDEF", u"01", u"00000000000000000", u"keep"}, u"Hex2Bin"},
      {u"MD5", {u"ABC", u"keep"}, u"Hex2Bin"},
      // Numbers where text belongs, text where the flag belongs.
      {u"MD5", {std::int32_t{12}, u"keep"}, u"Crypto"},
      {u"Des", {u"0123456789ABCDEF", u"0123456789ABCDEF", u"-1", u"keep"}, u"Crypto"},
  };
  for (const auto& c : cases) {
    // Call writes into its arguments and the case is const, so each round works on a copy.
    std::vector<HostValue> args = c.args;
    HRESULT hr = kOk;
    const HostValue result = crypto_.Call(c.method, args, &hr);
    EXPECT_EQ(hr, kFalse) << Utf16ToUtf8(c.method);
    EXPECT_EQ(result, HostValue(kFail)) << Utf16ToUtf8(c.method);
    // The last argument is an output in each case, so the preset text surviving shows that nothing
    // was written there.
    EXPECT_EQ(args.back(), HostValue(u"keep")) << Utf16ToUtf8(c.method);
    const auto record = TakeHostErrorInfo();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->source, c.source) << Utf16ToUtf8(c.method);
    EXPECT_EQ(record->description, u"Invalid parameter");
    EXPECT_EQ(record->iid, CCrypto1C::kInfo.iid);
  }
}

}  // namespace
}  // namespace pcsc1c
