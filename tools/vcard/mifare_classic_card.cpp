/*
 * Models a card of 16-byte blocks grouped into sectors, where the last block of each sector, the
 * trailer, holds two keys and the access bits. Authenticate opens one sector with one key; later
 * operations look up the trailer's current bits in the two tables to see what that key may do.
 * Value changes take two steps: Increment, Decrement or Restore fills the transfer buffer, and
 * Transfer writes it to a block. A refusal through Refuse clears both session and buffer, so the
 * caller must authenticate again before going on.
 */
#include "vcard/mifare_classic_card.h"

#include <algorithm>
#include <stdexcept>

namespace pcsc1c::vcard {
namespace {

// One bit per key, so that a table cell can name either key, both, or with 0 neither.
constexpr std::uint8_t kA = 1;
constexpr std::uint8_t kB = 2;
constexpr std::uint8_t kAB = kA | kB;

// Access condition C1 C2 C3 (as the number C1*4 + C2*2 + C3) of a data block
// group: which keys may read, write, increment, and decrement / transfer /
// restore.
constexpr std::uint8_t kDataAccess[8][4] = {
    {kAB, kAB, kAB, kAB},  // 000 transport configuration
    {kAB, 0, 0, kAB},      // 001 value block that can only go down
    {kAB, 0, 0, 0},        // 010 read only
    {kB, kB, 0, 0},        // 011
    {kAB, kB, 0, 0},       // 100
    {kB, 0, 0, 0},         // 101
    {kAB, kB, kB, kAB},    // 110 rechargeable value block
    {0, 0, 0, 0},          // 111 frozen
};

// The trailer's own condition: write key A, read and write the access
// bytes, read and write key B. Key A itself never reads back.
constexpr std::uint8_t kTrailerAccess[8][5] = {
    {kA, kA, 0, kA, kA},   // 000
    {kA, kA, kA, kA, kA},  // 001 transport configuration
    {0, kA, 0, kA, 0},     // 010
    {kB, kAB, kB, 0, kB},  // 011
    {kB, kAB, 0, 0, kB},   // 100
    {0, kAB, kB, 0, 0},    // 101
    {0, kAB, 0, 0, 0},     // 110
    {0, kAB, 0, 0, 0},     // 111
};

// A trailer is key A in bytes 0-5, access bytes and general-purpose byte in 6-9, and key B in
// 10-15.
constexpr std::size_t kKeyLength = 6;
constexpr std::size_t kAccessOffset = 6;  // bytes 6-8, then the general-purpose byte
constexpr std::size_t kKeyBOffset = 10;
// The first 32 sectors have 4 blocks each, which makes 128 blocks; sectors from 32 on have 16. The
// 64-block card therefore has small sectors only, and the 256-block card adds 8 large ones.
constexpr std::size_t kSmallSectors = 32;
constexpr std::size_t kSmallSectorBlocks = 4;
constexpr std::size_t kLargeSectorBlocks = 16;

// Least significant byte first: 64 00 00 00 reads as 100. The casts come before the shifts so that
// the top byte is not shifted into the sign bit of an int.
std::uint32_t Word(const MifareClassicCard::Block& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void PutWord(MifareClassicCard::Block& b, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

MifareClassicCard::MifareClassicCard(MifareClassicOptions options) : options_(std::move(options)) {
  if (options_.uid.size() != 4 && options_.uid.size() != 7) {
    throw std::invalid_argument("uid must be 4 or 7 bytes");
  }
  if (options_.key_a.size() != kKeyLength || options_.key_b.size() != kKeyLength) {
    throw std::invalid_argument("keys must be 6 bytes");
  }
  // Blocks start as zeros, which is not a valid value block, since the second word would have to
  // be the complement of the first. A block must be written in value format before Increment,
  // Decrement or Restore accepts it.
  memory_.assign(options_.four_k ? 256 : 64, Block{});
  // Manufacturer block: UID, then (for a 4-byte UID) its check byte, SAK
  // and ATQA; the rest is the maker's and ends up as fixed filler.
  Block& maker = memory_[0];
  std::copy(options_.uid.begin(), options_.uid.end(), maker.begin());
  std::size_t at = options_.uid.size();
  if (options_.uid.size() == 4) {
    // For the UID 04 A1 B2 C3 the check byte is 0xD4. A 7-byte UID has none here, so the fields
    // that follow start at byte 7 instead of 5.
    maker[at++] = static_cast<std::uint8_t>(options_.uid[0] ^ options_.uid[1] ^ options_.uid[2] ^
                                            options_.uid[3]);
  }
  maker[at++] = options_.four_k ? 0x18 : 0x08;
  maker[at++] = options_.four_k ? 0x02 : 0x04;
  maker[at++] = 0x00;
  for (; at < kBlockSize; ++at) maker[at] = 0x90;
  const std::size_t sectors = options_.four_k ? 40 : 16;
  for (std::size_t sector = 0; sector < sectors; ++sector) {
    Block& trailer = memory_[TrailerOf(sector)];
    std::copy(options_.key_a.begin(), options_.key_a.end(), trailer.begin());
    // Condition decodes these bytes as 000 for the three data groups and 001 for the trailer.
    // Under 001 key A can read key B, so a session opened with key B gets nothing until the access
    // bits are changed.
    const std::uint8_t transport[] = {0xFF, 0x07, 0x80, 0x69};
    std::copy(std::begin(transport), std::end(transport), trailer.begin() + kAccessOffset);
    std::copy(options_.key_b.begin(), options_.key_b.end(), trailer.begin() + kKeyBOffset);
  }
}

void MifareClassicCard::PowerOn() {
  session_.reset();
  buffer_.reset();
}

// Does no range check, so blocks from outside go through CheckedBlock first. Block 150 lies 22
// blocks past the small sectors, and 22 / 16 = 1 puts it in sector 33.
std::size_t MifareClassicCard::SectorOf(std::size_t block) const {
  const std::size_t small = kSmallSectors * kSmallSectorBlocks;
  if (block < small) return block / kSmallSectorBlocks;
  return kSmallSectors + (block - small) / kLargeSectorBlocks;
}

std::size_t MifareClassicCard::FirstBlock(std::size_t sector) const {
  if (sector < kSmallSectors) return sector * kSmallSectorBlocks;
  return kSmallSectors * kSmallSectorBlocks + (sector - kSmallSectors) * kLargeSectorBlocks;
}

std::size_t MifareClassicCard::TrailerOf(std::size_t sector) const {
  return FirstBlock(sector) + (sector < kSmallSectors ? kSmallSectorBlocks : kLargeSectorBlocks) -
         1;
}

// Groups 0-2 govern data blocks and 3 the trailer. In a large sector indexes 0-4, 5-9 and 10-14
// form the data groups: block 135 is index 7 of sector 32, so group 1.
std::size_t MifareClassicCard::GroupOf(std::size_t block) const {
  const std::size_t sector = SectorOf(block);
  const std::size_t index = block - FirstBlock(sector);
  if (IsTrailer(block)) return 3;
  // The large sectors share one condition among five blocks.
  return sector < kSmallSectors ? index : index / 5;
}

// Each of C1, C2 and C3 is a nibble stored once plain and once inverted. The plain copies are the
// high half of byte 7 and the low and high halves of byte 8; the inverted ones are the low and
// high halves of byte 6 and the low half of byte 7. FF 07 80 passes.
bool MifareClassicCard::BitsConsistent(std::size_t sector) const {
  const Block& t = memory_[TrailerOf(sector)];
  const unsigned b6 = t[kAccessOffset], b7 = t[kAccessOffset + 1], b8 = t[kAccessOffset + 2];
  return (b6 & 0x0Fu) == (~b7 >> 4 & 0x0Fu) && (b6 >> 4) == (~b8 & 0x0Fu) &&
         (b7 & 0x0Fu) == (~b8 >> 4 & 0x0Fu);
}

// Reads only the plain copies, relying on Authenticate having checked them against the inverted
// ones. With bytes 7 and 8 as 07 80, group 3 gives 0, 0, 1, so row 1.
unsigned MifareClassicCard::Condition(std::size_t sector, std::size_t group) const {
  const Block& t = memory_[TrailerOf(sector)];
  const unsigned b7 = t[kAccessOffset + 1], b8 = t[kAccessOffset + 2];
  const unsigned c1 = b7 >> (4 + group) & 1u;
  const unsigned c2 = b8 >> group & 1u;
  const unsigned c3 = b8 >> (4 + group) & 1u;
  return c1 << 2 | c2 << 1 | c3;
}

bool MifareClassicCard::KeyBReadable(std::size_t sector) const {
  return kTrailerAccess[Condition(sector, 3)][static_cast<std::size_t>(TrailerPart::kKeyBRead)] !=
         0;
}

// The test for a readable key B comes before the mask, so even a kAB cell grants such a session
// nothing.
bool MifareClassicCard::SessionKeyMay(std::uint8_t keys) const {
  if (!session_) return false;
  // Where key B can be read it is data, not a key: a session opened with it
  // gets nothing.
  if (session_->key == KeyType::kB && KeyBReadable(session_->sector)) return false;
  return (keys & (session_->key == KeyType::kA ? kA : kB)) != 0;
}

bool MifareClassicCard::TrailerMay(std::size_t sector, TrailerPart part) const {
  return SessionKeyMay(kTrailerAccess[Condition(sector, 3)][static_cast<std::size_t>(part)]);
}

// State is cleared before the throw, so a caller that catches the refusal finds the sector closed
// and no value waiting.
void MifareClassicCard::Refuse(Refusal refusal) {
  session_.reset();
  buffer_.reset();
  throw CardRefusal(refusal);
}

// Throws directly rather than through Refuse, so a block number off the card leaves session and
// buffer as they were.
std::size_t MifareClassicCard::CheckedBlock(std::uint16_t block) const {
  if (block >= memory_.size()) throw CardRefusal(Refusal::kOutOfRange);
  return block;
}

// Works on data blocks. For a trailer, group 3 would pick a row of the wrong table, so Read and
// Write branch off before calling this, Transfer refuses trailers, and ValueOf rejects them after
// the check. Under condition 110, key A may decrement but is refused an increment.
void MifareClassicCard::Require(std::size_t block, Op op) {
  if (!session_ || session_->sector != SectorOf(block)) Refuse(Refusal::kNotAuthenticated);
  const unsigned condition = Condition(session_->sector, GroupOf(block));
  if (!SessionKeyMay(kDataAccess[condition][static_cast<std::size_t>(op)])) {
    Refuse(Refusal::kAccessDenied);
  }
}

// A failed attempt also closes a session already open on another sector. The length test must come
// first, because std::equal runs over the offered key and an empty one would match anything.
void MifareClassicCard::Authenticate(std::uint16_t block, KeyType type, const Bytes& key) {
  const std::size_t sector = SectorOf(CheckedBlock(block));
  const Block& t = memory_[TrailerOf(sector)];
  const auto stored = t.begin() + (type == KeyType::kA ? 0 : kKeyBOffset);
  // A sector whose access bytes contradict themselves never opens again.
  if (key.size() != kKeyLength || !BitsConsistent(sector) ||
      !std::equal(key.begin(), key.end(), stored)) {
    Refuse(Refusal::kWrongKey);
  }
  session_ = Session{sector, type};
  // Emptying the buffer confines a value to the session that loaded it, so it cannot be carried
  // into another sector.
  buffer_.reset();
}

Bytes MifareClassicCard::Read(std::uint16_t raw) {
  const std::size_t block = CheckedBlock(raw);
  if (!session_ || session_->sector != SectorOf(block)) Refuse(Refusal::kNotAuthenticated);
  const Block& stored = memory_[block];
  if (!IsTrailer(block)) {
    Require(block, Op::kRead);
    return Bytes(stored.begin(), stored.end());
  }
  const std::size_t sector = session_->sector;
  if (!TrailerMay(sector, TrailerPart::kBitsRead)) Refuse(Refusal::kAccessDenied);
  // Key A reads as zeros; so does key B where it may not be read.
  Bytes out(kBlockSize, 0x00);
  std::copy(stored.begin() + kAccessOffset, stored.begin() + kKeyBOffset,
            out.begin() + kAccessOffset);
  if (TrailerMay(sector, TrailerPart::kKeyBRead)) {
    std::copy(stored.begin() + kKeyBOffset, stored.end(), out.begin() + kKeyBOffset);
  }
  return out;
}

void MifareClassicCard::Write(std::uint16_t raw, const Bytes& data) {
  const std::size_t block = CheckedBlock(raw);
  // A wrong size is the caller's error, not a card refusal, and does not end the session.
  if (data.size() != kBlockSize) throw std::invalid_argument("a block is 16 bytes");
  if (!session_ || session_->sector != SectorOf(block)) Refuse(Refusal::kNotAuthenticated);
  // The manufacturer block is fixed at the factory.
  if (block == 0) Refuse(Refusal::kAccessDenied);
  Block& stored = memory_[block];
  if (!IsTrailer(block)) {
    Require(block, Op::kWrite);
    std::copy(data.begin(), data.end(), stored.begin());
    return;
  }
  // Each part of a trailer is written only where the old conditions allow
  // it; the rest keeps its bytes.
  const std::size_t sector = session_->sector;
  // All three rights are settled before any byte is copied, because new access bytes would change
  // the answer for key B. A partial write reports success: under condition 000 key A replaces both
  // keys while the access bytes silently stay.
  const bool key_a = TrailerMay(sector, TrailerPart::kKeyAWrite);
  const bool bits = TrailerMay(sector, TrailerPart::kBitsWrite);
  const bool key_b = TrailerMay(sector, TrailerPart::kKeyBWrite);
  if (!key_a && !bits && !key_b) Refuse(Refusal::kAccessDenied);
  if (key_a) std::copy(data.begin(), data.begin() + kKeyLength, stored.begin());
  // The new bytes are stored without a consistency check. If they contradict themselves, the
  // current session goes on, but the next Authenticate for this sector fails.
  if (bits) {
    std::copy(data.begin() + kAccessOffset, data.begin() + kKeyBOffset,
              stored.begin() + kAccessOffset);
  }
  if (key_b) std::copy(data.begin() + kKeyBOffset, data.end(), stored.begin() + kKeyBOffset);
}

MifareClassicCard::TransferBuffer MifareClassicCard::ValueOf(std::size_t block) {
  const Block& b = memory_[block];
  const std::uint32_t value = Word(b, 0);
  // A value block holds the value, its complement and the value again, then the address byte
  // alternating with its complement. Value 100 with address 05 is 64 00 00 00, 9B FF FF FF, 64 00
  // 00 00, 05 FA 05 FA. The casts cut ~b[12] back to a byte, since it is computed as an int.
  const bool valid = IsTrailer(block) == false && Word(b, 4) == ~value && Word(b, 8) == value &&
                     b[13] == static_cast<std::uint8_t>(~b[12]) && b[14] == b[12] &&
                     b[15] == static_cast<std::uint8_t>(~b[12]);
  if (!valid) Refuse(Refusal::kNotValueBlock);
  return TransferBuffer{value, b[12]};
}

void MifareClassicCard::Increment(std::uint16_t raw, std::uint32_t delta) {
  const std::size_t block = CheckedBlock(raw);
  Require(block, Op::kIncrement);
  TransferBuffer value = ValueOf(block);
  // Only the buffer changes; the block keeps its old value until Transfer. The sum wraps at 32
  // bits, so 0xFFFFFFFF plus 1 becomes 0.
  value.value += delta;
  buffer_ = value;
}

void MifareClassicCard::Decrement(std::uint16_t raw, std::uint32_t delta) {
  const std::size_t block = CheckedBlock(raw);
  Require(block, Op::kDecrementTransferRestore);
  TransferBuffer value = ValueOf(block);
  value.value -= delta;
  buffer_ = value;
}

void MifareClassicCard::Restore(std::uint16_t raw) {
  const std::size_t block = CheckedBlock(raw);
  Require(block, Op::kDecrementTransferRestore);
  // Loads the value unchanged, so that a Transfer to another block of the sector copies it.
  buffer_ = ValueOf(block);
}

// The target needs its own transfer right but need not be a value block already, as all 16 bytes
// are rewritten. The address byte comes from the block that filled the buffer. The buffer stays
// filled, so one value can go to several blocks.
void MifareClassicCard::Transfer(std::uint16_t raw) {
  const std::size_t block = CheckedBlock(raw);
  if (block == 0 || IsTrailer(block)) Refuse(Refusal::kAccessDenied);
  Require(block, Op::kDecrementTransferRestore);
  if (!buffer_) Refuse(Refusal::kNotValueBlock);
  Block& b = memory_[block];
  PutWord(b, 0, buffer_->value);
  PutWord(b, 4, ~buffer_->value);
  PutWord(b, 8, buffer_->value);
  b[12] = b[14] = buffer_->address;
  b[13] = b[15] = static_cast<std::uint8_t>(~buffer_->address);
}

}  // namespace pcsc1c::vcard
