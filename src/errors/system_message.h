#pragma once
#include <string>

#include "errors/hresult.h"

namespace pcsc1c {

// The platform's text for a result code; empty when it has none.
std::u16string SystemMessageText(HRESULT code);

}  // namespace pcsc1c
