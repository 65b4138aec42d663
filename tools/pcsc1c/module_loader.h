#pragma once
// The module as the host sees it: a shared object and its exported entries.
// Every call into an entry goes through here so that --trace shows it.
#include <optional>
#include <string>

#include "host/entry.h"
#include "trace.h"

namespace pcsc1c::script {

// libpcsc1c.so in the directory of the running executable.
std::string DefaultModulePath();

class Module {
 public:
  // dlopen and look up every entry; throws ScriptFailure when either fails.
  Module(const std::string& path, const Tracer& tracer);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  HRESULT CreateObject(const std::u16string& progId, const Guid& iid, void** out);
  // The calling thread's error record, taken from the module; none when the
  // module has nothing to say.
  std::optional<HostErrorRecord> TakeErrorInfo();
  HRESULT CanUnloadNow();

  // dlclose now rather than at destruction, so it happens in trace order.
  void Unload();

 private:
  void* Symbol(const char* name);

  const Tracer& tracer_;
  std::string path_;
  void* handle_ = nullptr;
  DllGetClassObjectFn getClassObject_ = nullptr;
  DllCanUnloadNowFn canUnloadNow_ = nullptr;
  CreateObjectFn createObject_ = nullptr;
  GetErrorInfoFn getErrorInfo_ = nullptr;
};

// How the trace names an interface identifier.
std::string IidName(const Guid& iid);

}  // namespace pcsc1c::script
