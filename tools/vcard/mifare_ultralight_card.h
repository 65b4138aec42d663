#pragma once
// Mifare Ultralight: sixteen 4-byte pages with no keys. Pages 0-1 hold the
// seven-byte UID, page 2 the lock bytes, page 3 the one-time-programmable
// bits; lock bits and OTP bits, once set, stay set.
#include <array>
#include <cstddef>
#include <cstdint>

#include "vcard/contactless_card.h"

namespace pcsc1c::vcard {

struct MifareUltralightOptions {
  Bytes uid = ParseHex("04112233445566");
  // Lock bytes 0 and 1 (page 2 bytes 2-3) and the OTP page as shipped.
  Bytes lock = ParseHex("0000");
  Bytes otp = ParseHex("00000000");
};

class MifareUltralightCard : public ContactlessCard {
 public:
  static constexpr std::size_t kPages = 16;
  static constexpr std::size_t kPageSize = 4;
  using Page = std::array<std::uint8_t, kPageSize>;

  explicit MifareUltralightCard(MifareUltralightOptions options = {});

  Bytes Uid() const override { return options_.uid; }
  std::uint16_t CardName() const override { return 0x0003; }
  // READ answers four pages at once, wrapping from page 15 to page 0.
  std::size_t ReadSize() const override { return 4 * kPageSize; }
  std::size_t WriteSize() const override { return kPageSize; }
  bool PartialReads() const override { return true; }

  Bytes Read(std::uint16_t page) override;
  void Write(std::uint16_t page, const Bytes& data) override;

  const Page& Stored(std::size_t page) const { return memory_.at(page); }

 private:
  bool PageLocked(std::size_t page) const;

  MifareUltralightOptions options_;
  std::array<Page, kPages> memory_{};
};

}  // namespace pcsc1c::vcard
