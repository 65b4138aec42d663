#pragma once
// Registration of the component classes, stated as data: the entries a
// registry receives, and the operations that write and remove them through
// a registry seam. Keys are paths below the classes root.
#include <string>
#include <vector>

#include "catalogue/class_table.h"
#include "errors/hresult.h"

namespace pcsc1c {

struct RegistryEntry {
  std::u16string key;
  std::u16string valueName;  // empty: the key's default value
  std::u16string value;
  bool hasValue = true;  // false: the key alone, with no value
  friend bool operator==(const RegistryEntry&, const RegistryEntry&) = default;
};

class IRegistry {
 public:
  virtual ~IRegistry() = default;
  virtual HRESULT CreateKey(const std::u16string& key) = 0;
  virtual HRESULT SetValue(const std::u16string& key, const std::u16string& name,
                           const std::u16string& value) = 0;
  // Removes the key with everything below it; a missing key is no failure.
  virtual HRESULT DeleteTree(const std::u16string& key) = 0;
  // The type library's registration. A registry without a type-library
  // service of its own receives the entries TypeLibEntries gives, and on
  // unregistration loses the library's key.
  virtual HRESULT RegisterTypeLibrary(const std::u16string& modulePath);
  virtual HRESULT UnregisterTypeLibrary();
};

std::vector<RegistryEntry> AppIdEntries();
std::vector<RegistryEntry> ClassRegistryEntries(const ClassEntry& entry,
                                                const std::u16string& modulePath);
std::vector<RegistryEntry> TypeLibEntries(const std::u16string& modulePath);
// The key under "CLSID" that registration replaces whole.
std::u16string ClassIdKey(const ClassEntry& entry);

// AppID, then every class, then the type library; stops at the first failure.
HRESULT RegisterServer(IRegistry& registry, const std::u16string& modulePath);
// Removes what RegisterServer wrote, leaving the "CLSID" and "AppID" roots.
HRESULT UnregisterServer(IRegistry& registry);

}  // namespace pcsc1c
