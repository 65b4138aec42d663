#include "bindings/native/native_values.h"

#include <cstring>
#include <limits>

#include "common/code_page.h"
#include "components/charset.h"

namespace pcsc1c::native {

namespace {

HostValue FromInteger(long long value) {
  if (value >= std::numeric_limits<std::int32_t>::min() &&
      value <= std::numeric_limits<std::int32_t>::max()) {
    return HostValue(static_cast<std::int32_t>(value));
  }
  return HostValue(static_cast<double>(value));
}

HostValue FromUnsigned(unsigned long long value) {
  if (value > static_cast<unsigned long long>(std::numeric_limits<std::int32_t>::max())) {
    return HostValue(static_cast<double>(value));
  }
  return HostValue(static_cast<std::int32_t>(value));
}

void Clear(tVariant* out) {
  std::memset(out, 0, sizeof *out);
  out->vt = VTYPE_EMPTY;
}

}  // namespace

bool FromVariant(const tVariant& in, HostValue* out) {
  const tVariant::Payload& u = in.u;
  switch (in.vt) {
    case VTYPE_EMPTY: *out = HostValue(); break;
    case VTYPE_I1: *out = FromInteger(u.i8Val); break;
    case VTYPE_I2: *out = FromInteger(u.shortVal); break;
    case VTYPE_I4:
    case VTYPE_ERROR: *out = FromInteger(u.lVal); break;
    case VTYPE_INT: *out = FromInteger(u.intVal); break;
    case VTYPE_I8: *out = FromInteger(u.llVal); break;
    case VTYPE_UI1: *out = FromUnsigned(u.ui8Val); break;
    case VTYPE_UI2: *out = FromUnsigned(u.ushortVal); break;
    case VTYPE_UI4: *out = FromUnsigned(u.ulVal); break;
    case VTYPE_UINT: *out = FromUnsigned(u.uintVal); break;
    case VTYPE_UI8: *out = FromUnsigned(u.ullVal); break;
    case VTYPE_BOOL: *out = HostValue(std::int32_t{u.bVal ? -1 : 0}); break;
    case VTYPE_R4: *out = HostValue(static_cast<double>(u.fltVal)); break;
    case VTYPE_R8: *out = HostValue(u.dblVal); break;
    case VTYPE_PWSTR:
      if (u.wstr.pwstrVal == nullptr) {
        *out = HostValue(std::u16string());
      } else if (u.wstr.wstrLen == 0) {
        // The length is the one to trust; a platform that leaves it 0
        // still ends its text with a NUL.
        *out = HostValue(std::u16string(u.wstr.pwstrVal));
      } else {
        *out = HostValue(std::u16string(u.wstr.pwstrVal, u.wstr.wstrLen));
      }
      break;
    case VTYPE_PSTR:
      *out = u.str.pstrVal == nullptr
                 ? HostValue(std::u16string())
                 : HostValue(DecodeAnsi(reinterpret_cast<const std::uint8_t*>(u.str.pstrVal),
                                        u.str.strLen, ThreadAnsiCodePage()));
      break;
    default: return false;
  }
  return true;
}

WCHAR_T* CopyToPlatform(IMemoryManager* memory, std::u16string_view text) {
  if (memory == nullptr) return nullptr;
  // The platform's lengths are 32-bit.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max() / sizeof(WCHAR_T)) return nullptr;
  void* block = nullptr;
  const auto bytes = static_cast<unsigned long>((text.size() + 1) * sizeof(WCHAR_T));
  if (!memory->AllocMemory(&block, bytes) || block == nullptr) return nullptr;
  auto* out = static_cast<WCHAR_T*>(block);
  if (!text.empty()) std::memcpy(out, text.data(), text.size() * sizeof(WCHAR_T));
  out[text.size()] = u'\0';
  return out;
}

bool ToVariant(const HostValue& in, IMemoryManager* memory, tVariant* out) {
  Clear(out);
  switch (in.kind()) {
    case HostValue::Kind::Empty: return true;
    case HostValue::Kind::Int:
      out->vt = VTYPE_I4;
      out->u.lVal = in.AsInt();
      return true;
    case HostValue::Kind::Double:
      out->vt = VTYPE_R8;
      out->u.dblVal = in.AsDouble();
      return true;
    case HostValue::Kind::Text: {
      const std::u16string& text = in.AsText();
      WCHAR_T* copy = CopyToPlatform(memory, text);
      if (copy == nullptr) return false;
      out->vt = VTYPE_PWSTR;
      out->u.wstr.pwstrVal = copy;
      out->u.wstr.wstrLen = static_cast<std::uint32_t>(text.size());
      return true;
    }
  }
  return false;
}

std::u16string_view TextOf(const WCHAR_T* text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

}  // namespace pcsc1c::native
