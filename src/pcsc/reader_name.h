#pragma once
#include <string>
#include <string_view>

namespace pcsc1c {

// A reader name as pcsc-lite takes it, a C string. The empty name is
// refused as an unknown reader before anything is asked: pcsc-lite would
// match it to a free slot, and a wait on that never ends. A name with an
// embedded NUL would reach pcsc-lite cut short, naming another reader: it
// is refused with coded error 0 from `source`.
std::string PcscReaderName(std::u16string_view name, const char16_t* source);

}  // namespace pcsc1c
