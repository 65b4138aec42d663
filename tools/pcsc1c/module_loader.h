#pragma once
// The module as the host sees it. On Linux a shared object and its exported
// entries; on Windows a COM in-process server found by ProgID, whose objects
// are seen through the same host-neutral interfaces. Every call into the
// module goes through here so that --trace shows it.
#include <memory>
#include <optional>
#include <string>

#include "addin/interfaces.h"
#include "trace.h"

namespace pcsc1c::script {

// Linux: libpcsc1c.so in the directory of the running executable. Windows:
// empty, the registered server of each ProgID.
std::string DefaultModulePath();

class Connection;
class Console;

// What --native needs of the host: the module's objects raise their
// events through the host's connection, and faults of the module's are
// reported on the console.
struct NativeHost {
  Connection& events;
  Console& console;
};

class Module {
 public:
  // Loads the module and looks up every entry; throws ScriptFailure when
  // either fails. On Windows `path` may name the DLL to register first.
  Module(const std::string& path, const Tracer& tracer);
  // --native: the same module through the 1C Native API's five exports
  // (Linux only).
  Module(const std::string& path, const Tracer& tracer, NativeHost native);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The object answers the host-neutral IInitDone and, through its
  // QueryInterface, ILanguageExtender.
  HRESULT CreateObject(const std::u16string& progId, const Guid& iid, void** out);
  // The calling thread's error record, taken from the module; none when the
  // module has nothing to say.
  std::optional<HostErrorRecord> TakeErrorInfo();
  HRESULT CanUnloadNow();

  // Let the module go now rather than at destruction, so it happens in trace
  // order.
  void Unload();
  // Driven through the Native API (--native).
  bool native() const { return native_; }
  // --native: whether GetClassNames named the ProgID's class, which is how
  // the platform attaches, without creating anything.
  bool NamesClass(const std::u16string& progId) const;
  // False when under --native the module broke the API's rules (each fault
  // is reported as found); known once the module is unloaded.
  bool Clean() const { return clean_; }

  struct Platform;  // the platform's own state

 private:
  const Tracer& tracer_;
  std::string path_;
  std::unique_ptr<Platform> platform_;
  bool native_ = false;
  bool clean_ = true;
};

// The module's reference of one component, or its component list for an
// empty ProgID, as Markdown; none for a ProgID the module does not serve.
// Throws ScriptFailure when the module cannot be loaded or cannot describe.
std::optional<std::string> DescribeComponent(const std::string& path, const std::u16string& progId,
                                             const Tracer& tracer);

// How the trace names an interface identifier.
std::string IidName(const Guid& iid);

}  // namespace pcsc1c::script
