#pragma once
// What a host receives from one method call, decided once for every
// binding: the binding turns its host's arguments into host values, the
// frame runs the call, and the binding writes back exactly what the outcome
// names (the elements the method replaced, and the result when there is
// one) in its host's own form.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "addin/interfaces.h"

namespace pcsc1c {

struct CallOutcome {
  // As the frame answers CallAsFunc: kOk, kFalse for a failed method (the
  // result is then its error code) or an unknown one (no result). A
  // procedure call that failed answers the failure code itself.
  HRESULT hr = kOk;
  std::optional<HostValue> result;  // absent: the host's result stays as it was
  std::vector<HostValue> params;    // every element, after the call
  std::uint64_t written = 0;        // bit i: the method wrote element i

  // Element `i` is to go back to the host. Past the 64th, every element
  // goes back once any was written.
  bool Replaced(std::size_t i) const { return i < 64 ? ((written >> i) & 1u) != 0 : written != 0; }
};

// Runs method `method` on `extender` with `params`, as a function or, with
// `asFunction` false, as a procedure whose result is dropped. `refused` says
// the binding had no host value for one of its host's elements (a date, an
// interface): the call is then refused as the component refuses a value of
// the wrong kind, with coded error 0 from `source`, published with `iid`.
// Host error information is published on every failure.
CallOutcome CallThroughFrame(ILanguageExtender& extender, const Guid& iid,
                             const std::u16string& source, std::int32_t method,
                             std::vector<HostValue> params, bool refused, bool asFunction);

// Publishes the refusal of a value the binding could not read (coded error
// 0 from `source`) and returns its code.
HRESULT RefuseHostValue(const Guid& iid, const std::u16string& source) noexcept;

// The component's name, the source of its argument errors: the ProgID
// without "AddIn.".
std::u16string ComponentNameOfProgId(std::u16string_view progId);

}  // namespace pcsc1c
