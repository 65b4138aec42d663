#pragma once
// How a script names what it attaches and creates: the ProgID forms
// ("AddIn.Crypto", "AddIn.Crypto.1") and the Native API's, where
// ПодключитьВнешнююКомпоненту gives the module a symbolic name and Новый
// names a class under it ("AddIn.PCSC.PCSCInfo").
#include <set>
#include <string>
#include <string_view>

namespace pcsc1c::script {

// "AddIn.<Symbolic>.<Class>" with an attached symbolic name as the ProgID
// of the class, "AddIn.<Class>"; any other name as it is.
std::u16string ProgIdOf(const std::u16string& name, const std::set<std::u16string>& attached);

}  // namespace pcsc1c::script
