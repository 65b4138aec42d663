#include "cards/memory/memory_reader.h"

#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

char16_t FoldAscii(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool StartsWithFolded(std::u16string_view name, std::u16string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (FoldAscii(name[i]) != FoldAscii(prefix[i])) return false;
  }
  return true;
}

}  // namespace

AcsFirmware AcsFirmwareOf(ReaderModel model) {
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
