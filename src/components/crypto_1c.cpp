/*
 * Exposes DES, triple DES, CBC, MAC and MD5 operations to the host as table-driven methods over
 * hexadecimal arguments. Each cipher or MAC row binds one key length to a template member, which
 * reads its arguments, calls the matching helper below and writes the results back. The helpers
 * choose the crypto routine from the key length at compile time. No key or chaining value is kept
 * in the object between calls, so a caller that continues a chain passes the value back in itself.
 */
#include "components/crypto_1c.h"

#include <array>

#include "addin/class_ids.h"
#include "components/factories.h"
#include "components/secret_bytes.h"
#include "crypto/crypto.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

constexpr std::size_t kBlock = 8;
constexpr char16_t kSource[] = u"Crypto";

// The key length is not checked here: the key must already hold KeyLength bytes. The block is
// overwritten in place with the result. Any length other than 8 or 16 falls to the three-key
// branch, so only 24 may be added to those two.
template <std::size_t KeyLength>
void CryptBlock(const Bytes& key, std::uint8_t* block, bool encrypt) {
  if constexpr (KeyLength == 8) {
    crypto::DesBlock(key.data(), block, encrypt);
  } else if constexpr (KeyLength == 16) {
    // The two-key form takes its second key from bytes 8 to 15 of the same buffer.
    crypto::Des2Block(key.data(), key.data() + 8, block, encrypt);
  } else {
    crypto::Des3Block(key.data(), block, encrypt);
  }
}

// The chaining value is read and then replaced, which is how Cbc obtains the next initial value.
// The output must already be as long as the input, because only its data pointer is passed on.
template <std::size_t KeyLength>
void CryptCbc(const Bytes& key, std::uint8_t* iv, const Bytes& in, Bytes& out, bool encrypt) {
  if constexpr (KeyLength == 8) {
    crypto::DesCbcCrypt(key.data(), iv, in.data(), in.size(), out.data(), encrypt);
  } else if constexpr (KeyLength == 16) {
    crypto::Des2CbcCrypt(key.data(), key.data() + 8, iv, in.data(), in.size(), out.data(), encrypt);
  } else {
    crypto::Des3CbcCrypt(key.data(), iv, in.data(), in.size(), out.data(), encrypt);
  }
}

// The buffer goes in holding the initial value and comes out holding the MAC, so it needs room for
// a full 8-byte block.
template <std::size_t KeyLength>
void ChainMac(const Bytes& key, const Bytes& data, std::uint8_t* iv) {
  if constexpr (KeyLength == 8) {
    crypto::DesMac(key.data(), data.data(), data.size(), iv);
  } else if constexpr (KeyLength == 16) {
    crypto::Des2Mac(key.data(), key.data() + 8, data.data(), data.size(), iv);
  } else {
    crypto::Des3Mac(key.data(), data.data(), data.size(), iv);
  }
}

}  // namespace

const ComponentInfo CCrypto1C::kInfo{kCryptoNames, kIID_ICrypto};

// The key is argument 0 of every cipher and MAC; traces show its size only.
// clang-format off
const CCrypto1C::Method CCrypto1C::kMethodRows[] = {
    {0, u"Des", 4, &CCrypto1C::Block<8>, SecretParams(0)},
    {1, u"Des2", 4, &CCrypto1C::Block<16>, SecretParams(0)},
    {2, u"Des3", 4, &CCrypto1C::Block<24>, SecretParams(0)},
    {3, u"DesCbc", 6, &CCrypto1C::Cbc<8>, SecretParams(0)},
    {4, u"DesCbc2", 6, &CCrypto1C::Cbc<16>, SecretParams(0)},
    {5, u"DesCbc3", 6, &CCrypto1C::Cbc<24>, SecretParams(0)},
    {6, u"Mac", 3, &CCrypto1C::Mac<8>, SecretParams(0)},
    {7, u"Mac2", 3, &CCrypto1C::Mac<16>, SecretParams(0)},
    {8, u"Mac3", 3, &CCrypto1C::Mac<24>, SecretParams(0)},
    {9, u"MacEx", 4, &CCrypto1C::MacEx<8>, SecretParams(0)},
    {10, u"Mac2Ex", 4, &CCrypto1C::MacEx<16>, SecretParams(0)},
    {11, u"Mac3Ex", 4, &CCrypto1C::MacEx<24>, SecretParams(0)},
    {12, u"MD5", 2, &CCrypto1C::Md5},
};
// clang-format on
const std::span<const CCrypto1C::Method> CCrypto1C::kMethods = kMethodRows;

// These macros build the parameter texts by joining adjacent string literals, so the key length
// must be given as a quoted literal such as "16". The texts have to follow the argument positions
// that the methods below read and write.
#define PCSC1C_BLOCK(bytes)                                    \
  "in text Key(hex, " bytes                                    \
  " bytes); in text Data(hex, 8 bytes); in number Encrypt(-1 " \
  "encrypt, 0 decrypt); out text Result(hex, 8 bytes)"
#define PCSC1C_CBC(bytes)                                                                  \
  "in text Key(hex, " bytes                                                                \
  " bytes); in text Data(hex, whole 8-byte blocks); in text "                              \
  "IV(hex, 8 bytes); in number Encrypt(-1 encrypt, 0 decrypt); out text Result(hex); out " \
  "text NextIV(hex, 8 bytes)"
