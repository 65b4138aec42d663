/*
 * Loads the OMNIKEY library, or takes a test's fake one, and keeps its functions as public
 * pointers that the class inherits from OmnikeyEntryPoints. Load binds them through the list in
 * ForEachEntryPoint, and Unload, also run by the destructor, releases them. Callers pass each
 * function's result to CheckOmnikeyResult, which turns failures into exceptions.
 */
#include "cards/memory/omnikey_library.h"

#include "cards/memory/entry_points.h"
#include "cards/memory/omnikey_errors.h"
#include "errors/checks.h"

namespace pcsc1c {

#if defined(_WIN32)
const char kOmnikeyLibraryFile[] = "scardsyn.dll";
#else
const char kOmnikeyLibraryFile[] = "libscardsyn.so";
#endif

namespace {

// The one list of the entry points: resolving, checking a fake and
// clearing all walk it in the library's order.
template <class Points, class Visit>
void ForEachEntryPoint(Points& points, Visit visit) {
  // Each name must stand beside the member of the matching function type; a pointer left out of
  // this list is never looked up.
  visit("SCard2WBPReadData", points.SCard2WBPReadData);
  visit("SCard2WBPReadProtectionMemory", points.SCard2WBPReadProtectionMemory);
  visit("SCard2WBPWriteData", points.SCard2WBPWriteData);
  visit("SCard2WBPCompareAndProtect", points.SCard2WBPCompareAndProtect);
  visit("SCard2WBPPresentPIN", points.SCard2WBPPresentPIN);
  visit("SCard2WBPChangePIN", points.SCard2WBPChangePIN);
  visit("SCard2WBPIsPinPresented", points.SCard2WBPIsPinPresented);
  visit("SCard3WBPReadData", points.SCard3WBPReadData);
  visit("SCard3WBPVerifyProtectBit", points.SCard3WBPVerifyProtectBit);
  visit("SCard3WBPVerifyProtectBitEx", points.SCard3WBPVerifyProtectBitEx);
  visit("SCard3WBPWriteData", points.SCard3WBPWriteData);
  visit("SCard3WBPCompareAndProtect", points.SCard3WBPCompareAndProtect);
  visit("SCard3WBPPresentPIN", points.SCard3WBPPresentPIN);
  visit("SCard3WBPChangePIN", points.SCard3WBPChangePIN);
  visit("SCard3WBPIsPinPresented", points.SCard3WBPIsPinPresented);
  visit("SCardI2CInit", points.SCardI2CInit);
  visit("SCardI2CReadData", points.SCardI2CReadData);
  visit("SCardI2CWriteData", points.SCardI2CWriteData);
}

}  // namespace

// The fake is only stored here; the public pointers stay null until Load.
COmnikeyLibrary::COmnikeyLibrary(const OmnikeyEntryPoints& entryPoints) : fake_(entryPoints) {}

COmnikeyLibrary::~COmnikeyLibrary() { Unload(); }

bool COmnikeyLibrary::Load(ModuleHandle module) {
  // Releasing first keeps a repeated Load from losing the handle of the module it replaces.
  Unload();
  return BindEntryPoints<OmnikeyEntryPoints>(
      *this, fake_, fakeLoaded_, module_, module, kOmnikeyLibraryFile,
      [](auto& points, auto visit) { ForEachEntryPoint(points, visit); });
}

void COmnikeyLibrary::Unload() {
  ReleaseEntryPoints<OmnikeyEntryPoints>(*this, fakeLoaded_, module_);
}

// This can be true after Load returned false for a missing entry point, so go by Load's result
// before calling through the pointers.
bool COmnikeyLibrary::IsLoaded() const { return module_ != nullptr || fakeLoaded_; }

void CheckOmnikeyResult(std::uint32_t result) {
  if (result == 0) return;
  // The library's own codes are taken out first, so that CheckSCardResult gets just the
  // passed-through ones: 0x81100002 throws here, 0x80100069 goes on.
  if (IsOmnikeyResult(result)) throw COmnikeyException(result);
  CheckSCardResult(result);
}

}  // namespace pcsc1c
