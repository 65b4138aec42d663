#pragma once
// The host value as a VARIANT, and the host's argument array as a SAFEARRAY
// of them.
#include <oaidl.h>

#include <functional>
#include <optional>
#include <vector>

#include "addin/interfaces.h"

namespace pcsc1c {

// Empty (and null) give the empty value; the integer kinds and BOOL their
// number; a BSTR its text; R8 and R4 their number as a float. A 64-bit
// integer beyond 32 bits comes in as a float, so that the argument checks
// refuse it instead of reading its low half. References are followed.
// False for any other kind.
bool VariantToHostValue(const VARIANT& in, HostValue* out);
// Writes `in` into a VARIANT that holds nothing the caller still owns:
// VT_EMPTY, VT_I4, VT_BSTR or VT_R8. Raises bad_alloc when the text cannot
// be copied.
void HostValueToVariant(const HostValue& in, VARIANT* out);

// The elements of a one-dimensional SAFEARRAY of VARIANTs, read as copies;
// an element of a kind that has no host value reads as empty. False when
// the array is not of that shape.
bool ReadParams(SAFEARRAY* array, std::vector<std::optional<HostValue>>* out);
// Writes back the elements the call replaced.
HRESULT WriteBackParams(SAFEARRAY* array, const std::vector<HostValue>& values,
                        const std::function<bool(std::size_t)>& replaced);

}  // namespace pcsc1c
