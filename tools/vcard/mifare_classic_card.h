#pragma once
// Mifare Classic 1K and 4K as the card itself enforces its rules: a sector
// opens only to the key its trailer's access conditions name for the access
// asked for, key A never reads back, a readable key B cannot open anything,
// and a trailer whose access bytes disagree with their own complement blocks
// its sector for good.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vcard/contactless_card.h"

namespace pcsc1c::vcard {

struct MifareClassicOptions {
  bool four_k = false;
  Bytes uid = ParseHex("04A1B2C3");
  // Every sector starts in the transport configuration with these keys.
  Bytes key_a = ParseHex("FFFFFFFFFFFF");
  Bytes key_b = ParseHex("FFFFFFFFFFFF");
};

class MifareClassicCard : public ContactlessCard {
 public:
  static constexpr std::size_t kBlockSize = 16;
  using Block = std::array<std::uint8_t, kBlockSize>;

  explicit MifareClassicCard(MifareClassicOptions options = {});

  Bytes Uid() const override { return options_.uid; }
  std::uint16_t CardName() const override { return options_.four_k ? 0x0002 : 0x0001; }
  std::size_t ReadSize() const override { return kBlockSize; }
  std::size_t WriteSize() const override { return kBlockSize; }
  // Leaving the field ends the session and empties the transfer buffer.
  void PowerOn() override;

  void Authenticate(std::uint16_t block, KeyType type, const Bytes& key) override;
  Bytes Read(std::uint16_t block) override;
  void Write(std::uint16_t block, const Bytes& data) override;
  void Increment(std::uint16_t block, std::uint32_t delta) override;
  void Decrement(std::uint16_t block, std::uint32_t delta) override;
  void Restore(std::uint16_t block) override;
  void Transfer(std::uint16_t block) override;

  std::size_t BlockCount() const { return memory_.size(); }
  // The stored bytes, keys included, for tests that look behind the rules.
  const Block& Stored(std::size_t block) const { return memory_.at(block); }

 private:
  // The columns of the access tables.
  enum class Op : std::uint8_t { kRead, kWrite, kIncrement, kDecrementTransferRestore };
  enum class TrailerPart : std::uint8_t {
    kKeyAWrite,
    kBitsRead,
    kBitsWrite,
    kKeyBRead,
    kKeyBWrite
  };
  struct Session {
    std::size_t sector;
    KeyType key;
  };
  struct TransferBuffer {
    std::uint32_t value;
    std::uint8_t address;
  };

  std::size_t SectorOf(std::size_t block) const;
  std::size_t FirstBlock(std::size_t sector) const;
  std::size_t TrailerOf(std::size_t sector) const;
  bool IsTrailer(std::size_t block) const { return TrailerOf(SectorOf(block)) == block; }
  // Which of the four access conditions of its sector governs a block.
  std::size_t GroupOf(std::size_t block) const;
  bool BitsConsistent(std::size_t sector) const;
  unsigned Condition(std::size_t sector, std::size_t group) const;
  bool KeyBReadable(std::size_t sector) const;
  bool SessionKeyMay(std::uint8_t keys) const;

  // Checks that the session covers the block and lets `op` through; on any
  // refusal the card drops its session, as a NAK sends it back to idle.
  void Require(std::size_t block, Op op);
  bool TrailerMay(std::size_t sector, TrailerPart part) const;
  [[noreturn]] void Refuse(Refusal refusal);
  std::size_t CheckedBlock(std::uint16_t block) const;
  // The value stored in a block, or kNotValueBlock.
  TransferBuffer ValueOf(std::size_t block);

  MifareClassicOptions options_;
  std::vector<Block> memory_;
  std::optional<Session> session_;
  std::optional<TransferBuffer> buffer_;
};

}  // namespace pcsc1c::vcard
