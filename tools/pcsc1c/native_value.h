#pragma once
// --native: the host's values as the platform's tVariant and back.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "addin/interfaces.h"
#include "bindings/native/native_api.h"
#include "native_memory.h"

namespace pcsc1c::script {

// An empty tVariant, as tVarInit leaves it.
native::tVariant EmptyVariant();

// How the trace shows a variant: its kind, never its value, which the
// host-neutral line beside it shows with secrets hidden.
std::string KindName(const native::tVariant& variant);
std::string KindNames(const native::tVariant* variants, long count);  // [I4, PWSTR]

// What the module handed back, read and (for a string) freed. None, with a
// fault recorded, for a kind the host does not take or a string that is not
// the module's. `own`: the host string the element held before the call,
// which reads as itself and is not the module's to hand back.
std::optional<HostValue> TakeVariant(native::tVariant& variant, NativeMemory& memory,
                                     const char* what, const native::WCHAR_T* own = nullptr);

// The arguments of one call, text in blocks of the host's own that go when
// the array does.
class VariantArray {
 public:
  VariantArray(std::span<const HostValue> values, NativeMemory& memory);
  ~VariantArray();
  VariantArray(const VariantArray&) = delete;
  VariantArray& operator=(const VariantArray&) = delete;

  native::tVariant* data() { return variants_.empty() ? nullptr : variants_.data(); }
  long size() const { return static_cast<long>(variants_.size()); }

  // Every element as it is after the call, into `values`: those the module
  // replaced are its outputs, the rest read as they went in. False when an
  // element could not be read (a fault is recorded).
  bool ReadBack(std::span<HostValue> values, const char* what);

 private:
  NativeMemory& memory_;
  std::vector<native::tVariant> variants_;
  std::vector<native::WCHAR_T*> own_;  // per element, null unless text
};

}  // namespace pcsc1c::script