#define PCSC1C_MAC(bytes) \
  "in text Key(hex, " bytes " bytes); in text Data(hex); out text MAC(hex, 8 bytes)"
#define PCSC1C_MACEX(bytes)                        \
  "in text Key(hex, " bytes                        \
  " bytes); in text Data(hex); in text IV(hex, 8 " \
  "bytes); out text MAC(hex, 8 bytes)"
// clang-format off
const MethodDoc CCrypto1C::kMethodDocRows[] = {
    {u"Des", PCSC1C_BLOCK("8"), "", "0"},
    {u"Des2", PCSC1C_BLOCK("16"), "", "0"},
    {u"Des3", PCSC1C_BLOCK("24"), "", "0"},
    {u"DesCbc", PCSC1C_CBC("8"), "", "0"},
    {u"DesCbc2", PCSC1C_CBC("16"), "", "0"},
    {u"DesCbc3", PCSC1C_CBC("24"), "", "0"},
    {u"Mac", PCSC1C_MAC("8"), "", "0"},
    {u"Mac2", PCSC1C_MAC("16"), "", "0"},
    {u"Mac3", PCSC1C_MAC("24"), "", "0"},
    {u"MacEx", PCSC1C_MACEX("8"), "", "0"},
    {u"Mac2Ex", PCSC1C_MACEX("16"), "", "0"},
    {u"Mac3Ex", PCSC1C_MACEX("24"), "", "0"},
    {u"MD5", "in text Data(hex); out text Digest(hex, 16 bytes)", "", "0"},
};
// clang-format on
#undef PCSC1C_BLOCK
#undef PCSC1C_CBC
#undef PCSC1C_MAC
#undef PCSC1C_MACEX
// The span takes its length from the array, so a new row is counted without further change.
const std::span<const MethodDoc> CCrypto1C::kMethodDocs = kMethodDocRows;

CCrypto1C::CCrypto1C() : CTableComponent(kInfo) {}

// Key, data block, encrypt flag -> result block.
template <std::size_t KeyLength>
void CCrypto1C::Block(Args& args) {
  // The requested length is the template's key length, which is what lets CryptBlock use the key
  // pointer without a check of its own.
  const SecretBytes key(args.Hex(0, KeyLength));
  Bytes block = args.Hex(1, kBlock);
  const bool encrypt = args.Flag(2);
  CryptBlock<KeyLength>(key.value(), block.data(), encrypt);
  args.SetHex(3, block);
}

// Key, data, initial value, encrypt flag -> result, next initial value.
template <std::size_t KeyLength>
void CCrypto1C::Cbc(Args& args) {
  const SecretBytes key(args.Hex(0, KeyLength));
  const Bytes data = args.Hex(1);
  // Not const, because the cipher call leaves the next initial value in it for argument 5.
  Bytes iv = args.Hex(2, kBlock);
  const bool encrypt = args.Flag(3);
  // Only whole blocks can be chained; padding is the caller's business.
  if (data.size() % kBlock != 0) throw CCodedException(CodedError::InvalidParameter, kSource);
  // Sized before the call, since the cipher writes through the raw pointer. 12 bytes of data were
  // refused above (12 % 8 is 4); 16 give two blocks, and empty data passes and gives an empty
  // result.
  Bytes out(data.size());
  CryptCbc<KeyLength>(key.value(), iv.data(), data, out, encrypt);
  args.SetHex(4, out);
  args.SetHex(5, iv);
}

// Key, data -> MAC from a zero initial value.
template <std::size_t KeyLength>
void CCrypto1C::Mac(Args& args) {
  const SecretBytes key(args.Hex(0, KeyLength));
  const Bytes data = args.Hex(1);
  // Starting from zeros makes the result equal to MacEx with an initial value of eight zero bytes.
  std::array<std::uint8_t, kBlock> iv{};
  ChainMac<KeyLength>(key.value(), data, iv.data());
  args.SetHex(2, iv.data(), iv.size());
}

// Key, data, initial value -> MAC.
template <std::size_t KeyLength>
void CCrypto1C::MacEx(Args& args) {
  const SecretBytes key(args.Hex(0, KeyLength));
  const Bytes data = args.Hex(1);
  Bytes iv = args.Hex(2, kBlock);
  // Passing one call's MAC as the next call's initial value carries the chain on over further
  // data.
  ChainMac<KeyLength>(key.value(), data, iv.data());
  args.SetHex(3, iv);
}

void CCrypto1C::Md5(Args& args) {
  const Bytes data = args.Hex(0);
  // An MD5 digest has 16 bytes; the routine gets only a pointer, so the array must be that large.
  std::array<std::uint8_t, 16> digest{};
  crypto::Md5Digest(data.data(), data.size(), digest.data());
  args.SetHex(1, digest.data(), digest.size());
}

// Converting through the IInitDone base settles which interface pointer the caller receives. The
// object is allocated here and not kept.
IUnknownLike* factories::CreateCrypto() { return static_cast<IInitDone*>(new CCrypto1C()); }

}  // namespace pcsc1c
