#pragma once
// Name rules of the script language: keywords and variable names ignore
// case in both alphabets, as 1C does.
#include <optional>
#include <string>
#include <string_view>

namespace pcsc1c::script {

enum class Keyword { New, Message, Wait };

// Lower-cases Latin, Latin-1 and Cyrillic letters; anything else is kept.
// Enough for the names scripts use, without pulling in a locale.
std::u16string FoldCase(std::u16string_view name);

// Either spelling of a keyword, in any case.
std::optional<Keyword> FindKeyword(std::u16string_view name);

}  // namespace pcsc1c::script
