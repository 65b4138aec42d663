#pragma once
// UTF-8 <-> UTF-16 conversion for the host boundary: host text is UTF-16,
// the platform (messages, files, terminals) speaks UTF-8.
#include <string>
#include <string_view>

namespace pcsc1c {

// Ill-formed input never fails: each bad sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace pcsc1c
