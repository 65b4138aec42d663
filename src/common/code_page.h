#pragma once
// The 8-bit character set of a thread follows the ANSI code page that
// Windows gives its locale's language, so a script sees the same bytes for
// its text on every platform.
#include <cstdint>
#include <string_view>

namespace pcsc1c {

// The code page of C, POSIX and every language Windows gives no other.
inline constexpr std::uint32_t kWesternCodePage = 1252;

// The ANSI code page for a locale name of the form
// language[_territory][.codeset][@modifier], such as "uk_UA.UTF-8" (1251) or
// "sr_RS@latin" (1250). The codeset plays no part: Windows decides by language.
std::uint32_t AnsiCodePageOfLocale(std::string_view localeName);

// The ANSI code page of the calling thread's character-type locale.
std::uint32_t ThreadAnsiCodePage();

}  // namespace pcsc1c
