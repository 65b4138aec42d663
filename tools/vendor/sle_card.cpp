/*
 * Drives the two memory chips by building short commands, sending them through the PC/SC calls and
 * turning the reader's status words into outcomes. Card operations first go through Select,
 * directly or by way of Ready, which also checks the range; the bytes then pass through Command or
 * straight through Exchange. The chip given at construction picks a Geometry row, and it also
 * decides where PIN and protection handling part ways. The object keeps the protocol, the
 * selection and the accepted PIN between calls, so it must not outlive the connection it was made
 * for.
 */
#include "vendor/sle_card.h"

#include <algorithm>

#include "vendor/pcsc_calls.h"

namespace pcsc1c::vendor {

namespace {

// One row of limits per chip, so that range and PIN checks need no chip-specific code.
struct Geometry {
  std::uint32_t size;
  std::uint32_t pinLength;
  // Bytes from 0 that protection reaches.
  std::uint32_t protectable;
  // The code FF A4 selects the card type with.
  std::uint8_t typeCode;
  // The error counter of a card whose PIN was just accepted.
  std::uint8_t fullCounter;
};

constexpr Geometry kSle4442{256, 3, 32, 0x06, 0x07};
constexpr Geometry kSle4428{1024, 2, 1024, 0x05, 0xFF};

// The pointer refers to a constant with static lifetime, so nobody frees it; null means an unknown
// chip. The switch has no default, which lets the compiler warn when a new SleChip value is not
// handled.
const Geometry* GeometryOf(SleChip chip) {
  switch (chip) {
    case SleChip::kSle4442: return &kSle4442;
    case SleChip::kSle4428: return &kSle4428;
    case SleChip::kUnknown: break;
  }
  return nullptr;
}

// How the firmware answers what the chip refused.
struct StatusWordOutcome {
  std::uint16_t sw;
  Outcome outcome;
};

constexpr StatusWordOutcome kStatusWords[] = {
    {0x9000, Outcome::kDone},          {0x6982, Outcome::kPinRequired},
    {0x6983, Outcome::kPinBlocked},    {0x6581, Outcome::kProtected},
    {0x6B00, Outcome::kOutOfRange},    {0x6700, Outcome::kBadLength},
    {0x6A81, Outcome::kWrongCardType},
};

// A status word outside the table becomes kProtocolError, and so does the 0 that StatusWord gives
// for an answer too short to hold one.
Outcome FromStatusWord(std::uint16_t sw) {
  for (const auto& row : kStatusWords) {
    if (row.sw == sw) return row.outcome;
  }
  return Outcome::kProtocolError;
}

// The status word is the last two bytes, high byte first: an answer of 12 34 90 00 gives 0x9000.
std::uint16_t StatusWord(const std::vector<std::uint8_t>& answer) {
  if (answer.size() < 2) return 0;
  return static_cast<std::uint16_t>(answer[answer.size() - 2] << 8 | answer[answer.size() - 1]);
}

// Commands carry the address as two bytes, high first: 1021 is 0x03FD and goes out as 03 FD.
std::uint8_t High(std::uint32_t address) { return static_cast<std::uint8_t>(address >> 8); }
std::uint8_t Low(std::uint32_t address) { return static_cast<std::uint8_t>(address); }

// The most one command moves: the length travels in one byte.
constexpr std::size_t kChunk = 255;
// Room for a full chunk and the two status bytes behind it, 257 in all.
constexpr std::size_t kAnswerMax = kChunk + 2;

}  // namespace

// Fewer than three bytes cannot hold the first historical byte at index 2. An unknown chip leads
// to size 0 and to kUnknownCard from Select.
SleChip ChipFromAtr(std::span<const std::uint8_t> atr) {
  if (atr.size() < 3 || atr[0] != 0x3B) return SleChip::kUnknown;
  if (atr[2] == 0xA2) return SleChip::kSle4442;
  if (atr[2] == 0x92) return SleChip::kSle4428;
  return SleChip::kUnknown;
}

SleCard::SleCard(SCARDHANDLE card, SleChip chip, DWORD protocol)
    : card_(card), chip_(chip), protocol_(protocol) {}

std::uint32_t SleCard::Size() const {
  const Geometry* geometry = GeometryOf(chip_);
  return geometry == nullptr ? 0 : geometry->size;
}

std::uint32_t SleCard::PinLength() const {
  const Geometry* geometry = GeometryOf(chip_);
  return geometry == nullptr ? 0 : geometry->pinLength;
}

// Sends one command and leaves exactly the received bytes in `answer`, status word included. It
// judges only the transport; the status word is left to the caller.
Result SleCard::Exchange(std::span<const std::uint8_t> command, std::vector<std::uint8_t>& answer) {
  // Asks the handle for its protocol once and keeps it; the null pointers skip the reader name and
  // the ATR.
  if (protocol_ == 0) {
    DWORD readerLength = 0;
    DWORD state = 0;
    DWORD atrLength = 0;
    const LONG status =
        Pcsc().Status(card_, nullptr, &readerLength, &state, &protocol_, nullptr, &atrLength);
    if (status != SCARD_S_SUCCESS) return {Outcome::kPcscFailure, status};
  }
  // Any protocol other than T=1 goes out with the T=0 header.
  const SCARD_IO_REQUEST* pci = protocol_ == SCARD_PROTOCOL_T1 ? SCARD_PCI_T1 : SCARD_PCI_T0;
  answer.resize(kAnswerMax);
  // In and out: the buffer's capacity going in, the number of bytes received coming back.
  DWORD length = static_cast<DWORD>(answer.size());
  const LONG result =
      Pcsc().Transmit(card_, pci, command.data(), static_cast<DWORD>(command.size()), nullptr,
                      answer.data(), &length);
  if (result != SCARD_S_SUCCESS) {
    // Without this the zero-filled buffer would look like a received answer.
    answer.clear();
    return {Outcome::kPcscFailure, result};
  }
  // Cuts off the unused tail, because StatusWord looks at the end of the vector.
  answer.resize(std::min<std::size_t>(length, answer.size()));
  return {};
}

// For commands where 90 00 alone means success. Select and PresentPin read the status word
// differently and call Exchange themselves.
Result SleCard::Command(std::span<const std::uint8_t> command, std::vector<std::uint8_t>& answer) {
  const Result sent = Exchange(command, answer);
  if (!sent.ok()) return sent;
  return {FromStatusWord(StatusWord(answer))};
}

Result SleCard::Select() {
  const Geometry* geometry = GeometryOf(chip_);
  if (geometry == nullptr) return {Outcome::kUnknownCard};
  if (selected_) return {};
  const std::uint8_t command[] = {0xFF, 0xA4, 0x00, 0x00, 0x01, geometry->typeCode};
  std::vector<std::uint8_t> answer;
  const Result sent = Exchange(command, answer);
  if (!sent.ok()) return sent;
  // Only a clear wrong-type answer stops here. A reader that rejects the command with, say, 6D 00
  // yields kProtocolError, which is passed over so that the card type already set is used.
  const Outcome outcome = FromStatusWord(StatusWord(answer));
  if (outcome == Outcome::kWrongCardType) return {outcome};
  // Selecting powers the card up afresh.
  selected_ = true;
  // A PIN accepted before the power-up no longer counts on the card.
  pinPresented_ = false;
  return {};
}

Result SleCard::Ready(std::uint32_t address, std::size_t length) {
  const Result selected = Select();
  if (!selected.ok()) return selected;
  // The first test keeps the subtraction from wrapping, and comparing with the remainder avoids an
  // overflowing sum. For 256 bytes, address 250 with length 10 fails because 10 exceeds 6; address
  // 256 with length 0 passes.
  if (address > Size() || length > Size() - address) return {Outcome::kOutOfRange};
  return {};
}

// Splits the range into chunks: all 1024 bytes take four commands of 255 and one of 4. An empty
// range still selects the card but reads nothing, and a failure midway leaves the earlier chunks
// in `out`.
Result SleCard::Read(std::uint32_t address, std::span<std::uint8_t> out) {
  if (const Result ready = Ready(address, out.size()); !ready.ok()) return ready;
  std::vector<std::uint8_t> answer;
  for (std::size_t done = 0; done < out.size();) {
    const std::size_t chunk = std::min(out.size() - done, kChunk);
    const std::uint32_t at = address + static_cast<std::uint32_t>(done);
    const std::uint8_t command[] = {0xFF, 0xB0, High(at), Low(at),
                                    static_cast<std::uint8_t>(chunk)};
    const Result result = Command(command, answer);
    if (!result.ok()) return result;
    if (answer.size() < chunk + 2) return {Outcome::kProtocolError};
    std::copy_n(answer.begin(), chunk, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += chunk;
  }
  return {};
}

// Chunks as Read does. Each chunk is its own command, so when a later one fails the earlier ones
// stay written.
Result SleCard::Write(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (const Result ready = Ready(address, data.size()); !ready.ok()) return ready;
  std::vector<std::uint8_t> answer;
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t chunk = std::min(data.size() - done, kChunk);
    const std::uint32_t at = address + static_cast<std::uint32_t>(done);
    std::vector<std::uint8_t> command = {0xFF, 0xD0, High(at), Low(at),
                                         static_cast<std::uint8_t>(chunk)};
    command.insert(command.end(), data.begin() + static_cast<std::ptrdiff_t>(done),
                   data.begin() + static_cast<std::ptrdiff_t>(done + chunk));
    const Result result = Command(command, answer);
    if (!result.ok()) return result;
    done += chunk;
  }
  return {};
}

Result SleCard::PresentPin(std::span<const std::uint8_t> pin) {
  if (const Result selected = Select(); !selected.ok()) return selected;
  const Geometry& geometry = *GeometryOf(chip_);
  // Checked before anything is sent, so a PIN of the wrong length never reaches the card.
  if (pin.size() != geometry.pinLength) return {Outcome::kBadLength};
  std::vector<std::uint8_t> command = {0xFF, 0x20, 0x00, 0x00,
                                       static_cast<std::uint8_t>(pin.size())};
  command.insert(command.end(), pin.begin(), pin.end());
  std::vector<std::uint8_t> answer;
  if (const Result sent = Exchange(command, answer); !sent.ok()) return sent;
  const std::uint16_t sw = StatusWord(answer);
  std::uint8_t counter = 0;
  if (chip_ == SleChip::kSle4442) {
    // The CCID firmware answers an SLE4442 with the counter in SW2.
    if (answer.size() != 2) return {Outcome::kProtocolError};
    // Only 90 and 63 in the high byte carry a counter in the low one; other words go through the
    // table, so 69 83 becomes kPinBlocked.
    if ((sw >> 8) != 0x90 && (sw >> 8) != 0x63) return {FromStatusWord(sw)};
    counter = Low(sw);
  } else {
    // The counter, the PIN as the card shows it, 90 00.
    if (sw != 0x9000) return {FromStatusWord(sw)};
    if (answer.size() != 2 + 1 + pin.size()) return {Outcome::kProtocolError};
    counter = answer[0];
  }
  // The counter decides, not the status word: on an SLE4442, 90 07 means accepted, 90 03 a wrong
  // PIN and 63 00 a blocked one.
  if (counter == geometry.fullCounter) {
    pinPresented_ = true;
    return {};
  }
  return {counter == 0 ? Outcome::kPinBlocked : Outcome::kWrongPin};
}

Result SleCard::ChangePin(std::span<const std::uint8_t> oldPin,
                          std::span<const std::uint8_t> newPin) {
  if (const Result selected = Select(); !selected.ok()) return selected;
  // Tested before the old PIN is presented, so an unusable new PIN ends the call without a
  // presentation.
  if (newPin.size() != PinLength()) return {Outcome::kBadLength};
  if (const Result presented = PresentPin(oldPin); !presented.ok()) return presented;
  if (chip_ == SleChip::kSle4428) {
    // The PIN follows the error counter at the card's end; the counter is
    // written full with it.
    std::vector<std::uint8_t> area = {0xFF};
    area.insert(area.end(), newPin.begin(), newPin.end());
    // With 1024 bytes and a three-byte area the write starts at 1021: the counter goes there and
    // the PIN to 1022 and 1023.
    return Write(Size() - static_cast<std::uint32_t>(area.size()), area);
  }
  // The SLE4442 takes its new PIN through a command of its own rather than through Write.
  std::vector<std::uint8_t> command = {0xFF, 0xD2, 0x00, 0x01,
                                       static_cast<std::uint8_t>(newPin.size())};
  command.insert(command.end(), newPin.begin(), newPin.end());
  std::vector<std::uint8_t> answer;
  return Command(command, answer);
}

Result SleCard::ProtectionMask(std::uint32_t& mask) {
  if (const Result selected = Select(); !selected.ok()) return selected;
  if (chip_ != SleChip::kSle4442) return {Outcome::kUnknownCard};
  const std::uint8_t command[] = {0xFF, 0xB2, 0x00, 0x00, 0x04};
  std::vector<std::uint8_t> answer;
  if (const Result result = Command(command, answer); !result.ok()) return result;
  // Four mask bytes and the status word. `mask` is untouched on any failure up to here.
  if (answer.size() != 6) return {Outcome::kProtocolError};
  mask = 0;
  // Lowest byte first: F0 FF FF FF becomes 0xFFFFFFF0, which means bytes 0 to 3 are protected.
  for (std::size_t i = 0; i < 4; ++i) mask |= std::uint32_t{answer[i]} << (8 * i);
  return {};
}

Result SleCard::ProtectionStatus(std::uint32_t address, std::span<std::uint8_t> out) {
  if (const Result ready = Ready(address, out.size()); !ready.ok()) return ready;
  if (chip_ == SleChip::kSle4442) {
    std::uint32_t mask = 0;
    if (const Result read = ProtectionMask(mask); !read.ok()) return read;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::size_t at = address + i;
      // The limit is tested first because shifting a 32-bit value by 32 or more is undefined;
      // bytes from 32 up are reported writable. With mask 0xFFFFFFF0, byte 3 gives 1 and byte 4
      // gives 0.
      out[i] = at < kSle4442.protectable && (mask >> at & 1) == 0 ? 1 : 0;
    }
    return {};
  }
  // One byte at a time: bit 0 of the answer is the byte's protection bit,
  // clear once it is protected.
  std::vector<std::uint8_t> answer;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint32_t at = address + static_cast<std::uint32_t>(i);
    // Costs one exchange per byte, so a query over the whole card takes 1024 of them.
    const std::uint8_t command[] = {0xFF, 0xB2, High(at), Low(at), 0x01};
    if (const Result result = Command(command, answer); !result.ok()) return result;
    if (answer.size() < 3) return {Outcome::kProtocolError};
    out[i] = (answer[0] & 1) == 0 ? 1 : 0;
  }
  return {};
}

