#include "vcard/mifare_ultralight_card.h"

#include <algorithm>
#include <stdexcept>

namespace pcsc1c::vcard {
namespace {

constexpr std::size_t kLockPage = 2;
constexpr std::size_t kOtpPage = 3;
constexpr std::size_t kLock0 = 2;  // byte offsets within the lock page
constexpr std::size_t kLock1 = 3;

// Lock byte 0, bits 0-2: block-locking bits that freeze other lock bits.
constexpr std::uint8_t kFreezeOtpLock = 0x01;  // lock bit of page 3
constexpr std::uint8_t kFreezeLow = 0x02;      // lock bits of pages 4-9
constexpr std::uint8_t kFreezeHigh = 0x04;     // lock bits of pages 10-15

}  // namespace

MifareUltralightCard::MifareUltralightCard(MifareUltralightOptions options)
    : options_(std::move(options)) {
  const Bytes& u = options_.uid;
  if (u.size() != 7) throw std::invalid_argument("uid must be 7 bytes");
  if (options_.lock.size() != 2) throw std::invalid_argument("lock must be 2 bytes");
  if (options_.otp.size() != kPageSize) throw std::invalid_argument("otp must be 4 bytes");
  // The check bytes follow the cascade tag 88 of the first UID half.
  memory_[0] = {u[0], u[1], u[2], static_cast<std::uint8_t>(0x88 ^ u[0] ^ u[1] ^ u[2])};
  memory_[1] = {u[3], u[4], u[5], u[6]};
  memory_[kLockPage] = {static_cast<std::uint8_t>(u[3] ^ u[4] ^ u[5] ^ u[6]), 0x48,
                        options_.lock[0], options_.lock[1]};
  std::copy(options_.otp.begin(), options_.otp.end(), memory_[kOtpPage].begin());
}

bool MifareUltralightCard::PageLocked(std::size_t page) const {
  const Page& lock = memory_[kLockPage];
  if (page < kOtpPage) return page < kLockPage;  // the UID is fixed; page 2 is OR-written
  if (page < 8) return (static_cast<unsigned>(lock[kLock0]) >> page & 1u) != 0;
  return (static_cast<unsigned>(lock[kLock1]) >> (page - 8) & 1u) != 0;
}

Bytes MifareUltralightCard::Read(std::uint16_t page) {
  if (page >= kPages) throw CardRefusal(Refusal::kOutOfRange);
  Bytes out;
  for (std::size_t i = 0; i < 4; ++i) {
    const Page& p = memory_[(page + i) % kPages];
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

void MifareUltralightCard::Write(std::uint16_t page, const Bytes& data) {
  if (page >= kPages) throw CardRefusal(Refusal::kOutOfRange);
  if (data.size() != kPageSize) throw std::invalid_argument("a page is 4 bytes");
  if (PageLocked(page)) throw CardRefusal(Refusal::kAccessDenied);
  Page& stored = memory_[page];
  if (page == kLockPage) {
    // Bytes 0-1 are the UID's and stay; lock bits only go from 0 to 1, and
    // the block-locking bits keep their groups of lock bits as they are.
    const std::uint8_t freeze = stored[kLock0];
    std::uint8_t mask0 = 0xFF, mask1 = 0xFF;
    if (freeze & kFreezeOtpLock) mask0 &= static_cast<std::uint8_t>(~0x08u);
    if (freeze & kFreezeLow) {
      mask0 &= static_cast<std::uint8_t>(~0xF0u & ~0x02u);
      mask1 &= static_cast<std::uint8_t>(~0x03u);
    }
    if (freeze & kFreezeHigh) {
      mask1 &= static_cast<std::uint8_t>(~0xFCu);
      mask0 &= static_cast<std::uint8_t>(~0x04u);
    }
    stored[kLock0] = static_cast<std::uint8_t>(stored[kLock0] | (data[kLock0] & mask0));
    stored[kLock1] = static_cast<std::uint8_t>(stored[kLock1] | (data[kLock1] & mask1));
    return;
  }
  if (page == kOtpPage) {
    for (std::size_t i = 0; i < kPageSize; ++i)
      stored[i] = static_cast<std::uint8_t>(stored[i] | data[i]);
    return;
  }
  std::copy(data.begin(), data.end(), stored.begin());
}

}  // namespace pcsc1c::vcard
