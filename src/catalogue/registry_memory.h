#pragma once
// A registry held in memory: what registration writes, inspectable as data.
#include <map>
#include <string>

#include "catalogue/registration.h"

namespace pcsc1c {

class InMemoryRegistry : public IRegistry {
 public:
  using Values = std::map<std::u16string, std::u16string>;  // "" is the default value

  HRESULT CreateKey(const std::u16string& key) override;
  HRESULT SetValue(const std::u16string& key, const std::u16string& name,
                   const std::u16string& value) override;
  HRESULT DeleteTree(const std::u16string& key) override;

  bool HasKey(const std::u16string& key) const { return keys_.count(key) != 0; }
  const std::map<std::u16string, Values>& keys() const { return keys_; }

 private:
  std::map<std::u16string, Values> keys_;
};

}  // namespace pcsc1c
