#include "common/code_page.h"

#include <string>

namespace pcsc1c {

namespace {

struct CodePageRow {
  // "language", "language_TERRITORY" or "language@modifier".
  const char* locale;
  std::uint32_t codePage;
};

// As the Windows national language support assigns them. A language that
// is written in two scripts has one row per script: glibc names the other
// script with a modifier or, for Serbian in Montenegro, with the territory.
constexpr CodePageRow kCodePages[] = {
    // Central European
    {"cs", 1250},
    {"hu", 1250},
    {"pl", 1250},
    {"ro", 1250},
    {"sk", 1250},
    {"sl", 1250},
    {"hr", 1250},
    {"sq", 1250},
    {"bs", 1250},
    {"tk", 1250},
    {"sr@latin", 1250},
    {"sr_ME", 1250},
    // Cyrillic
    {"ru", 1251},
    {"uk", 1251},
    {"be", 1251},
    {"bg", 1251},
    {"mk", 1251},
    {"sr", 1251},
    {"kk", 1251},
    {"ky", 1251},
    {"tt", 1251},
    {"mn", 1251},
    {"ba", 1251},
    {"sah", 1251},
    {"tg", 1251},
    {"uz@cyrillic", 1251},
    {"az@cyrillic", 1251},
    // Greek
    {"el", 1253},
    // Turkish
    {"tr", 1254},
    {"az", 1254},
    {"uz", 1254},
    // Hebrew
    {"he", 1255},
    {"iw", 1255},
    // Arabic
    {"ar", 1256},
    {"fa", 1256},
    {"ur", 1256},
    {"ug", 1256},
    // Baltic
    {"et", 1257},
    {"lv", 1257},
    {"lt", 1257},
    // Vietnamese
    {"vi", 1258},
};

const CodePageRow* Find(std::string_view key) {
  for (const auto& row : kCodePages) {
    if (key == row.locale) return &row;
  }
  return nullptr;
}

}  // namespace

std::uint32_t AnsiCodePageOfLocale(std::string_view name) {
  const std::size_t languageEnd = name.find_first_of("_.@");
  const std::string_view language = name.substr(0, languageEnd);
  if (language.empty()) return kWesternCodePage;

  std::string_view territory;
  if (languageEnd != std::string_view::npos && name[languageEnd] == '_') {
    const std::size_t start = languageEnd + 1;
    territory = name.substr(start, name.find_first_of(".@", start) - start);
  }
  std::string_view modifier;
  if (const std::size_t at = name.find('@'); at != std::string_view::npos) {
    modifier = name.substr(at + 1);
  }

  // The most specific name first: the script modifier, then the territory.
  const std::string base(language);
  const CodePageRow* row = nullptr;
  if (!modifier.empty()) row = Find(base + "@" + std::string(modifier));
  if (row == nullptr && !territory.empty()) row = Find(base + "_" + std::string(territory));
  if (row == nullptr) row = Find(base);
  return row == nullptr ? kWesternCodePage : row->codePage;
}

}  // namespace pcsc1c
