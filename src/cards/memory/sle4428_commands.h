#pragma once
// The SLE4428 card (1024 bytes, each protectable for good, a 2-byte PIN)
// as the readers reach it: the ACS pseudo-APDUs, class byte FF, and the
// plans by which a read or write is split on each reader family. Bytes
// 1021-1023 hold the attempt counter and the PIN, so data ranges end at
// 1020; the PIN area is reached only through the PIN and protection
// operations. Every refusal is a coded error from "PCSCCard_SLE4428".
#include <cstdint>
#include <optional>
#include <span>

#include "cards/memory/memory_chunk.h"
#include "cards/memory/memory_reader.h"
#include "common/bytes.h"

namespace pcsc1c {

inline constexpr std::uint32_t kSle4428Size = 1024;
// Data addresses run below this; the attempt counter sits here.
inline constexpr std::uint32_t kSle4428DataSize = 1021;
inline constexpr std::uint32_t kSle4428CounterAddress = 1021;
inline constexpr std::size_t kSle4428PinLength = 2;
// The most one ACS command moves.
inline constexpr std::uint32_t kSle4428AcsChunkMax = 255;

// The maximum answer lengths the ACS commands are sent with.
inline constexpr std::uint32_t kSle4428PinAnswerMax = 5;
inline constexpr std::uint32_t kSle4428ReadAnswerMax = 257;
inline constexpr std::uint32_t kSle4428WriteAnswerMax = 2;
inline constexpr std::uint32_t kSle4428ProtectBitAnswerMax = 4;
inline constexpr std::uint32_t kSle4428ProtectAnswerMax = 2;

// Coded error 0 unless length >= 1, address <= 1020 and address + length
// <= 1021.
void CheckSle4428Range(std::uint32_t address, std::uint32_t length);
// Coded error 0 for an address past the card's last byte, 1023.
void CheckSle4428Address(std::uint32_t address);
// Coded error 0 unless the PIN has exactly two bytes.
void CheckSle4428Pin(std::span<const std::uint8_t> pin);

// The split of any range of the card, the PIN area included: ACS readers
// take at most 255 bytes a command, in address order; the vendor libraries
// take the range in one call. Coded error 0 for a range past the card's
// end, coded error 7 for readers of no family.
ChunkPlan Sle4428Plan(ReaderFamily family, std::uint32_t address, std::uint32_t length);
// The same for a read or write of data: the data range checked first.
ChunkPlan Sle4428DataPlan(ReaderFamily family, std::uint32_t address, std::uint32_t length);

// FF 20 00 00 02 P1 P2.
Bytes Sle4428PresentPinApdu(std::span<const std::uint8_t> pin);
// FF INS AH AL LL: the CCID firmware reads data with B0, the ACR38
// firmware with B2.
Bytes Sle4428ReadApdu(AcsFirmware firmware, MemoryChunk chunk);
// FF D0 AH AL LL and the chunk's data bytes.
Bytes Sle4428WriteApdu(std::uint32_t address, std::span<const std::uint8_t> data);
// FF INS AH AL 01, reading one byte with its protection bit: the
// instructions are the other way round from a data read.
Bytes Sle4428ReadProtectBitApdu(AcsFirmware firmware, std::uint32_t address);
// FF D1 AH AL 01 V: protects the byte when V is its current value.
Bytes Sle4428ProtectByteApdu(std::uint32_t address, std::uint8_t value);
// What a PIN change writes at the attempt counter: FF, a full counter,
// then the new PIN.
Bytes Sle4428PinAreaBytes(std::span<const std::uint8_t> newPin);

// The answer to the present-PIN command, five bytes on both firmwares: the
// attempt counter (FF when accepted), the PIN echoed, 90 00. A counter of
// zero is a blocked PIN (12), any other refusal a wrong PIN (11), an
// answer of another length coded error 10.
void CheckSle4428PinAnswer(std::span<const std::uint8_t> pin, std::span<const std::uint8_t> answer);
// The data of a read chunk's answer; coded error 10 unless it ends in
// 90 00 with at least `length` bytes before it.
std::span<const std::uint8_t> Sle4428ReadData(std::span<const std::uint8_t> answer,
                                              std::uint32_t length);
// Coded error 10 unless the answer ends in 90 00.
void CheckSle4428WriteAnswer(std::span<const std::uint8_t> answer);
// Whether the answer to Sle4428ReadProtectBitApdu reports the byte
// protected: on the CCID firmware bit 0 of its first byte is clear, on the
// ACR38 firmware its second byte is 0. Coded error 10 unless it ends in
// 90 00 with the byte that tells (one byte, two on the ACR38) before it.
bool Sle4428ProtectedFromAnswer(AcsFirmware firmware, std::span<const std::uint8_t> answer);

// What is known without asking the card: until the PIN is presented the
// counter and the PIN read as protected. Coded error 0 past the card's end;
// no value when the card must be asked.
std::optional<bool> Sle4428ProtectionWithoutCard(std::uint32_t address, bool pinPresented);

}  // namespace pcsc1c
