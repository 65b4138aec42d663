#include "cards/memory/sle4428_commands.h"

#include <algorithm>

#include "cards/memory/memory_status_words.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

[[noreturn]] void Raise(CodedError code) { throw CCodedException(code, kSle4428Source); }

// Addresses travel as two bytes, high byte first: 1021 is 0x3FD, so High gives 03 and Low gives
// FD.
std::uint8_t High(std::uint32_t address) { return static_cast<std::uint8_t>(address >> 8); }
std::uint8_t Low(std::uint32_t address) { return static_cast<std::uint8_t>(address); }

// The 255 limit keeps the builders' cast of the length to one byte lossless; 256 would turn into
// 00. A chunk may reach the counter and the PIN, because WritePIN writes there.
void CheckChunk(std::uint32_t address, std::size_t length) {
  if (length == 0 || length > kSle4428AcsChunkMax || address + length > kSle4428Size) {
    Raise(CodedError::InvalidParameter);
  }
}

Bytes WithData(Bytes header, std::span<const std::uint8_t> data) {
  header.insert(header.end(), data.begin(), data.end());
  return header;
}

}  // namespace

void CheckSle4428Range(std::uint32_t address, std::uint32_t length) {
  // Address and length are bounded one by one first, so their sum cannot wrap. At 1000 a length of
  // 21 ends at 1021 and passes, while 22 is refused.
  if (length == 0 || address >= kSle4428DataSize || length > kSle4428DataSize ||
      address + length > kSle4428DataSize) {
    Raise(CodedError::InvalidParameter);
  }
}

void CheckSle4428Address(std::uint32_t address) {
  if (address >= kSle4428Size) Raise(CodedError::InvalidParameter);
}

void CheckSle4428Pin(std::span<const std::uint8_t> pin) {
  if (pin.size() != kSle4428PinLength) Raise(CodedError::InvalidParameter);
}

ChunkPlan Sle4428Plan(ReaderFamily family, std::uint32_t address, std::uint32_t length) {
  // The subtraction comes after address is known to be below the size, so it cannot go negative,
  // and a huge length cannot overflow. At 1021 a length of 3 passes and 4 does not.
  if (length == 0 || address >= kSle4428Size || length > kSle4428Size - address) {
    Raise(CodedError::InvalidParameter);
  }
  switch (family) {
    case ReaderFamily::ACS: {
      ChunkPlan plan;
      // done counts the bytes planned so far, and the check above guarantees at least one chunk.
      // For 300 bytes at 700 the loop yields 255 at 700 and 45 at 955.
      for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t left = length - done;
        const std::uint32_t chunk = left <= kSle4428AcsChunkMax ? left : kSle4428AcsChunkMax;
        plan.push_back({address + done, chunk});
        done += chunk;
      }
      return plan;
    }
    case ReaderFamily::OMNIKEY:
    case ReaderFamily::SCM: return {{address, length}};
    case ReaderFamily::Other: break;
  }
  Raise(CodedError::ReaderTypeNotSupported);
}

ChunkPlan Sle4428DataPlan(ReaderFamily family, std::uint32_t address, std::uint32_t length) {
  CheckSle4428Range(address, length);
  return Sle4428Plan(family, address, length);
}

Bytes Sle4428PresentPinApdu(std::span<const std::uint8_t> pin) {
  CheckSle4428Pin(pin);
  return WithData({0xFF, 0x20, 0x00, 0x00, 0x02}, pin);
}

Bytes Sle4428ReadApdu(AcsFirmware firmware, MemoryChunk chunk) {
  CheckChunk(chunk.address, chunk.length);
  // Sle4428ReadProtectBitApdu makes the opposite choice; changing only one of them would make both
  // send the same instruction.
  const std::uint8_t ins = firmware == AcsFirmware::Ccid ? 0xB0 : 0xB2;
  return {0xFF, ins, High(chunk.address), Low(chunk.address),
          static_cast<std::uint8_t>(chunk.length)};
}

Bytes Sle4428WriteApdu(std::uint32_t address, std::span<const std::uint8_t> data) {
  CheckChunk(address, data.size());
  return WithData({0xFF, 0xD0, High(address), Low(address), static_cast<std::uint8_t>(data.size())},
                  data);
}

Bytes Sle4428ReadProtectBitApdu(AcsFirmware firmware, std::uint32_t address) {
  CheckSle4428Address(address);
  const std::uint8_t ins = firmware == AcsFirmware::Ccid ? 0xB2 : 0xB0;
  return {0xFF, ins, High(address), Low(address), 0x01};
}

Bytes Sle4428ProtectByteApdu(std::uint32_t address, std::uint8_t value) {
  CheckSle4428Address(address);
  return {0xFF, 0xD1, High(address), Low(address), 0x01, value};
}

Bytes Sle4428PinAreaBytes(std::span<const std::uint8_t> newPin) {
  CheckSle4428Pin(newPin);
  // WritePIN writes this at 1021, so a PIN of 12 34 puts FF at 1021, 12 at 1022 and 34 at 1023.
  return WithData({0xFF}, newPin);
}

void CheckSle4428PinAnswer(std::span<const std::uint8_t> pin,
                           std::span<const std::uint8_t> answer) {
  CheckSle4428Pin(pin);
  // The length is settled first because the code below reads up to answer[4].
  if (answer.size() != 5) Raise(CodedError::UnexpectedResponse);
  const std::uint8_t counter = answer[0];
  if (counter == 0xFF && std::ranges::equal(answer.subspan(1, 2), pin) && answer[3] == 0x90 &&
      answer[4] == 0x00) {
    return;
  }
  // A counter of FF with a wrong echo or status word also lands here and counts as an incorrect
  // PIN; only a counter of 0 means blocked.
  Raise(counter != 0 ? CodedError::AccessCodeIncorrect : CodedError::AccessCodeBlocked);
}

std::span<const std::uint8_t> Sle4428ReadData(std::span<const std::uint8_t> answer,
                                              std::uint32_t length) {
  // The result is a view, not a copy, so ReadCore copies it out before it sends the next command.
  return ChunkData(kSle4428DataAnswers, answer, length);
}

void CheckSle4428WriteAnswer(std::span<const std::uint8_t> answer) {
  CheckStatusWord(kSle4428DataAnswers, AnswerStatusWord(answer));
}

bool Sle4428ProtectedFromAnswer(AcsFirmware firmware, std::span<const std::uint8_t> answer) {
  // The ACR38 firmware answers with the protection state in the byte after
  // the data byte: an answer without it has no state to tell.
  const std::uint32_t needed = firmware == AcsFirmware::Ccid ? 1 : 2;
  const std::span<const std::uint8_t> data = ChunkData(kSle4428DataAnswers, answer, needed);
  if (firmware == AcsFirmware::Ccid) return (data[0] & 1) == 0;
  return data[1] == 0;
}

std::optional<bool> Sle4428ProtectionWithoutCard(std::uint32_t address, bool pinPresented) {
  CheckSle4428Address(address);
  if (!pinPresented && address >= kSle4428CounterAddress) return true;
  return std::nullopt;
}

}  // namespace pcsc1c
