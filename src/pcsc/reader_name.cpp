/*
 * Turns a reader name into UTF-8 for pcsc-lite, after refusing an empty name and one with an
 * embedded NUL.
 */
#include "pcsc/reader_name.h"

#include "common/utf.h"
#include "errors/exceptions.h"
#include "pcsc/pcsc_api.h"

namespace pcsc1c {

std::string PcscReaderName(std::u16string_view name, const char16_t* source) {
  if (name.empty()) throw CPCSCException(scard::kUnknownReader);
  if (name.find(u'\0') != std::u16string_view::npos) {
    throw CCodedException(CodedError::InvalidParameter, source);
  }
  return Utf16ToUtf8(name);
}

}  // namespace pcsc1c