Result SleCard::Sle4442Offer(std::uint32_t address, std::size_t length,
                             std::vector<std::uint8_t>& offer) {
  // Ready has checked against the whole card; this narrows the range to the first 32 bytes, with
  // the same guard against wrapping.
  if (address > kSle4442.protectable || length > kSle4442.protectable - address) {
    return {Outcome::kOutOfRange};
  }
  offer.assign(kSle4442.protectable, 0);
  if (const Result read = Read(0, offer); !read.ok()) return read;
  // A complemented byte never compares equal, so the card leaves it alone.
  for (std::size_t i = 0; i < offer.size(); ++i) {
    // A stored 5A outside the range is offered as A5, while bytes inside keep their stored value.
    if (i < address || i >= address + length) offer[i] = static_cast<std::uint8_t>(~offer[i]);
  }
  return {};
}

// Checks neither selection nor range, so callers must have passed Ready first. The SLE4442 offer
// of 32 bytes fits in one command.
Result SleCard::SendProtect(std::uint32_t address, std::span<const std::uint8_t> values) {
  std::vector<std::uint8_t> answer;
  for (std::size_t done = 0; done < values.size();) {
    const std::size_t chunk = std::min(values.size() - done, kChunk);
    const std::uint32_t at = address + static_cast<std::uint32_t>(done);
    std::vector<std::uint8_t> command = {0xFF, 0xD1, High(at), Low(at),
                                         static_cast<std::uint8_t>(chunk)};
    command.insert(command.end(), values.begin() + static_cast<std::ptrdiff_t>(done),
                   values.begin() + static_cast<std::ptrdiff_t>(done + chunk));
    if (const Result result = Command(command, answer); !result.ok()) return result;
    done += chunk;
  }
  return {};
}

