#pragma once
// Tables in these tests write byte strings as hex text.
#include "vcard/bytes.h"

namespace pcsc1c::vcard::testing {

inline Bytes H(const char* hex) { return ParseHex(hex); }

}  // namespace pcsc1c::vcard::testing
