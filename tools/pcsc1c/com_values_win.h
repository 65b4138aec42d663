#pragma once
// The host's values as COM carries them: texts as BSTR, values as VARIANT,
// an argument array as a one-dimensional SAFEARRAY of VARIANT from index 0.
#include <oaidl.h>
#include <windows.h>

#include <span>
#include <string>

#include "addin/interfaces.h"

namespace pcsc1c::script::com {

// Null on out of memory, like SysAllocStringLen.
BSTR ToBstr(const std::u16string& text);
std::u16string FromBstr(BSTR text);

// `out` is initialised here; the caller clears it.
void ToVariant(const HostValue& value, VARIANT* out);
// The kinds a host reads: empty, the integer kinds, BSTR and R8. Anything
// else comes out as a text naming its type, so that a wrong kind shows in
// the script's output instead of passing for a right one.
HostValue FromVariant(const VARIANT& value);

// A new array holding copies of `values`; null on out of memory.
SAFEARRAY* ToSafeArray(std::span<const HostValue> values);
// Writes the array's elements back over `values` (as many as both have);
// false when the array is not a one-dimensional VARIANT array.
bool FromSafeArray(SAFEARRAY* array, std::span<HostValue> values);

}  // namespace pcsc1c::script::com
