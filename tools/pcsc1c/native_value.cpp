/*
 * Converts the arguments of a call on a native component into tVariants and turns what the module
 * leaves in them back into host values. VariantArray builds the variants and keeps its own list of
 * the text blocks it allocated; after the call ReadBack hands each element and its block to
 * TakeVariant, which can thereby tell the host's text from a string the module put there. ReadBack
 * has to run while the array lives, since the destructor releases the host's blocks.
 */
#include "native_value.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace pcsc1c::script {

namespace {

using native::tVariant;

// Whole numbers the host's integer holds stay integers; the rest become
// doubles, as the script's numbers are.
template <class T>
HostValue Integer(T value) {
  // The split by signedness keeps a negative value out of the unsigned comparison, where -1 would
  // turn into a huge number. An unsigned 2147483647 stays an integer, while 3000000000 falls
  // through to the double below.
  if constexpr (std::is_signed_v<T>) {
    if (value >= std::numeric_limits<std::int32_t>::min() &&
        value <= std::numeric_limits<std::int32_t>::max()) {
      return HostValue(static_cast<std::int32_t>(value));
    }
  } else if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return HostValue(static_cast<std::int32_t>(value));
  }
  // A double holds 53 significant bits, so a 64-bit value beyond that is rounded: 9007199254740993
  // reads as 9007199254740992.
  return HostValue(static_cast<double>(value));
}

// Indexed by vt, so the order must follow the numbers of the VTYPE_ constants; an entry out of
// place would mislabel the trace.
constexpr const char* kKindNames[] = {
    "EMPTY",     "NULL",  "I2",   "I4",      "R4",    "R8",   "DATE", "TM",  "PSTR",
    "INTERFACE", "ERROR", "BOOL", "VARIANT", "I1",    "UI1",  "UI2",  "UI4", "I8",
    "UI8",       "INT",   "UINT", "HRESULT", "PWSTR", "BLOB", "CLSID"};

}  // namespace

std::string KindName(const tVariant& variant) {
  if (variant.vt < std::size(kKindNames)) return kKindNames[variant.vt];
  return "vt " + std::to_string(variant.vt);
}

std::string KindNames(const tVariant* variants, long count) {
  std::string names = "[";
  for (long i = 0; i < count; ++i) {
    if (i != 0) names += ", ";
    names += KindName(variants[i]);
  }
  return names + "]";
}

tVariant EmptyVariant() {
  tVariant variant;
  std::memset(&variant, 0, sizeof variant);
  variant.vt = native::VTYPE_EMPTY;
  return variant;
}

std::optional<HostValue> TakeVariant(tVariant& variant, NativeMemory& memory, const char* what,
                                     const native::WCHAR_T* own) {
  std::optional<HostValue> value(std::in_place);
  switch (variant.vt) {
    case native::VTYPE_EMPTY: break;
    case native::VTYPE_I1: *value = Integer(variant.u.i8Val); break;
    case native::VTYPE_I2: *value = Integer(variant.u.shortVal); break;
    case native::VTYPE_I4: *value = Integer(variant.u.lVal); break;
    case native::VTYPE_ERROR: *value = Integer(variant.u.errCode); break;
    case native::VTYPE_INT: *value = Integer(variant.u.intVal); break;
    case native::VTYPE_I8: *value = Integer(variant.u.llVal); break;
    case native::VTYPE_HRESULT: *value = Integer(variant.u.hRes); break;
    case native::VTYPE_UI1: *value = Integer(variant.u.ui8Val); break;
    case native::VTYPE_UI2: *value = Integer(variant.u.ushortVal); break;
    case native::VTYPE_UI4: *value = Integer(variant.u.ulVal); break;
    case native::VTYPE_UINT: *value = Integer(variant.u.uintVal); break;
    case native::VTYPE_UI8: *value = Integer(variant.u.ullVal); break;
    case native::VTYPE_R4: *value = HostValue(static_cast<double>(variant.u.fltVal)); break;
    case native::VTYPE_R8: *value = HostValue(variant.u.dblVal); break;
    // An automation boolean, whose truth is -1, as the components' flags.
    case native::VTYPE_BOOL: *value = HostValue(std::int32_t{variant.u.bVal ? -1 : 0}); break;
    case native::VTYPE_PWSTR: {
      const native::WCHAR_T* text = variant.u.wstr.pwstrVal;
      // The test is by address, not content: text the module edited inside the host's block is
      // read here with the length the variant has now, and the block stays for VariantArray to
      // free.
      if (own != nullptr && text == own) {
        *value = HostValue(std::u16string(text, variant.u.wstr.wstrLen));
        break;
      }
      auto taken = memory.TakeString(text, variant.u.wstr.wstrLen, what);
      // The block is gone: nothing may read it through the variant again.
      variant = EmptyVariant();
      if (!taken) return std::nullopt;
      *value = HostValue(std::move(*taken));
      break;
    }
    default:
      memory.faults().Record(std::string(what) + ": a value of kind " + std::to_string(variant.vt) +
                             ", which the host does not take");
      return std::nullopt;
  }
  return value;
}

// Variants start empty and own_ starts null, so an empty value needs no work and the destructor
// can tell which elements hold text.
VariantArray::VariantArray(std::span<const HostValue> values, NativeMemory& memory)
    : memory_(memory), variants_(values.size(), EmptyVariant()), own_(values.size(), nullptr) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    tVariant& v = variants_[i];
    switch (values[i].kind()) {
      case HostValue::Kind::Empty: break;
      case HostValue::Kind::Int:
        v.vt = native::VTYPE_I4;
        v.u.lVal = values[i].AsInt();
        break;
      case HostValue::Kind::Double:
        v.vt = native::VTYPE_R8;
        v.u.dblVal = values[i].AsDouble();
        break;
      case HostValue::Kind::Text:
        own_[i] = memory_.HostString(values[i].AsText());
        v.vt = native::VTYPE_PWSTR;
        v.u.wstr.pwstrVal = own_[i];
        v.u.wstr.wstrLen = static_cast<std::uint32_t>(values[i].AsText().size());
        break;
    }
  }
}

// Frees through own_ and not through the variants, whose pointers the module may have replaced
// during the call.
VariantArray::~VariantArray() {
  for (native::WCHAR_T* text : own_) {
    if (text != nullptr) memory_.FreeHostString(text);
  }
}

// Carries on after a failed element, so the module's strings further along are still taken; the
// failed one keeps its earlier host value. A second call would find the taken strings already
// emptied.
bool VariantArray::ReadBack(std::span<HostValue> values, const char* what) {
  bool whole = true;
  for (std::size_t i = 0; i < values.size() && i < variants_.size(); ++i) {
    auto value = TakeVariant(variants_[i], memory_, what, own_[i]);
    if (value) {
      values[i] = std::move(*value);
    } else {
      whole = false;
    }
  }
  return whole;
}

}  // namespace pcsc1c::script
