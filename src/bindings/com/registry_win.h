#pragma once
// The system registry under the classes root, and the system's own
// type-library registration for a library bound into a module.
#include "catalogue/registration.h"

namespace pcsc1c {

class SystemRegistry : public IRegistry {
 public:
  HRESULT CreateKey(const std::u16string& key) override;
  HRESULT SetValue(const std::u16string& key, const std::u16string& name,
                   const std::u16string& value) override;
  HRESULT DeleteTree(const std::u16string& key) override;
  // Loads the library from the module and lets the system write its entries.
  HRESULT RegisterTypeLibrary(const std::u16string& modulePath) override;
  HRESULT UnregisterTypeLibrary() override;
};

}  // namespace pcsc1c