Result SleCard::CompareAndProtect(std::uint32_t address, std::span<const std::uint8_t> values) {
  if (const Result ready = Ready(address, values.size()); !ready.ok()) return ready;
  if (chip_ != SleChip::kSle4442) return SendProtect(address, values);
  std::vector<std::uint8_t> offer;
  if (const Result built = Sle4442Offer(address, values.size(), offer); !built.ok()) return built;
  // Puts the caller's values over the stored ones, so the card compares what the caller expects.
  // Success reflects the status word, not how many bytes matched; ProtectionStatus shows which are
  // protected.
  std::copy(values.begin(), values.end(), offer.begin() + static_cast<std::ptrdiff_t>(address));
  return SendProtect(0, offer);
}

// Works without values from the caller: on the SLE4442 the offer already holds the stored bytes of
// the range, and on the SLE4428 they are read first and sent back.
Result SleCard::ProtectStored(std::uint32_t address, std::uint32_t length) {
  if (const Result ready = Ready(address, length); !ready.ok()) return ready;
  std::vector<std::uint8_t> values;
  if (chip_ == SleChip::kSle4442) {
    if (const Result built = Sle4442Offer(address, length, values); !built.ok()) return built;
    return SendProtect(0, values);
  }
  values.resize(length);
  if (const Result read = Read(address, values); !read.ok()) return read;
  return SendProtect(address, values);
}

}  // namespace pcsc1c::vendor
