#include "addin/binding_call.h"

#include "addin/args.h"
#include "addin/failure.h"
#include "errors/exceptions.h"

namespace pcsc1c {

HRESULT RefuseHostValue(const Guid& iid, const std::u16string& source) noexcept {
  return GuardedCall(iid, [&]() -> HRESULT { throw CCodedException(0, source); });
}

std::u16string ComponentNameOfProgId(std::u16string_view progId) {
  const std::size_t dot = progId.find(u'.');
  return std::u16string(dot == std::u16string_view::npos ? progId : progId.substr(dot + 1));
}

CallOutcome CallThroughFrame(ILanguageExtender& extender, const Guid& iid,
                             const std::u16string& source, std::int32_t method,
                             std::vector<HostValue> params, bool refused, bool asFunction) {
  CallOutcome out;
  std::int32_t count = 0;
  // An unknown method is no failure of the call: the host hears "no".
  if (extender.GetNParams(method, &count) != kOk) {
    out.hr = kFalse;
    return out;
  }
  out.params = std::move(params);
  if (refused) {
    const HRESULT code = RefuseHostValue(iid, source);
    if (asFunction) {
      out.hr = kFalse;
      out.result.emplace(code);
    } else {
      out.hr = code;
    }
    return out;
  }

  const ScopedWrittenArgs written;
  HostValue result;
  if (asFunction) {
    out.hr = extender.CallAsFunc(method, &result, out.params);
    out.result.emplace(std::move(result));
  } else {
    out.hr = extender.CallAsProc(method, out.params);
  }
  out.written = written.mask();
  return out;
}

}  // namespace pcsc1c
