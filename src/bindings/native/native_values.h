#pragma once
// The platform's values and the frame's host values.
#include <cstdint>
#include <string_view>

#include "addin/value.h"
#include "bindings/native/native_api.h"

namespace pcsc1c::native {

// A platform value as a host value: empty, the integer kinds and BOOL (true
// is the library's -1) as integers, R4/R8 as floats, PWSTR as text, PSTR as
// text in the calling thread's ANSI code page. An integer beyond 32 bits comes in as a float, so
// the argument checks refuse it instead of reading its low half. False for
// any other kind (a date, an interface, a blob, null, a reference).
bool FromVariant(const tVariant& in, HostValue* out);

// Writes `in` over `out` (whatever `out` held stays the platform's): text
// goes into a block of the platform's memory manager. False when the
// manager is missing or has no memory for the text; `out` is then empty.
bool ToVariant(const HostValue& in, IMemoryManager* memory, tVariant* out);

// A NUL-terminated copy of `text` in the platform's memory; null when the
// manager is missing or refuses.
WCHAR_T* CopyToPlatform(IMemoryManager* memory, std::u16string_view text);

// The platform's NUL-terminated text; a null pointer reads as empty.
std::u16string_view TextOf(const WCHAR_T* text);

}  // namespace pcsc1c::native
