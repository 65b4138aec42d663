/*
 * Decides whether a reader can drive memory cards and which ACS command form it takes, going by
 * family first and, for ACS alone, by the reader's name.
 */
#include "cards/memory/memory_reader.h"

#include "errors/exceptions.h"

namespace pcsc1c {

AcsFirmware AcsFirmwareOf(ReaderModel model) {
  // Any model but AcsCcid gets the ACR38 form, so a new CCID model must be added here.
  return model == ReaderModel::AcsCcid ? AcsFirmware::Ccid : AcsFirmware::Acr38;
}

bool IsMemoryCardReader(ReaderClass reader, std::u16string_view name) {
  switch (reader.family) {
    case ReaderFamily::ACS:
      return StartsWithFolded(name, u"ACS ACR38") || StartsWithFolded(name, u"ACS CCID");
    case ReaderFamily::OMNIKEY:
    case ReaderFamily::SCM: return true;
    case ReaderFamily::Other: break;
  }
  return false;
}

void CheckMemoryCardReader(ReaderClass reader, std::u16string_view name) {
  if (!IsMemoryCardReader(reader, name)) {
    throw CCodedException(CodedError::ReaderTypeNotSupported, kMemoryCardSource);
  }
}

}  // namespace pcsc1c
