#include "names.h"

#include <array>

namespace pcsc1c::script {

namespace {

char16_t FoldChar(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  // Latin-1 capitals, except the multiplication sign sitting among them.
  if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0410 && c <= 0x042F) return static_cast<char16_t>(c + 0x20);  // А..Я
  if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 0x50);  // Ѐ..Џ, Ё among them
  return c;
}

struct KeywordSpelling {
  std::u16string_view folded;
  Keyword keyword;
};

constexpr std::array<KeywordSpelling, 6> kKeywords{{
    {u"new", Keyword::New},
    {u"новый", Keyword::New},
    {u"message", Keyword::Message},
    {u"сообщить", Keyword::Message},
    {u"wait", Keyword::Wait},
    {u"ждать", Keyword::Wait},
}};

}  // namespace

std::u16string FoldCase(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = FoldChar(c);
  return folded;
}

std::optional<Keyword> FindKeyword(std::u16string_view name) {
  const std::u16string folded = FoldCase(name);
  for (const KeywordSpelling& k : kKeywords) {
    if (k.folded == folded) return k.keyword;
  }
  return std::nullopt;
}

}  // namespace pcsc1c::script
