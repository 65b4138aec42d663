/*
 * Builds the exceptions that carry a result code, a source and a description. The text is looked
 * up during construction, so it is fixed in the language the thread has at that moment.
 */
#include "errors/exceptions.h"

#include "errors/catalogue.h"
#include "errors/language.h"
#include "errors/system_message.h"

namespace pcsc1c {

CSrvExceptionBase::CSrvExceptionBase(HRESULT code, std::u16string source,
                                     std::u16string description)
    : source_(std::move(source)), description_(std::move(description)), code_(code) {}

CCodedException::CCodedException(std::int32_t libraryCode, std::u16string source)
    : CSrvExceptionBase(kFail, std::move(source), {}), libraryCode_(libraryCode) {
  // The base starts with an empty description, filled in here once libraryCode_ exists. A virtual
  // call from a constructor runs this class's version, not a derived override.
  SetDescription(GetCodedMessage(libraryCode));
}

std::u16string CCodedException::GetCodedMessage(std::int32_t libraryCode) {
  libraryCode_ = libraryCode;
  return CatalogueText(libraryCode, ThreadLanguage());
}

HRESULT CSystemException::FromSystemError(std::int64_t systemError) {
  const auto bits = static_cast<std::uint32_t>(systemError);
  // Error 5 becomes 0x80070005, while 0 and values from 0x10000 up pass through unchanged.
  if (bits < 0x10000u && static_cast<std::int32_t>(bits) > 0) {
    return ToHResult(0x80070000u | (bits & 0xFFFFu));
  }
  return static_cast<HRESULT>(bits);
}

CSystemException::CSystemException(std::int64_t systemError, std::u16string source)
    : CSystemException(ResultCode{}, FromSystemError(systemError), std::move(source)) {}

CSystemException::CSystemException(ResultCode, HRESULT code, std::u16string source)
    : CSrvExceptionBase(code, std::move(source), SystemMessageText(code)) {}

// Only the low 32 bits are kept, and the system-error wrapping is bypassed.
CPCSCException::CPCSCException(std::int64_t pcscResult)
    : CSystemException(ResultCode{}, static_cast<HRESULT>(static_cast<std::uint32_t>(pcscResult)),
                       u"SCard") {}

}  // namespace pcsc1c
