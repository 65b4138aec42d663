#pragma once
// What a host receives from one method call, decided once for every
// binding: the binding turns its host's arguments into host values, the
// frame runs the call, and the binding writes back exactly what the outcome
// names (the elements the method replaced, and the result when there is
// one) in its host's own form.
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
  std::vector<bool> replaced;       // per element: the method wrote it
};

// Runs method `method` on `extender`, as a function or, with `asFunction`
// false, as a procedure whose result is dropped. `decoded[i]` is empty where
// the binding had no host value for its host's element i (a date, an
// interface): the call is then refused as the component refuses a value of
// the wrong kind, with coded error 0 from `source`, published with `iid`.
// Host error information is published on every failure.
CallOutcome CallThroughFrame(ILanguageExtender& extender, const Guid& iid,
                             const std::u16string& source, std::int32_t method,
                             std::vector<std::optional<HostValue>> decoded, bool asFunction);

// Publishes the refusal of a value the binding could not read (coded error
// 0 from `source`) and returns its code.
HRESULT RefuseHostValue(const Guid& iid, const std::u16string& source) noexcept;

// The component's name, the source of its argument errors: the ProgID
// without "AddIn.".
std::u16string ComponentNameOfProgId(std::u16string_view progId);

}  // namespace pcsc1c
