#pragma once
// The host value as a VARIANT, and the host's argument array as a SAFEARRAY
// of them.
#include <oaidl.h>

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

// The elements of a one-dimensional SAFEARRAY of VARIANTs, read as copies.
// False when the array is not of that shape or holds a kind that has no
// host value; `unreadable` is then the index of the element (or -1).
bool ReadParams(SAFEARRAY* array, std::vector<HostValue>* out, long* unreadable);
// Writes back the elements that differ from what was read.
HRESULT WriteBackParams(SAFEARRAY* array, const std::vector<HostValue>& before,
                        const std::vector<HostValue>& after);

}  // namespace pcsc1c
