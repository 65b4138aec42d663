/*
 * Builds the SLE4442 command bytes, plans how a transfer is split, and judges the answers. Nothing
 * here sends a command or keeps state between calls. A plan function checks the range and returns
 * chunks, each of which can go to Sle4442ReadApdu, whose answer then goes to Sle4442ReadData. The
 * APDU builders check their own input again, so they do not depend on a plan having been made
 * first.
 */
#include "cards/memory/sle4442_commands.h"

#include <algorithm>

#include "cards/memory/memory_status_words.h"
#include "cards/memory/protection_mask.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

// Because it never returns, it can end a function that owes a value, as both plan functions do.
[[noreturn]] void Raise(CodedError code) { throw CCodedException(code, kSle4442Source); }

std::uint8_t Byte(std::uint32_t value) { return static_cast<std::uint8_t>(value); }

// A chunk's length travels in one byte, so 256 never does.
void CheckChunk(std::uint32_t address, std::size_t length) {
  if (length == 0 || length >= kSle4442Size || address + length > kSle4442Size) {
    Raise(CodedError::InvalidParameter);
  }
}

// The length byte in `header` is not computed here, so each caller must make it agree with the
// data size.
Bytes WithData(Bytes header, std::span<const std::uint8_t> data) {
  header.insert(header.end(), data.begin(), data.end());
  return header;
}

}  // namespace

void CheckSle4442Range(std::uint8_t address, std::uint32_t length) {
  // The length is bounded before the addition, which therefore cannot wrap. Address 255 with
  // length 1 passes; with length 2 the sum is 257 and it is refused.
  if (length == 0 || length > kSle4442Size || address + length > kSle4442Size) {
    Raise(CodedError::InvalidParameter);
  }
}

void CheckSle4442Pin(std::span<const std::uint8_t> pin) {
  if (pin.size() != kSle4442PinLength) Raise(CodedError::InvalidParameter);
}

ChunkPlan Sle4442ReadPlan(ReaderFamily family, std::uint8_t address, std::uint32_t length) {
  CheckSle4442Range(address, length);
  switch (family) {
    case ReaderFamily::ACS:
      // Length 256 passes the range check only at address 0, so the halves can be fixed without
      // looking at `address`.
      if (length == kSle4442Size) return {{kSle4442AcsHalf, kSle4442AcsHalf}, {0, kSle4442AcsHalf}};
      return {{address, length}};
    case ReaderFamily::OMNIKEY:
      if (length > kSle4442OmnikeyReadMax) {
        // For example, 254 bytes from address 2 become 252 bytes at 2 and 2 bytes at 254.
        return {{address, kSle4442OmnikeyReadMax},
                {address + kSle4442OmnikeyReadMax, length - kSle4442OmnikeyReadMax}};
      }
      return {{address, length}};
    case ReaderFamily::SCM: return {{address, length}};
    case ReaderFamily::Other: break;
  }
  Raise(CodedError::ReaderTypeNotSupported);
}

ChunkPlan Sle4442WritePlan(ReaderFamily family, std::uint8_t address, std::uint32_t length) {
  CheckSle4442Range(address, length);
  switch (family) {
    case ReaderFamily::ACS:
      if (length == kSle4442Size) return {{0, kSle4442AcsHalf}, {kSle4442AcsHalf, kSle4442AcsHalf}};
      return {{address, length}};
    case ReaderFamily::OMNIKEY:
    case ReaderFamily::SCM: return {{address, length}};
    case ReaderFamily::Other: break;
  }
  Raise(CodedError::ReaderTypeNotSupported);
}

Bytes Sle4442PresentPinApdu(std::span<const std::uint8_t> pin) {
  CheckSle4442Pin(pin);
  return WithData({0xFF, 0x20, 0x00, 0x00, 0x03}, pin);
}

Bytes Sle4442ChangePinApdu(std::span<const std::uint8_t> newPin) {
  CheckSle4442Pin(newPin);
  return WithData({0xFF, 0xD2, 0x00, 0x01, 0x03}, newPin);
}

Bytes Sle4442ReadApdu(MemoryChunk chunk) {
  CheckChunk(chunk.address, chunk.length);
  return {0xFF, 0xB0, 0x00, Byte(chunk.address), Byte(chunk.length)};
}

Bytes Sle4442WriteApdu(std::uint8_t address, std::span<const std::uint8_t> data) {
  CheckChunk(address, data.size());
  // CheckChunk has limited the size to 1-255, so narrowing it to one byte loses nothing.
  return WithData({0xFF, 0xD0, 0x00, address, Byte(static_cast<std::uint32_t>(data.size()))}, data);
}

Bytes Sle4442ReadProtectionApdu(AcsFirmware firmware) {
  if (firmware == AcsFirmware::Ccid) return {0xFF, 0xB2, 0x00, 0x00, 0x04};
  return {0xFF, 0xB0, 0x00, 0x00, 0x00};
}

Bytes Sle4442WriteProtectionApdu(std::span<const std::uint8_t> offer) {
  // The header's length byte is fixed at 0x20, so only an offer of matching size may follow it.
  if (offer.size() != kSle4442ProtectableBytes) Raise(CodedError::InvalidParameter);
  return WithData({0xFF, 0xD1, 0x00, 0x00, 0x20}, offer);
}

void CheckSle4442PinAnswer(AcsFirmware firmware, std::span<const std::uint8_t> pin,
                           std::span<const std::uint8_t> answer) {
  CheckSle4442Pin(pin);
  if (firmware == AcsFirmware::Ccid) {
    if (answer.size() != 2) Raise(CodedError::UnexpectedResponse);
    CheckStatusWord(kSle4442CcidPinAnswers, AnswerStatusWord(answer));
    return;
  }
  // This must precede the indexing below, which reads up to answer[5].
  if (answer.size() != 6) Raise(CodedError::UnexpectedResponse);
  const std::uint8_t counter = answer[0];
  if (counter == 0x07 && std::ranges::equal(answer.subspan(1, 3), pin) && answer[4] == 0x90 &&
      answer[5] == 0x00) {
    return;
  }
  // A counter of 03 gives AccessCodeIncorrect, and so does 07 with a different echo or status;
  // only 00 means blocked.
  Raise(counter != 0 ? CodedError::AccessCodeIncorrect : CodedError::AccessCodeBlocked);
}

std::span<const std::uint8_t> Sle4442ReadData(std::span<const std::uint8_t> answer,
                                              std::uint32_t length) {
  return ChunkData(kSle4442DataAnswers, answer, length);
}

void CheckSle4442WriteAnswer(std::span<const std::uint8_t> answer) {
  CheckStatusWord(kSle4442DataAnswers, AnswerStatusWord(answer));
}

std::uint32_t Sle4442MaskFromAnswer(std::span<const std::uint8_t> answer) {
  CheckStatusWord(kSle4442DataAnswers, AnswerStatusWord(answer));
  // The status word is judged first; six bytes then leave exactly four for the mask.
  if (answer.size() != 6) Raise(CodedError::UnexpectedResponse);
  return Sle4442MaskFromLittleEndian(answer);
}

}  // namespace pcsc1c
