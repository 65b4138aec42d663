/*
 * Loads a module the way the platform would and keeps what its objects share: the exports, the
 * memory manager, the fault list and the locale names. The constructor makes the opening calls,
 * and CreateObject then wraps each object of the module in a NativeObject that owns it. After a
 * call the objects use Check to turn recorded faults into an exception. Finish comes last, once
 * the objects are released, because blocks still live then count as leaks.
 */
#include "native_module.h"

#include <clocale>

#include "common/utf.h"
#include "native_connection.h"
#include "native_object.h"
#include "script_failure.h"
#include "value_print.h"

namespace pcsc1c::script {

namespace {

// CLASS_E_CLASSNOTAVAILABLE: what the default path answers for a class the
// module does not know.
constexpr HRESULT kClassNotAvailable = ToHResult(0x80040111);

// "AddIn.Class" and "AddIn.Class.1" name the class "Class".
std::u16string ClassName(const std::u16string& progId) {
  // The prefix goes first and its match is case-sensitive. Only an all-digit tail is a version:
  // "AddIn.Reader.12" gives "Reader", while "Reader.V2" and "Reader." stay as they are.
  std::u16string name = progId;
  if (name.starts_with(u"AddIn.")) name.erase(0, 6);
  const std::size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos && dot + 1 < name.size() &&
      name.find_first_not_of(u"0123456789", dot + 1) == std::u16string::npos) {
    name.erase(dot);
  }
  return name;
}

std::vector<std::u16string> SplitNames(const native::WCHAR_T* names) {
  std::vector<std::u16string> list;
  if (names == nullptr) return list;
  std::u16string all(names);
  std::size_t from = 0;
  for (;;) {
    const std::size_t bar = all.find(u'|', from);
    // With no bar left, bar is npos and substr clamps the huge length to the rest of the string.
    // "A|B" gives two names, and an empty string gives one empty name.
    list.push_back(all.substr(from, bar - from));
    if (bar == std::u16string::npos) break;
    from = bar + 1;
  }
  return list;
}

}  // namespace

NativeLocale NativeLocaleOf(const std::string& localeName) {
  // Encoding and modifier are cut before the comparison, so "C.UTF-8" also becomes en_US;
  // "sr_RS@latin" gives "sr_RS" and "sr", and a bare "de" serves as both.
  std::string name = localeName.substr(0, localeName.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") name = "en_US";
  const std::string language = name.substr(0, name.find('_'));
  return {Utf8ToUtf16(name), Utf8ToUtf16(language)};
}

NativeModule::NativeModule(const NativeExports& exports, Connection& events, Console& console,
                           const Tracer& tracer)
    : exports_(exports), events_(events), console_(console), tracer_(tracer) {
  // A null locale only queries. Until the process itself calls setlocale the answer is "C", which
  // ends as en_US.
  const char* current = std::setlocale(LC_MESSAGES, nullptr);
  locale_ = NativeLocaleOf(current == nullptr ? std::string() : std::string(current));

  const native::WCHAR_T* names = exports_.getClassNames();
  classNames_ = SplitNames(names);
  tracer_.Line("GetClassNames() -> " + Quote(names == nullptr ? u"" : names));
  const native::AppCapabilities level =
      exports_.setPlatformCapabilities(native::eAppCapabilitiesLast);
  tracer_.Line("SetPlatformCapabilities(" + std::to_string(native::eAppCapabilitiesLast) + ") -> " +
               std::to_string(level));
  const native::AttachType attach = exports_.getAttachType();
  tracer_.Line("GetAttachType() -> " + std::to_string(attach));
}

HRESULT NativeModule::CreateObject(const std::u16string& progId, const Guid& iid, void** out) {
  *out = nullptr;
  const std::u16string name = ClassName(progId);
  native::IComponentBase* object = nullptr;
  const long created = exports_.getClassObject(name.c_str(), &object);
  tracer_.Line("GetClassObject(" + Quote(name) + ") -> " + (created != 0 ? "created" : "0"));
  if (created == 0 || object == nullptr) return kClassNotAvailable;
  const bool managed = object->setMemManager(static_cast<native::IMemoryManager*>(&memory_));
  tracer_.Line("IInitDoneBase::setMemManager(memory) -> " +
               std::string(managed ? "true" : "false"));
  auto* adapter = new NativeObject(*this, name, object);
  const HRESULT hr = adapter->QueryInterface(iid, out);
  // Gives up the creator's reference. After a successful QueryInterface the caller's reference
  // keeps the adapter alive; after a refused one this Release destroys the adapter and the
  // module's object with it.
  adapter->Release();
  return hr;
}

bool NativeModule::NamesClass(const std::u16string& progId) const {
  const std::u16string name = ClassName(progId);
  for (const std::u16string& known : classNames_) {
    if (known == name) return true;
  }
  return false;
}

// Must run on the thread of the failed call and before the next call that clears the slot. The
// code is dropped here, as FailureCode has already read it.
std::optional<HostErrorRecord> NativeModule::TakeErrorInfo() {
  std::optional<NativeError> error = TakeNativeError();
  if (!error) return std::nullopt;
  return std::move(error->record);
}

void NativeModule::Check() {
  if (auto fault = faults_.TakeNew()) throw NativeContractError("Native API: " + *fault);
}

bool NativeModule::Finish() {
  // Before TakeNew, so that a leak is part of the message. The result looks at All, so faults
  // already thrown by Check still make the run fail.
  memory_.CheckLeaks();
  if (tracer_.enabled()) {
    const NativeMemory::Counts c = memory_.counts();
    tracer_.Line("native memory: " + std::to_string(c.moduleAllocations) +
                 " allocated by the module, " + std::to_string(c.freedByHost) +
                 " freed by the host, " + std::to_string(c.freedByModule) +
                 " freed by the module, " + std::to_string(c.hostBlocks) + " host strings lent");
  }
  if (auto fault = faults_.TakeNew()) console_.Err("pcsc1c: Native API: " + *fault);
  return faults_.All().empty();
}

}  // namespace pcsc1c::script
