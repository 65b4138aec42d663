#pragma once
#include <string>

#include "errors/hresult.h"
#include "errors/language.h"

namespace pcsc1c {

// The platform's text for a result code, clipped to 255 characters. A code
// it has no text for reads "Unknown error N" as an unknown catalogue code does.
std::u16string SystemMessageText(HRESULT code, Language language);
// The same in the calling thread's language.
std::u16string SystemMessageText(HRESULT code);

}  // namespace pcsc1c
