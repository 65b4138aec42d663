#pragma once
// The terminal's half of ACOS mutual authentication, secure messaging and
// purse MACs, written for the tests on OpenSSL's DES so the emulator is
// checked against cryptograms it did not compute itself.
#include <openssl/des.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/hex.h"
#include "vcard/card.h"

namespace pcsc1c::vcard::testing {

using Block8 = std::array<std::uint8_t, 8>;

// `key` is 8 bytes (DES) or 16 (two-key triple DES, K1 then K2).
class Des {
 public:
  explicit Des(const Bytes& key);
  Block8 Encrypt(const Block8& in) const { return Ecb(in, DES_ENCRYPT); }
  Block8 Decrypt(const Block8& in) const { return Ecb(in, DES_DECRYPT); }
  Bytes CbcEncrypt(Block8 iv, const Bytes& data) const { return Cbc(iv, data, DES_ENCRYPT); }
  Bytes CbcDecrypt(Block8 iv, const Bytes& data) const { return Cbc(iv, data, DES_DECRYPT); }
  // The last block of the CBC encryption of whole blocks.
  Block8 Mac(Block8 iv, const Bytes& blocks) const;

 private:
  Block8 Ecb(const Block8& in, int direction) const;
  Bytes Cbc(Block8 iv, const Bytes& data, int direction) const;

  bool triple_;
  DES_key_schedule k1_{};
  DES_key_schedule k2_{};
};

Bytes PadIso(Bytes data);   // 80 00.. up to a whole block, nothing when whole
Bytes PadZero(Bytes data);  // 00.. up to a whole block
Bytes Concat(std::initializer_list<Bytes> parts);
Block8 ToBlock8(const Bytes& bytes, std::size_t at = 0);
Bytes ToBytes(const Block8& block);

// The purse MAC: zero IV, zero padding, 4 bytes used.
Block8 PurseMac(const Bytes& key, const Bytes& data);

class AcosTerminal {
 public:
  explicit AcosTerminal(Card& card) : card_(card) {}

  Bytes Send(const Bytes& command) { return card_.Apdu(command); }
  std::string Send(const std::string& hex) {
    return pcsc1c::testing::ToHex(Send(pcsc1c::testing::FromHex(hex)));
  }

  // GET CHALLENGE, MUTUAL AUTHENTICATE, GET RESPONSE with the keys the
  // terminal believes the card holds. Returns the status word of the
  // authentication and leaves `proof_matches` telling whether the card's
  // answer is E(SK, RNDt) for the session key derived here.
  std::string Authenticate(const Bytes& kc, const Bytes& kt, const Block8& terminal_random);
  bool proof_matches = false;

  // Wraps, sends, fetches with GET RESPONSE and unwraps; the result is the
  // inner data and status word as hex. A response MAC that does not check
  // out fails the test.
  std::string Secure(const std::string& plain_hex);
  Bytes Wrap(const Bytes& plain);
  // Data and inner status word; sets `mac_ok`.
  Bytes Unwrap(const Bytes& header, const Bytes& objects);
  bool mac_ok = false;

  Block8 sequence{};
  Bytes session_key;

 private:
  void Step();

  Card& card_;
};

}  // namespace pcsc1c::vcard::testing
