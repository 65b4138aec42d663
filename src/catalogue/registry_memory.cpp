#include "catalogue/registry_memory.h"

namespace pcsc1c {

HRESULT InMemoryRegistry::CreateKey(const std::u16string& key) {
  // Like a real registry, a key brings its parents into being.
  for (std::size_t pos = key.find(u'\\'); pos != std::u16string::npos;
       pos = key.find(u'\\', pos + 1)) {
    keys_[key.substr(0, pos)];
  }
  keys_[key];
  return kOk;
}

HRESULT InMemoryRegistry::SetValue(const std::u16string& key, const std::u16string& name,
                                   const std::u16string& value) {
  CreateKey(key);
  keys_[key][name] = value;
  return kOk;
}

HRESULT InMemoryRegistry::DeleteTree(const std::u16string& key) {
  const std::u16string below = key + u'\\';
  for (auto it = keys_.begin(); it != keys_.end();) {
    if (it->first == key || it->first.compare(0, below.size(), below) == 0) {
      it = keys_.erase(it);
    } else {
      ++it;
    }
  }
  return kOk;
}

}  // namespace pcsc1c
