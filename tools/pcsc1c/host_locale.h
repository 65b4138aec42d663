#pragma once
// What the host takes from its locale, as the 1C host takes it from the
// thread's: the language of its own messages and the separator numbers
// print with. Reading a script never depends on either.
#include <string>
#include <string_view>

namespace pcsc1c::script {

bool HostSpeaksRussian();

// The locale's decimal separator: "," under a Russian locale, "." under an
// English one or the C locale.
std::string DecimalPoint();

// The text in the host's language.
std::string Said(std::string_view english, std::string_view russian);
std::u16string Said(std::u16string_view english, std::u16string_view russian);

// "not supported by pcsc1c: WHAT", in the host's language.
std::string NotSupported(std::string_view what);

}  // namespace pcsc1c::script
