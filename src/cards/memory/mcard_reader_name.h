#pragma once
// The reader name as the SCM MCard library takes it: a narrow string in the
// platform's own form for reader names.
#include <string>
#include <string_view>

namespace pcsc1c {

// Coded error 0 from "PCSCCard_Memory" for a name the library could only
// receive cut short.
std::string MCardReaderName(std::u16string_view name);

}  // namespace pcsc1c
