#pragma once
#include <cstdint>
#include <string>

#include "errors/language.h"

namespace pcsc1c {

// Text of library code `code` (0-20); any other code gives "Unknown error N".
std::u16string CatalogueText(std::int32_t code, Language language);

// One row of a two-language message table, as the card families keep them.
struct BilingualText {
  const char16_t* english;
  const char16_t* russian;
  const char16_t* In(Language language) const {
    return language == Language::Russian ? russian : english;
  }
};

}  // namespace pcsc1c
