#include "bindings/com/com_value_win.h"

#include <oleauto.h>

#include <limits>
#include <new>

namespace pcsc1c {

namespace {

bool FromInt64(long long value, HostValue* out) {
  if (value >= std::numeric_limits<std::int32_t>::min() &&
      value <= std::numeric_limits<std::int32_t>::max()) {
    *out = HostValue(static_cast<std::int32_t>(value));
  } else {
    *out = HostValue(static_cast<double>(value));
  }
  return true;
}

}  // namespace

bool VariantToHostValue(const VARIANT& in, HostValue* out) {
  const bool byRef = (V_VT(&in) & VT_BYREF) != 0;
  const VARTYPE kind = static_cast<VARTYPE>(V_VT(&in) & ~VT_BYREF);
  if (byRef && V_BYREF(&in) == nullptr) return false;
  switch (kind) {
    case VT_EMPTY:
    case VT_NULL: *out = HostValue(); return true;
    case VT_I1: return FromInt64(byRef ? *V_I1REF(&in) : V_I1(&in), out);
    case VT_I2: return FromInt64(byRef ? *V_I2REF(&in) : V_I2(&in), out);
    case VT_I4: return FromInt64(byRef ? *V_I4REF(&in) : V_I4(&in), out);
    case VT_INT: return FromInt64(byRef ? *V_INTREF(&in) : V_INT(&in), out);
    case VT_I8: return FromInt64(byRef ? *V_I8REF(&in) : V_I8(&in), out);
    case VT_UI1: return FromInt64(byRef ? *V_UI1REF(&in) : V_UI1(&in), out);
    case VT_UI2: return FromInt64(byRef ? *V_UI2REF(&in) : V_UI2(&in), out);
    case VT_UI4: return FromInt64(byRef ? *V_UI4REF(&in) : V_UI4(&in), out);
    case VT_UINT: return FromInt64(byRef ? *V_UINTREF(&in) : V_UINT(&in), out);
    case VT_UI8: {
      const unsigned long long value = byRef ? *V_UI8REF(&in) : V_UI8(&in);
      if (value > static_cast<unsigned long long>(std::numeric_limits<std::int32_t>::max())) {
        *out = HostValue(static_cast<double>(value));
        return true;
      }
      return FromInt64(static_cast<long long>(value), out);
    }
    // VARIANT_TRUE is -1, the library's own truth value.
    case VT_BOOL: return FromInt64(byRef ? *V_BOOLREF(&in) : V_BOOL(&in), out);
    case VT_R8: *out = HostValue(byRef ? *V_R8REF(&in) : V_R8(&in)); return true;
    case VT_R4:
      *out = HostValue(static_cast<double>(byRef ? *V_R4REF(&in) : V_R4(&in)));
      return true;
    case VT_BSTR: {
      const BSTR text = byRef ? *V_BSTRREF(&in) : V_BSTR(&in);
      // A null BSTR is the empty text.
      *out = text == nullptr ? HostValue(std::u16string())
                             : HostValue(std::u16string(reinterpret_cast<const char16_t*>(text),
                                                        SysStringLen(text)));
      return true;
    }
    default: return false;
  }
}

void HostValueToVariant(const HostValue& in, VARIANT* out) {
  VariantInit(out);
  switch (in.kind()) {
    case HostValue::Kind::Empty: break;
    case HostValue::Kind::Int:
      V_VT(out) = VT_I4;
      V_I4(out) = in.AsInt();
      break;
    case HostValue::Kind::Double:
      V_VT(out) = VT_R8;
      V_R8(out) = in.AsDouble();
      break;
    case HostValue::Kind::Text: {
      const std::u16string& text = in.AsText();
      BSTR copy = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                    static_cast<UINT>(text.size()));
      if (copy == nullptr) throw std::bad_alloc();
      V_VT(out) = VT_BSTR;
      V_BSTR(out) = copy;
      break;
    }
  }
}

namespace {

bool Bounds(SAFEARRAY* array, long* lower, long* upper) {
  if (SafeArrayGetDim(array) != 1) return false;
  VARTYPE kind = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(array, &kind)) || kind != VT_VARIANT) return false;
  return SUCCEEDED(SafeArrayGetLBound(array, 1, lower)) &&
         SUCCEEDED(SafeArrayGetUBound(array, 1, upper));
}

}  // namespace

bool ReadParams(SAFEARRAY* array, std::vector<std::optional<HostValue>>* out) {
  out->clear();
  if (array == nullptr) return true;
  long lower = 0;
  long upper = -1;
  if (!Bounds(array, &lower, &upper)) return false;
  for (long i = lower; i <= upper; ++i) {
    VARIANT element;
    VariantInit(&element);
    HostValue value;
    const bool ok =
        SUCCEEDED(SafeArrayGetElement(array, &i, &element)) && VariantToHostValue(element, &value);
    VariantClear(&element);
    out->push_back(ok ? std::optional<HostValue>(std::move(value)) : std::nullopt);
  }
  return true;
}

HRESULT WriteBackParams(SAFEARRAY* array, const std::vector<HostValue>& values,
                        const std::function<bool(std::size_t)>& replaced) {
  if (array == nullptr) return S_OK;
  long lower = 0;
  long upper = -1;
  if (!Bounds(array, &lower, &upper)) return E_INVALIDARG;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!replaced(i)) continue;
    VARIANT element;
    HostValueToVariant(values[i], &element);
    long index = lower + static_cast<long>(i);
    // The array copies the value in and frees what the element held.
    const HRESULT hr = SafeArrayPutElement(array, &index, &element);
    VariantClear(&element);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace pcsc1c
