#pragma once
// The locale the platform gives an object with SetLocale, in the form the
// library's locale-following code reads.
#include <string>
#include <string_view>

namespace pcsc1c::native {

// "ru_RU", "ru_RU.UTF-8" and "ru" are POSIX names and stay as they are;
// Windows' three-letter names ("rus_RUS", "eng_USA", "ukr_UKR", …) become
// their POSIX twins. Anything else is English ("en_US", code page 1252).
std::string LocaleOfPlatformName(std::u16string_view name);

}  // namespace pcsc1c::native
