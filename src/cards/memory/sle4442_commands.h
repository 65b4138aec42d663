#pragma once
// The SLE4442 card (256 bytes, a 32-bit protection memory over bytes 0-31,
// a 3-byte PIN) as the readers reach it: the pseudo-APDUs of the ACS
// readers, class byte FF, and the plans by which a read or write is split
// on each reader family. Ranges and PINs are checked here, before anything
// is sent; every refusal is a coded error from "PCSCCard_SLE4442".
#include <cstdint>
#include <span>

#include "cards/memory/memory_chunk.h"
#include "cards/memory/memory_reader.h"
#include "common/bytes.h"

namespace pcsc1c {

inline constexpr std::uint32_t kSle4442Size = 256;
inline constexpr std::size_t kSle4442PinLength = 3;
// A read of the whole card does not fit one ACS answer; it goes in halves.
inline constexpr std::uint32_t kSle4442AcsHalf = 128;
// The most the OMNIKEY library reads in one call.
inline constexpr std::uint32_t kSle4442OmnikeyReadMax = 252;

// The maximum answer lengths the ACS commands are sent with.
inline constexpr std::uint32_t kSle4442PinAnswerMax = 6;
inline constexpr std::uint32_t kSle4442ReadAnswerMax = 262;
inline constexpr std::uint32_t kSle4442WriteAnswerMax = 2;
inline constexpr std::uint32_t kSle4442ProtectionAnswerMax = 6;

// Coded error 0 unless 1 <= length <= 256 and address + length <= 256.
void CheckSle4442Range(std::uint8_t address, std::uint32_t length);
// Coded error 0 unless the PIN has exactly three bytes.
void CheckSle4442Pin(std::span<const std::uint8_t> pin);

// Range checked, then split by the family: on ACS a whole-card read sends
// the upper half first and a whole-card write the lower half first; on
// OMNIKEY a read beyond 252 bytes takes a second call for the rest; SCM
// takes any range in one call, and so does an OMNIKEY write. Readers of no
// family get coded error 7.
ChunkPlan Sle4442ReadPlan(ReaderFamily family, std::uint8_t address, std::uint32_t length);
ChunkPlan Sle4442WritePlan(ReaderFamily family, std::uint8_t address, std::uint32_t length);

// FF 20 00 00 03 P1 P2 P3.
Bytes Sle4442PresentPinApdu(std::span<const std::uint8_t> pin);
// FF D2 00 01 03 N1 N2 N3; the card's answer to it is not examined.
Bytes Sle4442ChangePinApdu(std::span<const std::uint8_t> newPin);
// FF B0 00 AA LL, for one chunk of a read plan.
Bytes Sle4442ReadApdu(MemoryChunk chunk);
// FF D0 00 AA LL and the chunk's data bytes.
Bytes Sle4442WriteApdu(std::uint8_t address, std::span<const std::uint8_t> data);
// The CCID firmware reads the protection memory with FF B2 00 00 04, the
// ACR38 firmware with FF B0 00 00 00.
Bytes Sle4442ReadProtectionApdu(AcsFirmware firmware);
// FF D1 00 00 20 and the 32 offered bytes (Sle4442ProtectionOffer).
Bytes Sle4442WriteProtectionApdu(std::span<const std::uint8_t> offer);

// The answer to the present-PIN command. The CCID firmware answers with a
// status word alone (90 07 accepted); the ACR38 firmware with six bytes:
// the attempt counter (07 when accepted), the PIN echoed, 90 00. A counter
// of zero is a blocked PIN (12), any other refusal a wrong PIN (11), an
// answer of another length coded error 10.
void CheckSle4442PinAnswer(AcsFirmware firmware, std::span<const std::uint8_t> pin,
                           std::span<const std::uint8_t> answer);
// The data of a read chunk's answer; coded error 10 unless it ends in
// 90 00 with at least `length` bytes before it.
std::span<const std::uint8_t> Sle4442ReadData(std::span<const std::uint8_t> answer,
                                              std::uint32_t length);
// Coded error 10 unless the answer ends in 90 00.
void CheckSle4442WriteAnswer(std::span<const std::uint8_t> answer);
// The protection mask from its answer: exactly 4 bytes and 90 00, else
// coded error 10.
std::uint32_t Sle4442MaskFromAnswer(std::span<const std::uint8_t> answer);

}  // namespace pcsc1c
