#pragma once
// Secure messaging as the card applies it to a command of class 8C: the
// data objects are taken apart, the MAC is checked under the session key and
// counter, the cryptogram is deciphered into the plain command, and the
// answer goes back as cryptogram, status object and MAC.
#include <cstddef>

#include "vcard/acos_session.h"
#include "vcard/apdu.h"

namespace pcsc1c::vcard {

// An answer's cryptogram object, status object and MAC must fit one short
// response, which leaves room for this much plain data.
inline constexpr std::size_t kSecureDataLimit = 240;

// Steps the counter, then throws StatusWordError 69 87 when the MAC object
// is missing and 69 88 when an object is malformed or the MAC does not
// match. The plain command keeps the instruction and parameters and takes
// class 80.
CommandApdu UnwrapCommand(const CommandApdu& wrapped, AcosSession& session);

// Steps the counter and builds 87 (only for data), 99 and 8E. Data beyond
// kSecureDataLimit cannot be carried and answers 67 00 inside 99 instead.
Bytes WrapResponse(const CommandApdu& wrapped, const Response& plain, AcosSession& session);

}  // namespace pcsc1c::vcard
