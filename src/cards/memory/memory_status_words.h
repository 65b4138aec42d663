#pragma once
// How the memory cards read the answers of the ACS pseudo-APDUs. The status
// word is the answer's last two bytes, as the card connection records it;
// an answer shorter than that has the word 0.
#include <cstdint>
#include <span>

#include "pcsc/status_words.h"

namespace pcsc1c {

inline constexpr char16_t kSle4442Source[] = u"PCSCCard_SLE4442";
inline constexpr char16_t kSle4428Source[] = u"PCSCCard_SLE4428";

// Reads, writes and protection: 90 00 goes through, any other word is
// coded error 10 from the card's family.
extern const StatusWordMap kSle4442DataAnswers;
extern const StatusWordMap kSle4428DataAnswers;

// The CCID firmware answers an SLE4442 PIN with the status word alone:
// 90 07 is a PIN accepted with the full three attempts; otherwise SW2 is the
// attempts left, none meaning blocked (12) and any other count a wrong PIN (11).
extern const StatusWordMap kSle4442CcidPinAnswers;

std::uint16_t AnswerStatusWord(std::span<const std::uint8_t> answer);

// The data of an answer to a read of `length` bytes: the status word must
// pass `answers` and the answer must hold at least `length` bytes before
// it, else coded error 10 from the family.
std::span<const std::uint8_t> ChunkData(const StatusWordMap& answers,
                                        std::span<const std::uint8_t> answer, std::uint32_t length);

// Raises the family's coded error through `answers`, as its rows would.
[[noreturn]] void RaiseFamilyError(const StatusWordMap& answers, std::int32_t code,
                                   std::uint16_t sw);

}  // namespace pcsc1c
