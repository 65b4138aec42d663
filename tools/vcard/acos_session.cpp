/*
 * Holds the DES work behind authentication and secure messaging, in single or two-key triple form
 * depending on whether a key has a right half. Challenge seeds the counter, SessionKey derives the
 * key that Establish stores, and from then on Step moves the counter that Encipher, Decipher and
 * Mac start their chains from. Those three read the key without checking for it, so a session must
 * be established before they are called.
 */
#include "vcard/acos_session.h"

#include "crypto/cbc.h"
#include "crypto/des.h"
#include "crypto/mac.h"
#include "crypto/triple_des.h"

namespace pcsc1c::vcard {
namespace {

Block Xor(Block a, const Block& b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
  return a;
}

// Whole blocks get no padding, so empty data stays empty. Thirteen bytes gain 80 00 00 and become
// sixteen.
Bytes PadToBlocks(const Bytes& data) {
  Bytes padded = data;
  if (padded.size() % 8 != 0) {
    padded.push_back(0x80);
    while (padded.size() % 8 != 0) padded.push_back(0x00);
  }
  return padded;
}

}  // namespace

Block AcosKey::Encrypt(Block block) const {
  if (right) {
    crypto::Des2Block(left.data(), right->data(), block.data(), true);
  } else {
    crypto::DesBlock(left.data(), block.data(), true);
  }
  return block;
}

Block AcosKey::Decrypt(Block block) const {
  if (right) {
    crypto::Des2Block(left.data(), right->data(), block.data(), false);
  } else {
    crypto::DesBlock(left.data(), block.data(), false);
  }
  return block;
}

Block TerminalCryptogram(const AcosKey& kt, const Block& card_random) {
  return kt.Encrypt(card_random);
}

AcosKey SessionKey(const AcosKey& kc, const AcosKey& kt, const Block& card_random,
                   const Block& terminal_random) {
  AcosKey session;
  // The form of kt alone decides the form of the session key; kc is used in whichever form it has.
  if (!kt.triple()) {
    session.left = kt.Encrypt(Xor(kc.Encrypt(card_random), terminal_random));
    return session;
  }
  session.left = kt.Encrypt(kc.Encrypt(card_random));
  const AcosKey swapped{*kt.right, kt.left};
  session.right = swapped.Encrypt(terminal_random);
  return session;
}

// Only the last two bytes count. A challenge ending in 12 34 sets the counter to 12 34, and the
// first Step makes it 12 35.
void AcosSession::Challenge(const Block& card_random) {
  challenge_ = card_random;
  sequence_ = Block{};
  sequence_[6] = card_random[6];
  sequence_[7] = card_random[7];
}

std::optional<Block> AcosSession::TakeChallenge() {
  std::optional<Block> challenge = challenge_;
  challenge_.reset();
  return challenge;
}

// Unlike Drop, which removes only the key, this also clears the pending challenge and the counter.
void AcosSession::Forget() {
  challenge_.reset();
  key_.reset();
  sequence_ = Block{};
}

void AcosSession::Step() {
  const unsigned counter = (static_cast<unsigned>(sequence_[6]) << 8 | sequence_[7]) + 1;
  sequence_[6] = static_cast<std::uint8_t>(counter >> 8);
  sequence_[7] = static_cast<std::uint8_t>(counter);
}

Bytes AcosSession::Encipher(const Bytes& data) const {
  Bytes out = PadToBlocks(data);
  // The chain is a copy, so enciphering leaves the counter alone and a Mac made in the same step
  // starts from the same value.
  Block chain = sequence_;
  if (key_->triple()) {
    crypto::Des2CbcCrypt(key_->left.data(), key_->right->data(), chain.data(), out.data(),
                         out.size(), out.data(), true);
  } else {
    crypto::DesCbcCrypt(key_->left.data(), chain.data(), out.data(), out.size(), out.data(), true);
  }
  return out;
}

Bytes AcosSession::Decipher(const Bytes& data) const {
  Bytes out = data;
  Block chain = sequence_;
  if (key_->triple()) {
    crypto::Des2CbcCrypt(key_->left.data(), key_->right->data(), chain.data(), out.data(),
                         out.size(), out.data(), false);
  } else {
    crypto::DesCbcCrypt(key_->left.data(), chain.data(), out.data(), out.size(), out.data(), false);
  }
  return out;
}

// The chain buffer goes in holding the counter and comes out holding the MAC. All eight bytes are
// returned; secure messaging uses the first four.
Block AcosSession::Mac(const Bytes& data) const {
  const Bytes padded = PadToBlocks(data);
  Block chain = sequence_;
  if (key_->triple()) {
    crypto::Des2Mac(key_->left.data(), key_->right->data(), padded.data(), padded.size(),
                    chain.data());
  } else {
    crypto::DesMac(key_->left.data(), padded.data(), padded.size(), chain.data());
  }
  return chain;
}

}  // namespace pcsc1c::vcard
