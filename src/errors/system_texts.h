#pragma once
// The two-language texts of the result codes the library raises or passes
// on, for platforms whose own message table does not have them.
#include <cstdint>

#include "errors/catalogue.h"

namespace pcsc1c {

// The texts of a result code: a Windows system error wrapped as 0x8007xxxx,
// a generic COM result or a PC/SC result. Null for any other code.
const BilingualText* FindSystemText(std::uint32_t resultCode);

}  // namespace pcsc1c
