/*
 * Plays the terminal against an emulated card, with OpenSSL doing the cryptography. Authenticate
 * comes first: it derives session_key and seeds sequence from the card's challenge, and the secure
 * messaging calls depend on both. Secure then wraps a command, sends it, fetches the answer and
 * unwraps it. Wrap and Unwrap each advance sequence by one before using it as the IV for cipher
 * and MAC, so they must alternate as the card's own count does.
 */
#include "acos_terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace pcsc1c::vcard::testing {
namespace {

using pcsc1c::testing::FromHex;
using pcsc1c::testing::ToHex;

// Reads exactly 8 bytes from key. The unchecked setter accepts keys with any parity, which derived
// session keys need because they are raw cipher output.
void Schedule(const std::uint8_t* key, DES_key_schedule* schedule) {
  DES_cblock block;
  std::copy_n(key, 8, block);
  DES_set_key_unchecked(&block, schedule);
}

// The value of a data object in a response, or nothing.
std::optional<Bytes> Find(const Bytes& objects, std::uint8_t tag, Bytes* whole = nullptr) {
  std::size_t at = 0;
  // Lengths are one byte, and an object whose length runs past the end stops the search. In 99 02
  // 90 00 8E 04 .. the step from 99 is 2 + 2, so 8E is found at offset 4.
  while (at + 2 <= objects.size() && at + 2 + objects[at + 1] <= objects.size()) {
    const std::size_t length = objects[at + 1];
    if (objects[at] == tag) {
      const auto begin = objects.begin() + static_cast<std::ptrdiff_t>(at);
      // Tag and length are kept too, because the response MAC covers the whole object.
      if (whole) whole->assign(begin, begin + static_cast<std::ptrdiff_t>(length + 2));
      return Bytes(begin + 2, begin + 2 + static_cast<std::ptrdiff_t>(length));
    }
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

Des::Des(const Bytes& key) : triple_(key.size() == 16) {
  Schedule(key.data(), &k1_);
  if (triple_) Schedule(key.data() + 8, &k2_);
}

Block8 Des::Ecb(const Block8& in, int direction) const {
  DES_cblock input, output;
  std::copy(in.begin(), in.end(), input);
  if (triple_) {
    // Two-key triple DES uses K1, K2, K1. The casts only satisfy OpenSSL's non-const parameters;
    // the schedules are not changed.
    DES_ecb3_encrypt(&input, &output, const_cast<DES_key_schedule*>(&k1_),
                     const_cast<DES_key_schedule*>(&k2_), const_cast<DES_key_schedule*>(&k1_),
                     direction);
  } else {
    DES_ecb_encrypt(&input, &output, const_cast<DES_key_schedule*>(&k1_), direction);
  }
  Block8 out;
  std::copy(std::begin(output), std::end(output), out.begin());
  return out;
}

Bytes Des::Cbc(Block8 iv, const Bytes& data, int direction) const {
  // The data must be whole blocks: OpenSSL writes a full last block, and out is only as long as
  // the input.
  Bytes out(data.size());
  // OpenSSL writes the last cipher block back into its IV argument, so it gets a scratch copy.
  DES_cblock chain;
  std::copy(iv.begin(), iv.end(), chain);
  if (triple_) {
    DES_ede3_cbc_encrypt(data.data(), out.data(), static_cast<long>(data.size()),
                         const_cast<DES_key_schedule*>(&k1_), const_cast<DES_key_schedule*>(&k2_),
                         const_cast<DES_key_schedule*>(&k1_), &chain, direction);
  } else {
    DES_ncbc_encrypt(data.data(), out.data(), static_cast<long>(data.size()),
                     const_cast<DES_key_schedule*>(&k1_), &chain, direction);
  }
  return out;
}

Block8 Des::Mac(Block8 iv, const Bytes& blocks) const {
  // Without this return, cipher.size() - 8 would wrap around for empty input.
  if (blocks.empty()) return iv;
  const Bytes cipher = CbcEncrypt(iv, blocks);
  return ToBlock8(cipher, cipher.size() - 8);
}

Bytes PadIso(Bytes data) {
  // Unlike ISO 7816-4 padding, whole blocks gain nothing. Three bytes gain 80 00 00 00 00; eight
  // stay as they are.
  if (data.size() % 8 == 0) return data;
  data.push_back(0x80);
  while (data.size() % 8 != 0) data.push_back(0x00);
  return data;
}

Bytes PadZero(Bytes data) {
  while (data.size() % 8 != 0) data.push_back(0x00);
  return data;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The caller must make sure that 8 bytes are there from at onwards.
Block8 ToBlock8(const Bytes& bytes, std::size_t at) {
  Block8 block{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 8, block.begin());
  return block;
}

Bytes ToBytes(const Block8& block) { return Bytes(block.begin(), block.end()); }

Block8 PurseMac(const Bytes& key, const Bytes& data) {
  return Des(key).Mac(Block8{}, PadZero(data));
}

std::string AcosTerminal::Authenticate(const Bytes& kc, const Bytes& kt,
                                       const Block8& terminal_random) {
  // Cleared first, so that an early return cannot leave an older success standing.
  proof_matches = false;
  const Bytes challenge_answer = Send(FromHex("8084000008"));
  if (challenge_answer.size() != 10) return ToHex(challenge_answer);
  const Block8 card_random = ToBlock8(challenge_answer);
  // Only the last two challenge bytes seed the counter. A challenge ending in 12 34 gives 00 .. 00
  // 12 34, and the first wrapped command uses 12 35.
  sequence = Block8{};
  sequence[6] = card_random[6];
  sequence[7] = card_random[7];

  const Des terminal_key(kt);
  const Bytes command = Concat({FromHex("8082000010"), ToBytes(terminal_key.Encrypt(card_random)),
                                ToBytes(terminal_random)});
  const std::string status = ToHex(Send(command));
  // 6108 announces the 8 proof bytes fetched below. With another status session_key keeps its old
  // value, though sequence has already been reseeded.
  if (status != "6108") return status;

  const Des card_key(kc);
  // With single DES the session key is E(KT, E(KC, RNDc) xor RNDt), 8 bytes long.
  if (kt.size() == 8) {
    Block8 mixed = card_key.Encrypt(card_random);
    for (std::size_t i = 0; i < 8; ++i) mixed[i] ^= terminal_random[i];
    session_key = ToBytes(terminal_key.Encrypt(mixed));
  } else {
    // With a 16-byte KT the second half of the session key is RNDt encrypted under KT with its
    // halves exchanged, K2 then K1.
    const Bytes swapped =
        Concat({Bytes(kt.begin() + 8, kt.end()), Bytes(kt.begin(), kt.begin() + 8)});
    session_key = Concat({ToBytes(terminal_key.Encrypt(card_key.Encrypt(card_random))),
                          ToBytes(Des(swapped).Encrypt(terminal_random))});
  }
  const Bytes proof = Send(FromHex("80C0000008"));
  // The size test comes first because the later terms read ten bytes.
  proof_matches = proof.size() == 10 &&
                  ToBlock8(proof) == Des(session_key).Encrypt(terminal_random) &&
                  proof[8] == 0x90 && proof[9] == 0x00;
  return status;
}

void AcosTerminal::Step() {
  // A 16-bit big-endian counter: 00FF becomes 0100, and FFFF wraps to 0000 without touching the
  // other six bytes.
  const unsigned counter = (static_cast<unsigned>(sequence[6]) << 8 | sequence[7]) + 1;
  sequence[6] = static_cast<std::uint8_t>(counter >> 8);
  sequence[7] = static_cast<std::uint8_t>(counter);
}

Bytes AcosTerminal::Wrap(const Bytes& plain) {
  Step();
  const Des key(session_key);
  const Bytes header = {0x8C, plain[1], plain[2], plain[3]};
  Bytes objects;
  // A bare five-byte command carries its last byte as Le in object 97. In a longer one the bytes
  // from index 5 are the data to encrypt, and the length byte itself is not sent.
  if (plain.size() == 5) {
    objects = {0x97, 0x01, plain[4]};
  } else {
    const Bytes data(plain.begin() + 5, plain.end());
    const Bytes cryptogram = key.CbcEncrypt(sequence, PadIso(data));
    // The value opens with the padding count. Three data bytes give an 8-byte cryptogram, hence 87
    // 09 05 and then the cryptogram.
    objects = {0x87, static_cast<std::uint8_t>(cryptogram.size() + 1),
               static_cast<std::uint8_t>(cryptogram.size() - data.size())};
    objects.insert(objects.end(), cryptogram.begin(), cryptogram.end());
  }
  const Block8 mac = key.Mac(sequence, PadIso(Concat({FromHex("8904"), header, objects})));
  // The 6 is the MAC object: 8E, 04 and the first four MAC bytes. With only 97 01 Le as objects,
  // Lc is 3 + 6 = 9.
  return Concat({header, Bytes{static_cast<std::uint8_t>(objects.size() + 6)}, objects,
                 Bytes{0x8E, 0x04, mac[0], mac[1], mac[2], mac[3]}});
}

Bytes AcosTerminal::Unwrap(const Bytes& header, const Bytes& objects) {
  // The counter moves even if the response turns out to be incomplete and the result is empty.
  Step();
  mac_ok = false;
  Bytes cryptogram_object, status_object;
  const auto cryptogram = Find(objects, 0x87, &cryptogram_object);
  const auto status = Find(objects, 0x99, &status_object);
  const auto mac = Find(objects, 0x8E);
  if (!status || !mac || status->size() != 2 || mac->size() != 4) return {};
  const Des key(session_key);
  // The command's header goes into the MAC, which ties the answer to its command. An absent
  // cryptogram adds nothing.
  const Block8 expected = key.Mac(
      sequence, PadIso(Concat({FromHex("8904"), header, cryptogram_object, status_object})));
  mac_ok = std::equal(mac->begin(), mac->end(), expected.begin());
  Bytes result;
  if (cryptogram) {
    const Bytes plain = key.CbcDecrypt(sequence, Bytes(cryptogram->begin() + 1, cryptogram->end()));
    // The leading count tells how much padding to drop: 05 with one cipher block leaves three
    // bytes.
    result.assign(plain.begin(), plain.end() - (*cryptogram)[0]);
  }
  result.insert(result.end(), status->begin(), status->end());
  return result;
}

std::string AcosTerminal::Secure(const std::string& plain_hex) {
  const Bytes wrapped = Wrap(FromHex(plain_hex));
  const Bytes outer = Send(wrapped);
  // 61 xx gives the length to fetch. Other answers come back with a prefix, so that a comparison
  // with the expected hex fails and shows the stage.
  if (outer.size() != 2 || outer[0] != 0x61) return "outer " + ToHex(outer);
  Bytes objects = Send(Bytes{0x80, 0xC0, 0x00, 0x00, outer[1]});
  if (objects.size() < 2) return "get response " + ToHex(objects);
  objects.resize(objects.size() - 2);
  const Bytes inner = Unwrap(Bytes(wrapped.begin(), wrapped.begin() + 4), objects);
  EXPECT_TRUE(mac_ok) << "response MAC of " << plain_hex;
  return ToHex(inner);
}

}  // namespace pcsc1c::vcard::testing
