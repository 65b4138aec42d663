#include "bindings/native/native_locale.h"

#include <array>

namespace pcsc1c::native {

namespace {

constexpr char kFallback[] = "en_US";

struct WindowsName {
  std::string_view abbreviation;  // the language part of "rus_RUS"
  std::string_view posix;
};

// The languages whose error texts or ANSI code pages the library tells
// apart, and the common Western ones, under Windows' abbreviations.
// clang-format off
constexpr std::array kWindowsNames{
    WindowsName{"rus", "ru_RU"}, WindowsName{"ukr", "uk_UA"}, WindowsName{"bel", "be_BY"},
    WindowsName{"kaz", "kk_KZ"}, WindowsName{"bgr", "bg_BG"}, WindowsName{"srb", "sr_RS"},
    WindowsName{"enu", "en_US"}, WindowsName{"eng", "en_GB"}, WindowsName{"deu", "de_DE"},
    WindowsName{"fra", "fr_FR"}, WindowsName{"ita", "it_IT"}, WindowsName{"esp", "es_ES"},
    WindowsName{"plk", "pl_PL"}, WindowsName{"csy", "cs_CZ"}, WindowsName{"hun", "hu_HU"},
    WindowsName{"ell", "el_GR"}, WindowsName{"trk", "tr_TR"}, WindowsName{"lth", "lt_LT"},
    WindowsName{"lvi", "lv_LV"}, WindowsName{"eti", "et_EE"},
};
// clang-format on

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// Locale names are ASCII; anything else makes the name unknown.
bool Ascii(std::u16string_view name, std::string& out) {
  for (const char16_t c : name) {
    if (c == 0 || c > 0x7E) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

bool EndsLanguage(std::string_view name, std::size_t at) {
  return at == name.size() || name[at] == '_' || name[at] == '-' || name[at] == '.' ||
         name[at] == '@';
}

}  // namespace

std::string LocaleOfPlatformName(std::u16string_view name) {
  std::string ascii;
  if (!Ascii(name, ascii)) return kFallback;
  std::string lower;
  for (const char c : ascii) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  if (lower.size() >= 3 && IsLower(lower[0]) && IsLower(lower[1]) && IsLower(lower[2]) &&
      EndsLanguage(lower, 3)) {
    for (const WindowsName& known : kWindowsNames) {
      if (lower.compare(0, 3, known.abbreviation) == 0) return std::string(known.posix);
    }
    return kFallback;
  }
  if (lower.size() >= 2 && IsLower(lower[0]) && IsLower(lower[1]) && EndsLanguage(lower, 2)) {
    // "ru-RU" is the same locale as "ru_RU".
    std::string out = ascii;
    for (char& c : out) {
      if (c == '-') c = '_';
    }
    out[0] = lower[0];
    out[1] = lower[1];
    return out;
  }
  return kFallback;
}

}  // namespace pcsc1c::native
