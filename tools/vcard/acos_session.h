#pragma once
// The card's half of mutual authentication and what it leaves behind: the
// challenge it handed out, the session key it derived from both random
// numbers, and the sequence counter that secure messaging chains every MAC
// and cryptogram from.
#include <array>
#include <cstdint>
#include <optional>

#include "vcard/bytes.h"

namespace pcsc1c::vcard {

using Block = std::array<std::uint8_t, 8>;

// A DES key, or a two-key triple-DES key as its left and right halves.
struct AcosKey {
  Block left{};
  std::optional<Block> right;

  bool triple() const { return right.has_value(); }
  Block Encrypt(Block block) const;
  Block Decrypt(Block block) const;
};

// What the terminal must send as proof that it holds Kt.
Block TerminalCryptogram(const AcosKey& kt, const Block& card_random);
// The session key both sides derive: single DES mixes the terminal's random
// number into the card key's cryptogram; triple DES makes the left half from
// the card random alone and the right half from the terminal random under
// Kt with its halves swapped.
AcosKey SessionKey(const AcosKey& kc, const AcosKey& kt, const Block& card_random,
                   const Block& terminal_random);

class AcosSession {
 public:
  // GET CHALLENGE: the counter restarts from the challenge's last two bytes.
  void Challenge(const Block& card_random);
  // The challenge answers one authentication attempt only.
  std::optional<Block> TakeChallenge();

  void Establish(AcosKey key) { key_ = key; }
  void Drop() { key_.reset(); }
  void Forget();
  bool established() const { return key_.has_value(); }
  const AcosKey& key() const { return *key_; }

  Block Encrypt(const Block& block) const { return key_->Encrypt(block); }
  Block Decrypt(const Block& block) const { return key_->Decrypt(block); }

  // One step per wrapped command and one per wrapped response; the carry
  // out of the two counting bytes is lost.
  void Step();
  const Block& sequence() const { return sequence_; }

  // CBC from the counter. Encryption pads a partial block with 80 00..;
  // decryption expects whole blocks.
  Bytes Encipher(const Bytes& data) const;
  Bytes Decipher(const Bytes& data) const;
  // CBC-MAC from the counter over the data padded with 80 00.. when it ends
  // inside a block.
  Block Mac(const Bytes& data) const;

 private:
  std::optional<Block> challenge_;
  std::optional<AcosKey> key_;
  Block sequence_{};
};

}  // namespace pcsc1c::vcard
