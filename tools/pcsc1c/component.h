#pragma once
// One component the script created, reached through its two interfaces.
// Every call goes through here and is traced; deciding what a result means
// for the script is the interpreter's business.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "addin/interfaces.h"
#include "host_objects.h"
#include "module_loader.h"
#include "script_failure.h"
#include "trace.h"

namespace pcsc1c::script {

// A failed call as the module describes it in the thread's error record;
// `fallback` (from the host) when the module left no record.
ScriptFailure ModuleFailure(Module& module, HRESULT code, std::u16string fallback);

class Component {
 public:
  // Creates by ProgID and brings the component up as the real host does:
  // IInitDone, then ILanguageExtender, Init with the connection, GetInfo,
  // RegisterExtensionAs. Throws ScriptFailure; nothing is left alive then.
  static std::unique_ptr<Component> Create(Module& module, Connection& connection,
                                           const Tracer& tracer, const std::u16string& progId);
  // Shutdown, if it did not run yet.
  ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  const std::u16string& progId() const { return progId_; }

  // -1 when the component does not know the name.
  HRESULT FindMethod(const std::u16string& name, std::int32_t* number);
  HRESULT GetNParams(std::int32_t method, std::int32_t* count);
  HRESULT GetParamDefValue(std::int32_t method, std::int32_t param, HostValue* value);
  HRESULT HasRetVal(std::int32_t method, std::int32_t* hasRetVal);
  HRESULT CallAsFunc(std::int32_t method, HostValue* result, ParamArray params);
  HRESULT CallAsProc(std::int32_t method, ParamArray params);
  HRESULT FindProp(const std::u16string& name, std::int32_t* number);
  HRESULT GetPropVal(std::int32_t number, HostValue* value);
  HRESULT SetPropVal(std::int32_t number, const HostValue& value);

  // Done (when Init succeeded), then give back both interface references.
  void Shutdown();

 private:
  Component(const Tracer& tracer, std::u16string progId, IInitDone* init,
            ILanguageExtender* language)
      : tracer_(tracer), progId_(std::move(progId)), init_(init), language_(language) {}

  // The arguments as the trace shows them, secrets by their size only.
  std::string TraceArgs(std::int32_t method, std::span<const HostValue> params) const;

  const Tracer& tracer_;
  std::u16string progId_;
  IInitDone* init_;
  ILanguageExtender* language_;
  // Asked for only when tracing; null when the component does not say.
  ISecretParams* secrets_ = nullptr;
  bool initialized_ = false;  // Init succeeded, so Done is owed
};

}  // namespace pcsc1c::script
