/*
 * Turns the status word at the end of a reader's answer into success or a coded error. ChunkData
 * is the path for reads: it takes the word with AnswerStatusWord, has it checked against a map,
 * then cuts out the data. Each map pairs a row table with a raise function, so the two card
 * families share the data rows and differ in the error source.
 */
#include "cards/memory/memory_status_words.h"

#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

constexpr std::int32_t kUnexpected = static_cast<std::int32_t>(CodedError::UnexpectedResponse);

constexpr StatusWordRow kDataRows[] = {
    {0x9000, 0xFFFF, std::nullopt},
    {0x0000, 0x0000, kUnexpected},
};

// The order matters: 90 07 has to pass before the masked rows see it. Under mask 0x00FF, 0x6300
// gives 0 and means blocked; 0x6302 gives 2 and falls to the last row, whose zero mask matches any
// word.
constexpr StatusWordRow kCcidPinRows[] = {
    {0x9007, 0xFFFF, std::nullopt},
    {0x0000, 0x00FF, static_cast<std::int32_t>(CodedError::AccessCodeBlocked)},
    {0x0000, 0x0000, static_cast<std::int32_t>(CodedError::AccessCodeIncorrect)},
};

void RaiseSle4442(std::int32_t code, std::uint16_t) { throw CCodedException(code, kSle4442Source); }
void RaiseSle4428(std::int32_t code, std::uint16_t) { throw CCodedException(code, kSle4428Source); }

}  // namespace

const StatusWordMap kSle4442DataAnswers{kDataRows, RaiseSle4442};
const StatusWordMap kSle4428DataAnswers{kDataRows, RaiseSle4428};
const StatusWordMap kSle4442CcidPinAnswers{kCcidPinRows, RaiseSle4442};

std::uint16_t AnswerStatusWord(std::span<const std::uint8_t> answer) {
  if (answer.size() < 2) return 0;
  return static_cast<std::uint16_t>(answer[answer.size() - 2] << 8 | answer[answer.size() - 1]);
}

void RaiseFamilyError(const StatusWordMap& answers, std::int32_t code, std::uint16_t sw) {
  answers.raise(code, sw);
  // A raise function that returns must not let the failure through.
  throw CCodedException(code, u"PCSCCard");
}

std::span<const std::uint8_t> ChunkData(const StatusWordMap& answers,
                                        std::span<const std::uint8_t> answer,
                                        std::uint32_t length) {
  const std::uint16_t sw = AnswerStatusWord(answer);
  CheckStatusWord(answers, sw);
  // A passing word does not prove the data complete: a read of 4 bytes needs an answer of at least
  // 6.
  if (answer.size() < std::size_t{length} + 2) RaiseFamilyError(answers, kUnexpected, sw);
  // The result is a view into the memory behind `answer`, which has to outlive it.
  return answer.first(length);
}

}  // namespace pcsc1c
