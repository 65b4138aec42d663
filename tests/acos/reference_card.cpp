/*
 * Plays the card's side of the protocol, so that the card classes can be tested against keys,
 * files and a purse that really change. Apdu records each command and passes it to Execute, or
 * first through Secure when its class is 8C; Secure unwraps the command, runs it through Execute
 * and wraps the answer. Answers handed to Pending wait until a C0 command fetches them. Command 84
 * fixes the sequence counter and drops the session, and 82 then creates the session key that
 * Secure and the encrypted purse MACs need. Purse commands check their MAC before they change the
 * balance.
 */
#include "reference_card.h"

namespace pcsc1c::testing {

namespace {

Bytes Sw(std::uint16_t sw) {
  return {static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw)};
}

Bytes WithSw(Bytes data, std::uint16_t sw) { return Cat(data, Sw(sw)); }

// Reads without a bounds check, so three bytes must exist from the given position. 00 01 02 gives
// 258.
std::uint32_t Be24(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 16 | std::uint32_t{b[at + 1]} << 8 | b[at + 2];
}

// The top byte of the 32-bit value is dropped; amounts on the card have 24 bits.
Bytes Be24Bytes(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

Bytes Be16Bytes(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

}  // namespace

ReferenceAcosCard::ReferenceAcosCard(std::uint8_t memoryByte) {
  files[0xFF00].records = {FromHex("0102030405060708"), Cat(FromHex("41434F5303010000"), {}),
                           Bytes(8, 0)};
  // The last byte of the version record sets the minor version: 24 makes the card a 324.
  files[0xFF00].records[1][7] = memoryByte;
  files[0xFF01].records = {Bytes{0x00, 0, 0, 0}};
  files[0xFF02].records = {Bytes{0x00, 0x00, 0x00, 0x00}};
  // Fourteen code records, so indices 0 to 13 exist.
  files[0xFF03].records = std::vector<Bytes>(14, Bytes(8, 0));
  files[0xFF04].records = std::vector<Bytes>(31, Bytes(7, 0));
  files[0xFF05].records = std::vector<Bytes>(8, Bytes(4, 0));
  files[0xFF06].records = std::vector<Bytes>(8, Bytes(8, 0));
  files[0xFF07].records = {Bytes{0x11}};
  for (auto& key : purseKeys) key = RefKey{FromHex("2122232425262728")};
}

// Counts up in the last two bytes as one 16-bit number, so FFFF wraps to 0000 and the first six
// bytes stay untouched.
void ReferenceAcosCard::Step() {
  const auto n = static_cast<std::uint16_t>((sequence[6] << 8 | sequence[7]) + 1);
  sequence[6] = static_cast<std::uint8_t>(n >> 8);
  sequence[7] = static_cast<std::uint8_t>(n);
}

// The low byte of 61xx tells the length, so the data must stay below 256 bytes. Data still waiting
// from an earlier command is replaced.
Bytes ReferenceAcosCard::Pending(Bytes data) {
  pending_ = std::move(data);
  return Sw(static_cast<std::uint16_t>(0x6100 | pending_.size()));
}

Bytes ReferenceAcosCard::Apdu(const Bytes& c) {
  // Recorded before the checks, so refused commands are counted too.
  received.push_back(c);
  if (c.size() < 5) return Sw(0x6700);
  if (c[0] == 0x8C) return Secure(c);
  return Execute(c);
}

Bytes ReferenceAcosCard::PurseMac(std::size_t key, const Bytes& input, bool encrypted) const {
  RefKey k = purseKeys[key];
  // With option bit 0x02 clear the purse works in single DES, on the first eight bytes of a copy
  // of the key.
  if ((OptionRegister() & 0x02) == 0) k.key.resize(8);
  Bytes mac = RefMac(k, Bytes(8, 0), input, false);
  // The session is used unchecked here; callers return 6985 first when encryption is on and no
  // session exists.
  if (encrypted) mac = RefBlock(*session, mac, true);
  return mac;
}

Bytes ReferenceAcosCard::Execute(const Bytes& c) {
  const std::uint8_t ins = c[1], p1 = c[2], p3 = c[4];
  const Bytes data(c.begin() + 5, c.end());
  switch (ins) {
    case 0xA4: {
      const auto id = static_cast<std::uint16_t>(data.at(0) << 8 | data.at(1));
      const auto f = files.find(id);
      if (f == files.end()) return Sw(0x6A82);
      selected_ = id;
      // A file with an index answers 91xx with the index in the low byte, others 9000. A failed
      // select leaves the earlier selection in place.
      return f->second.index ? Sw(static_cast<std::uint16_t>(0x9100 | *f->second.index))
                             : Sw(0x9000);
    }
    case 0xB2: {
      auto& records = files[selected_].records;
      if (p1 >= records.size()) return Sw(0x6A83);
      Bytes r = records[p1];
      // The record is padded with zeros or cut to the length asked for, so a wrong length does not
      // give an error here.
      r.resize(p3, 0);
      return WithSw(r, 0x9000);
    }
    case 0xD2: {
      auto& records = files[selected_].records;
      if (p1 >= records.size()) return Sw(0x6A83);
      Bytes& r = records[p1];
      // A record grows to fit but does not shrink: four bytes written to an eight-byte record
      // leave its last four as they were.
      if (r.size() < data.size()) r.resize(data.size(), 0);
      std::copy(data.begin(), data.end(), r.begin());
      return Sw(0x9000);
    }
    case 0xB0: {
      const Bytes& b = files[selected_].binary;
      const std::size_t off = std::size_t{p1} << 8 | c[3];
      // Reading up to the exact end is allowed, and one byte more gives 6B00.
      if (off + p3 > b.size()) return Sw(0x6B00);
      return WithSw(Slice(b, off, p3), 0x9000);
    }
    case 0xD0: {
      Bytes& b = files[selected_].binary;
      const std::size_t off = std::size_t{p1} << 8 | c[3];
      if (off + data.size() > b.size()) return Sw(0x6B00);
      std::copy(data.begin(), data.end(), b.begin() + static_cast<std::ptrdiff_t>(off));
      return Sw(0x9000);
    }
    case 0x84:
      // The counter starts from the last two bytes of the challenge after six zeros. The old
      // session ends here, even if authentication is not completed.
      sequence = Cat(Bytes(6, 0), Slice(challenge, 6, 2));
      session.reset();
      return WithSw(challenge, 0x9000);
    case 0x82: {
      // The first eight bytes must be the challenge encrypted under the terminal key, which shows
      // that the other side knows that key.
      if (RefBlock(terminalKey, Slice(data, 0, 8), false) != challenge) return Sw(0x6985);
      const Bytes rndT = Slice(data, 8, 8);
      if (terminalKey.Triple()) {
        // The left half comes from the challenge, encrypted under the card key and then the
        // terminal key. The right half is the terminal's random number under the terminal key with
        // its halves swapped.
        const RefKey swapped{Cat(Slice(terminalKey.key, 8, 8), Slice(terminalKey.key, 0, 8))};
        const Bytes left = RefBlock(terminalKey, RefBlock(cardKey, challenge, true), true);
        session = RefKey{Cat(left, RefBlock(swapped, rndT, true))};
      } else {
        session =
            RefKey{RefBlock(terminalKey, Xor(RefBlock(cardKey, challenge, true), rndT), true)};
      }
      // Sending the terminal's number back under the new session key lets the other side check
      // that both derived the same one.
      return Pending(RefBlock(*session, rndT, true));
    }
    case 0xC0: {
      // A wrong length leaves the data waiting, while a successful fetch empties it, so a second
      // fetch gives 6985.
      if (pending_.empty() || p3 != pending_.size()) return Sw(0x6985);
      return WithSw(std::exchange(pending_, {}), 0x9000);
    }
    case 0x20: {
      auto code = codes.find(p1);
      if (code == codes.end()) return Sw(0x6A83);
      // Checked before the value, so the right code does not unblock a code with no tries left.
      if (code->second.triesLeft == 0) return Sw(0x6983);
      if (data != code->second.value) {
        // From three tries, wrong values give 63C2, 63C1 and then 6983.
        --code->second.triesLeft;
        return code->second.triesLeft == 0
                   ? Sw(0x6983)
                   : Sw(static_cast<std::uint16_t>(0x63C0 | code->second.triesLeft));
      }
      code->second.triesLeft = 3;
      return Sw(0x9000);
    }
    case 0x24: codes[1] = Code{data}; return Sw(0x9000);
    case 0x30: return Sw(0x9000);
    case 0xE4: {
      if (p1 > 3) return Sw(0x6A83);
      if ((OptionRegister() & 0x80) != 0 && !session) return Sw(0x6985);
      // The first four bytes are kept free for the MAC. Type, balance, account, counter, maximum
      // and the two references follow, 25 bytes in total.
      Bytes answer = Cat(Cat(Bytes(4, 0), Bytes{lastType}), Be24Bytes(balance));
      answer = Cat(Cat(answer, accountId), Be16Bytes(counter));
      answer = Cat(Cat(Cat(answer, Be24Bytes(maximumBalance)), creditReference), debitReference);
      // Slice(answer, 4, 10) runs from the type to the counter; the maximum balance is left out.
      // With four bytes of command data the input has 24 bytes, and cutting it to 16 removes just
      // the two references.
      Bytes input = Cat(Cat(Cat(data, Slice(answer, 4, 10)), Bytes(2, 0)), Slice(answer, 17, 8));
      if ((ManufacturerOptions() & 0x40) == 0) input.resize(16);
      const Bytes mac = PurseMac(p1, input, (OptionRegister() & 0x80) != 0);
      std::copy_n(mac.begin(), 4, answer.begin());
      return Pending(answer);
    }
    case 0xE2:
    case 0xE6:
    case 0xE8: {
      // The counter may not wrap, because it keeps the MAC of one transaction from being valid for
      // another.
      if (counter == 0xFFFF) return Sw(0x6F10);
      const bool encrypted = (OptionRegister() & 0x40) != 0;
      if (encrypted && !session) return Sw(0x6985);
      const std::size_t key = ins == 0xE2 ? 1 : ins == 0xE6 ? 0 : 3;
      // E8 takes its amount from the last debit on the card, not from the command.
      const std::uint32_t amount = ins == 0xE8 ? lastDebit_ : Be24(data, 4);
      const Bytes& reference = ins == 0xE2 ? creditReference : debitReference;
      const auto next = static_cast<std::uint16_t>(counter + 1);
      const Bytes input =
          Cat(Cat(Cat(Bytes{ins}, Be24Bytes(amount)), Cat(reference, accountId)), Be16Bytes(next));
      // The MAC covers the next counter value, so an accepted command sent again fails here.
      // Nothing has changed at this point.
      if (Slice(PurseMac(key, input, encrypted), 0, 4) != Slice(data, 0, 4)) return Sw(0x6988);
      if (ins == 0xE6 && amount > balance) return Sw(0x6B20);
      if (ins != 0xE6 && balance + amount > maximumBalance) return Sw(0x6B20);
      balance = ins == 0xE6 ? balance - amount : balance + amount;
      counter = next;
      lastType = ins == 0xE2 ? 2 : ins == 0xE6 ? 1 : 3;
      if (ins != 0xE6) return Sw(0x9000);
      lastDebit_ = amount;
      // With P1 zero the debit is done and no certificate is returned.
      if (p1 == 0) return Sw(0x9000);
      // Covers the new balance, the amount, the new counter and the debit reference, so it attests
      // the state after the debit.
      const Bytes certificate = Cat(Cat(Cat(Bytes{0x01}, Be24Bytes(balance)), Be24Bytes(amount)),
                                    Cat(Be16Bytes(next), reference));
      Bytes signature = Slice(PurseMac(key, certificate, encrypted), 0, 4);
      if (spoilCertificate) signature[0] ^= 0x01;
      return Pending(signature);
    }
    default: return Sw(0x6D00);
  }
}

Bytes ReferenceAcosCard::Secure(const Bytes& c) {
  if (!session) return Sw(0x6882);
  const Bytes header = Slice(c, 0, 4);
  const Bytes body(c.begin() + 5, c.end());
  std::optional<Bytes> cryptogram, le, mac;
  // Objects are a tag, a one-byte length and the value, so 97 01 08 moves the position on by
  // three.
  for (std::size_t at = 0; at + 2 <= body.size();) {
    const std::size_t n = body[at + 1];
    const Bytes object = Slice(body, at, n + 2);
    if (body[at] == 0x87) cryptogram = object;
    if (body[at] == 0x97) le = object;
    if (body[at] == 0x8E) mac = object;
    at += n + 2;
  }
  if (!mac) return Sw(0x6987);
  // Moved before the MAC is checked, so the counter advances for a command refused with 6988 too.
  Step();
  const Bytes macInput = Cat(Cat(Bytes{0x89, 0x04}, header), cryptogram ? *cryptogram : *le);
  if (Slice(RefMac(*session, sequence, macInput, true), 0, 4) != Slice(*mac, 2, 4)) {
    return Sw(0x6988);
  }
  Bytes plain = {0x80, c[1], c[2], c[3]};
  if (cryptogram) {
    // The first value byte is the number of padding bytes, which are cut off after decryption.
    const std::uint8_t padding = (*cryptogram)[2];
    Bytes data = RefCbc(*session, sequence, Slice(*cryptogram, 3, cryptogram->size() - 3), false);
    data.resize(data.size() - padding);
    plain.push_back(static_cast<std::uint8_t>(data.size()));
    plain = Cat(plain, data);
  } else {
    plain.push_back((*le)[2]);
  }
  const Bytes answer = Execute(plain);
  const Bytes data = Slice(answer, 0, answer.size() - 2);
  const Bytes status = {0x99, 0x02, answer[answer.size() - 2], answer.back()};

  // The answer uses a counter of its own, so a full exchange advances it by two.
  Step();
  Bytes objects;
  if (!data.empty()) {
    // Five data bytes padded to one block of eight give an object starting 87 09 03: length 8 + 1,
    // then three padding bytes.
    const Bytes y = RefCbc(*session, sequence, Pad80(data), true);
    objects = Cat(Bytes{0x87, static_cast<std::uint8_t>(y.size() + 1),
                        static_cast<std::uint8_t>(y.size() - data.size())},
                  y);
  }
  objects = Cat(objects, status);
  // The command's header is part of the input, which ties the answer to its command.
  Bytes answerMac =
      Slice(RefMac(*session, sequence, Cat(Cat(Bytes{0x89, 0x04}, header), objects), true), 0, 4);
  // Cleared as it is used, so one answer is spoiled and the next is correct again.
  if (std::exchange(spoilNextMac, false)) answerMac[0] ^= 0x01;
  return Pending(Cat(Cat(objects, Bytes{0x8E, 0x04}), answerMac));
}

}  // namespace pcsc1c::testing
