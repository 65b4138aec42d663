/*
 * Converts texts, single values and argument arrays between the host's types and COM's by copying,
 * so a result shares no memory with its source and each side frees its own. The array functions go
 * element by element through ToVariant and FromVariant, using a temporary VARIANT that is cleared
 * after each copy.
 */
#include "com_values_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <string>

namespace pcsc1c::script::com {

BSTR ToBstr(const std::u16string& text) {
  // The length is passed explicitly, so zero characters inside the text survive. The cast works
  // because OLECHAR and char16_t are both 16 bits on Windows.
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                           static_cast<UINT>(text.size()));
}

std::u16string FromBstr(BSTR text) {
  // By COM convention a null BSTR means an empty string.
  if (text == nullptr) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

void ToVariant(const HostValue& value, VARIANT* out) {
  VariantInit(out);
  switch (value.kind()) {
    case HostValue::Kind::Empty: break;
    case HostValue::Kind::Int:
      out->vt = VT_I4;
      out->lVal = value.AsInt();
      break;
    case HostValue::Kind::Text:
      out->bstrVal = ToBstr(value.AsText());
      // The type is set only once the string exists; if the allocation failed, the variant stays
      // VT_EMPTY.
      if (out->bstrVal != nullptr) out->vt = VT_BSTR;
      break;
    case HostValue::Kind::Double:
      out->vt = VT_R8;
      out->dblVal = value.AsDouble();
      break;
  }
}

HostValue FromVariant(const VARIANT& value) {
  switch (value.vt) {
    case VT_EMPTY: return HostValue();
    case VT_I4: return HostValue(static_cast<std::int32_t>(value.lVal));
    case VT_INT: return HostValue(static_cast<std::int32_t>(value.intVal));
    case VT_I2: return HostValue(static_cast<std::int32_t>(value.iVal));
    case VT_I1: return HostValue(static_cast<std::int32_t>(value.cVal));
    case VT_UI1: return HostValue(static_cast<std::int32_t>(value.bVal));
    case VT_UI2: return HostValue(static_cast<std::int32_t>(value.uiVal));
    // Values above 2147483647 wrap to negative: 4294967295 comes out as -1. VT_UINT below does the
    // same.
    case VT_UI4: return HostValue(static_cast<std::int32_t>(value.ulVal));
    case VT_UINT: return HostValue(static_cast<std::int32_t>(value.uintVal));
    case VT_BSTR: return HostValue(FromBstr(value.bstrVal));
    case VT_R8: return HostValue(value.dblVal);
    default: break;
  }
  // VT_BOOL, for example, gives "<VARIANT type 11>". By-reference variants end here too, since the
  // flag is part of vt: VT_BYREF with VT_I4 is 16384 + 3, so 16387.
  const std::string name = "<VARIANT type " + std::to_string(value.vt) + ">";
  return HostValue(std::u16string(name.begin(), name.end()));
}

SAFEARRAY* ToSafeArray(std::span<const HostValue> values) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(values.size()));
  if (array == nullptr) return nullptr;
  for (std::size_t i = 0; i < values.size(); ++i) {
    VARIANT element;
    ToVariant(values[i], &element);
    LONG index = static_cast<LONG>(i);
    // SafeArrayPutElement copies the variant.
    const ::HRESULT hr = SafeArrayPutElement(array, &index, &element);
    VariantClear(&element);
    if (FAILED(hr)) {
      // Destroying the array also clears the elements already stored, so a partial array is never
      // returned.
      SafeArrayDestroy(array);
      return nullptr;
    }
  }
  return array;
}

bool FromSafeArray(SAFEARRAY* array, std::span<HostValue> values) {
  VARTYPE type = VT_EMPTY;
  if (array == nullptr || SafeArrayGetDim(array) != 1 ||
      FAILED(SafeArrayGetVartype(array, &type)) || type != VT_VARIANT) {
    return false;
  }
  LONG lower = 0;
  // These starting bounds describe an empty array, so nothing is read if the bounds can't be
  // obtained.
  LONG upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Counted from the array's own lower bound: with bounds 1 to 2 and three values, indexes 1 and
    // 2 fill the first two and the third keeps its value.
    LONG index = lower + static_cast<LONG>(i);
    if (index > upper) break;
    VARIANT element;
    VariantInit(&element);
    // Values before this one have already been overwritten when this returns false.
    if (FAILED(SafeArrayGetElement(array, &index, &element))) return false;
    values[i] = FromVariant(element);
    VariantClear(&element);
  }
  return true;
}

}  // namespace pcsc1c::script::com
