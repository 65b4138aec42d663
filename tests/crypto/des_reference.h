// A literal, bit-by-bit DES written straight from the FIPS 46-3 description,
// used as an oracle for the table-driven implementation on inputs no
// published vector covers.  Deliberately slow and obvious.
#pragma once

#include <cstdint>

namespace pcsc1c::crypto::testing {

// Key and block as 64-bit numbers, bit 1 of the standard being the most
// significant bit.
std::uint64_t ReferenceDes(std::uint64_t key, std::uint64_t block, bool encrypt);

}  // namespace pcsc1c::crypto::testing
