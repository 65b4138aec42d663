#include "cards/memory/scm_mcard_library.h"

#include <type_traits>

#include "cards/memory/scm_mcard_errors.h"
#include "errors/checks.h"

namespace pcsc1c {

#if defined(_WIN32)
const char kMCardLibraryFile[] = "MCSCM.dll";
#else
const char kMCardLibraryFile[] = "libMCSCM.so";
#endif

namespace {

// The one list of the entry points: resolving, checking a fake and
// clearing all walk it in the library's order.
template <class Points, class Visit>
void ForEachEntryPoint(Points& points, Visit visit) {
  visit("MCardInitialize", points.MCardInitialize);
  visit("MCardShutdown", points.MCardShutdown);
  visit("MCardConnect", points.MCardConnect);
  visit("MCardDisconnect", points.MCardDisconnect);
  visit("MCardReadMemory", points.MCardReadMemory);
  visit("MCardWriteMemory", points.MCardWriteMemory);
  visit("MCardSetMemoryWriteProtection", points.MCardSetMemoryWriteProtection);
  visit("MCardReadMemoryStatus", points.MCardReadMemoryStatus);
  visit("MCardVerifyPIN", points.MCardVerifyPIN);
  visit("MCardChangePIN", points.MCardChangePIN);
  visit("MCardGetAttrib", points.MCardGetAttrib);
}

}  // namespace

CSCMMCardLibrary::CSCMMCardLibrary(const MCardEntryPoints& entryPoints) : fake_(entryPoints) {}

CSCMMCardLibrary::~CSCMMCardLibrary() { Unload(); }

bool CSCMMCardLibrary::Load(ModuleHandle module) {
  Unload();
  MCardEntryPoints& points = *this;
  bool complete = true;
  if (fake_) {
    fakeLoaded_ = true;
    points = *fake_;
    ForEachEntryPoint(points, [&](const char*, auto* slot) { complete = complete && slot; });
    if (!complete) SetEntryPointNotFound();
    return complete;
  }
  module_ = LoadModuleBeside(module, kMCardLibraryFile);
  if (module_ == nullptr) return false;
  ForEachEntryPoint(points, [&](const char* name, auto*& slot) {
    if (!complete) return;
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(FindEntryPoint(module_, name));
    complete = slot != nullptr;
  });
  return complete;
}

void CSCMMCardLibrary::Unload() {
  if (fakeLoaded_) {
    fakeLoaded_ = false;
  } else if (module_ == nullptr || !FreeModule(module_)) {
    return;
  }
  module_ = nullptr;
  static_cast<MCardEntryPoints&>(*this) = {};
}

bool CSCMMCardLibrary::IsLoaded() const { return module_ != nullptr || fakeLoaded_; }

void CheckMCardResult(std::uint32_t result) {
  if (result == 0) return;
  if (IsMCardResult(result)) throw CSCMMCardException(result);
  CheckSCardResult(result);
}

}  // namespace pcsc1c
