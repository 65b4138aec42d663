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
      // The CCID model covers "ACS CCID" and the CCID firmware's readers
      // as their drivers name them.
      return StartsWithFolded(name, u"ACS ACR38") || reader.model == ReaderModel::AcsCcid;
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
