#include "cards/memory/mcard_reader_name.h"
#include "cards/memory/memory_reader.h"
#include "pcsc/reader_name.h"

namespace pcsc1c {

// The library opens the reader through pcsc-lite, which names readers in
// UTF-8 whatever the thread's code page.
std::string MCardReaderName(std::u16string_view name) {
  return PcscReaderName(name, kMemoryCardSource);
}

}  // namespace pcsc1c
