/*
 * Works out which memory card is in the reader from what the reader's family offers.
 * DetectMemoryCardType chooses the source: a match of the ATR against a fixed table for OMNIKEY,
 * the SCM library's type code for SCM. Whatever neither source knows comes back as NotRecognised.
 */
#include "cards/memory/memory_card_type.h"

#include <algorithm>
#include <array>

namespace pcsc1c {

namespace {

struct KnownAtr {
  std::array<std::uint8_t, 6> atr;
  MemoryCardType type;
};
constexpr KnownAtr kOmnikeyAtrs[] = {
    {{0x3B, 0x04, 0x92, 0x23, 0x10, 0x91}, MemoryCardType::SLE4428},
    {{0x3B, 0x04, 0xA2, 0x13, 0x10, 0x91}, MemoryCardType::SLE4442},
    {{0x3B, 0x04, 0x49, 0x32, 0x43, 0x2E}, MemoryCardType::I2C},
};

}  // namespace

MemoryCardType MemoryCardTypeFromAtr(std::span<const std::uint8_t> atr) {
  for (const KnownAtr& known : kOmnikeyAtrs) {
    // The lengths are compared as well, so an empty or cut-off ATR matches no row.
    if (std::ranges::equal(atr, known.atr)) return known.type;
  }
  return MemoryCardType::NotRecognised;
}

MemoryCardType MemoryCardTypeFromScmType(std::uint8_t scmType) {
  switch (scmType) {
    case kScmCardTypeSle4428: return MemoryCardType::SLE4428;
    case kScmCardTypeSle4442: return MemoryCardType::SLE4442;
    default: return MemoryCardType::NotRecognised;
  }
}

MemoryCardType DetectMemoryCardType(ReaderFamily family, std::span<const std::uint8_t> atr,
                                    std::uint8_t scmType) {
  switch (family) {
    case ReaderFamily::OMNIKEY: return MemoryCardTypeFromAtr(atr);
    case ReaderFamily::SCM: return MemoryCardTypeFromScmType(scmType);
    case ReaderFamily::ACS:
    case ReaderFamily::Other: break;
  }
  return MemoryCardType::NotRecognised;
}

// A preset type such as 6 gives mode 0; only 0, no preset, gives 1.
std::uint32_t ScmConnectMode(std::uint8_t scmType) { return scmType == 0 ? 1u : 0u; }

}  // namespace pcsc1c
