#include "catalogue/registration.h"

#include "addin/class_ids.h"
#include "errors/language.h"

namespace pcsc1c {

namespace {

constexpr char16_t kAppName[] = u"KVOR2_1C";
constexpr char16_t kAppModuleKey[] = u"AppID\\KVOR2_1C.DLL";
constexpr char16_t kTypeLibDescription[] = u"KVOR2_1C 1.0 Type Library";

std::u16string AppIdKey() { return u"AppID\\" + GuidToString(kAPPID_KVOR2_1C); }
std::u16string TypeLibKey() { return u"TypeLib\\" + GuidToString(kLIBID_KVOR2_1CLib); }

HRESULT Apply(IRegistry& registry, const std::vector<RegistryEntry>& entries) {
  for (const auto& e : entries) {
    const HRESULT hr =
        e.hasValue ? registry.SetValue(e.key, e.valueName, e.value) : registry.CreateKey(e.key);
    if (hr < 0) return hr;
  }
  return kOk;
}

HRESULT DeleteAll(IRegistry& registry, const std::vector<std::u16string>& keys) {
  HRESULT first = kOk;
  for (const auto& key : keys) {
    const HRESULT hr = registry.DeleteTree(key);
    if (hr < 0 && first == kOk) first = hr;
  }
  return first;
}

}  // namespace

std::u16string ClassIdKey(const ClassEntry& entry) {
  return u"CLSID\\" + GuidToString(entry.clsid);
}

std::vector<RegistryEntry> AppIdEntries() {
  return {
      {AppIdKey(), u"", kAppName},
      {kAppModuleKey, u"AppID", GuidToString(kAPPID_KVOR2_1C)},
  };
}

std::vector<RegistryEntry> ClassRegistryEntries(const ClassEntry& c,
                                                const std::u16string& modulePath) {
  const std::u16string clsid = GuidToString(c.clsid);
  const std::u16string progId = c.progId;
  const std::u16string independent = c.versionIndependentProgId;
  const std::u16string key = ClassIdKey(c);
  std::vector<RegistryEntry> out = {
      {progId, u"", c.description},
      {progId + u"\\CLSID", u"", clsid},
      {independent, u"", c.description},
      {independent + u"\\CLSID", u"", clsid},
      {independent + u"\\CurVer", u"", progId},
      {key, u"", c.description},
      {key + u"\\ProgID", u"", progId},
      {key + u"\\VersionIndependentProgID", u"", independent},
      {key + u"\\Programmable", u"", u"", false},
      {key + u"\\InprocServer32", u"", modulePath},
  };
  if (c.threading != nullptr) {
    out.push_back({key + u"\\InprocServer32", u"ThreadingModel", c.threading});
  }
  out.push_back({key, u"AppID", GuidToString(kAPPID_KVOR2_1C)});
  out.push_back({key + u"\\TypeLib", u"", GuidToString(kLIBID_KVOR2_1CLib)});
  return out;
}

std::vector<RegistryEntry> TypeLibEntries(const std::u16string& modulePath) {
  const std::u16string version = TypeLibKey() + u"\\1.0";
  return {
      {version, u"", kTypeLibDescription},
      {version + u"\\0\\win32", u"", modulePath},
      {version + u"\\FLAGS", u"", u"0"},
  };
}

HRESULT RegisterServer(IRegistry& registry, const std::u16string& modulePath) {
  ScopedSystemLocale systemLocale;
  if (const HRESULT hr = Apply(registry, AppIdEntries()); hr < 0) return hr;
  for (const auto& c : ClassTable()) {
    if (const HRESULT hr = registry.DeleteTree(ClassIdKey(c)); hr < 0) return hr;
    if (const HRESULT hr = Apply(registry, ClassRegistryEntries(c, modulePath)); hr < 0) return hr;
  }
  return registry.RegisterTypeLibrary(modulePath);
}

HRESULT IRegistry::RegisterTypeLibrary(const std::u16string& modulePath) {
  return Apply(*this, TypeLibEntries(modulePath));
}

HRESULT IRegistry::UnregisterTypeLibrary() { return DeleteTree(TypeLibKey()); }

// The classes, then the type library, then the AppID; every removal is
// tried, and the first failure is the answer.
HRESULT UnregisterServer(IRegistry& registry) {
  ScopedSystemLocale systemLocale;
  std::vector<std::u16string> keys;
  for (const auto& c : ClassTable()) {
    keys.push_back(c.progId);
    keys.push_back(c.versionIndependentProgId);
    keys.push_back(ClassIdKey(c));
  }
  HRESULT first = DeleteAll(registry, keys);
  const HRESULT typeLib = registry.UnregisterTypeLibrary();
  if (typeLib < 0 && first == kOk) first = typeLib;
  const HRESULT appId = DeleteAll(registry, {AppIdKey(), kAppModuleKey});
  return first != kOk ? first : appId;
}

}  // namespace pcsc1c
