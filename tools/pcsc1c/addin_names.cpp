#include "addin_names.h"

namespace pcsc1c::script {

std::u16string ProgIdOf(const std::u16string& name, const std::set<std::u16string>& attached) {
  constexpr std::u16string_view kPrefix = u"AddIn.";
  if (!name.starts_with(kPrefix)) return name;
  const std::size_t dot = name.find(u'.', kPrefix.size());
  if (dot == std::u16string::npos || dot + 1 >= name.size()) return name;
  const std::u16string className = name.substr(dot + 1);
  // "AddIn.Crypto.1" is a versioned ProgID, not a class under a name.
  if (className.find_first_not_of(u"0123456789") == std::u16string::npos) return name;
  if (className.find(u'.') != std::u16string::npos) return name;
  if (!attached.contains(name.substr(kPrefix.size(), dot - kPrefix.size()))) return name;
  return std::u16string(kPrefix) + className;
}

}  // namespace pcsc1c::script
