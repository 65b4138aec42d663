#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "errors/language.h"

namespace pcsc1c {

// The library codes of the catalogue, named after their English texts.
enum class CodedError : std::int32_t {
  InvalidParameter = 0,
  BufferTooSmall = 1,
  InternalState = 2,
  InvalidData = 3,
  CardNotConnected = 4,
  NotInTransaction = 5,
  ReaderNameNotSet = 6,
  ReaderTypeNotSupported = 7,
  AdditionalDllMissing = 8,
  OperationNotSupported = 9,
  UnexpectedResponse = 10,
  AccessCodeIncorrect = 11,
  AccessCodeBlocked = 12,
  AccessCodeTooLong = 13,
  AccessDenied = 14,
  FileDoesNotExist = 15,
  RecordDoesNotExist = 16,
  ConditionsNotSatisfied = 17,
  UnsupportedTokenType = 18,
  ObjectAlreadyExists = 19,
  WrongFileType = 20,
};
inline constexpr std::int32_t kCatalogueSize = 21;

// Text of library code `code` (0-20); any other code gives "Unknown error N".
std::u16string CatalogueText(std::int32_t code, Language language);
// "Unknown error N" / "Неизвестная ошибка N", N in signed decimal, for a
// code that no table has a text for.
std::u16string UnknownErrorText(std::int32_t code, Language language);

// One row of a two-language message table, as the card families keep them.
struct BilingualText;

// A message table keyed by a result or vendor code.
struct CodedText;
const BilingualText* FindCodedText(std::span<const CodedText> rows, std::uint32_t code);

struct BilingualText {
  const char16_t* english;
  const char16_t* russian;
  const char16_t* In(Language language) const {
    return language == Language::Russian ? russian : english;
  }
};

struct CodedText {
  std::uint32_t code;
  BilingualText text;
};

}  // namespace pcsc1c
