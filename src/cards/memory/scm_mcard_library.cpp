/*
 * Loads the SCM MCard library, or takes a test's fake one, and exposes its functions as public
 * pointers inherited from MCardEntryPoints. Load binds them by the list in ForEachEntryPoint;
 * Unload, also run by the destructor, releases them. CheckMCardResult turns the functions' failing
 * results into exceptions.
 */
#include "cards/memory/scm_mcard_library.h"

#include "cards/memory/entry_points.h"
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
  // The string is the exported name and must match the library's spelling exactly.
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
  // A Load on an already loaded object starts afresh, so pointers into the earlier module are not
  // kept.
  Unload();
  return BindEntryPoints<MCardEntryPoints>(
      *this, fake_, fakeLoaded_, module_, module, kMCardLibraryFile,
      [](auto& points, auto visit) { ForEachEntryPoint(points, visit); });
}

void CSCMMCardLibrary::Unload() {
  ReleaseEntryPoints<MCardEntryPoints>(*this, fakeLoaded_, module_);
}

// A fake has no module handle, so its flag counts as loaded too.
bool CSCMMCardLibrary::IsLoaded() const { return module_ != nullptr || fakeLoaded_; }

void CheckMCardResult(std::uint32_t result) {
  if (result == 0) return;
  // The range check decides the exception type: 0xA0100886 throws CSCMMCardException, while a
  // PC/SC code goes on to CheckSCardResult.
  if (IsMCardResult(result)) throw CSCMMCardException(result);
  CheckSCardResult(result);
}

}  // namespace pcsc1c
