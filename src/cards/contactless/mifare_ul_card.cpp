#include "cards/contactless/mifare_ul_card.h"

#include "cards/contactless/card_typing.h"

namespace pcsc1c {

CPCSCCard_MifareUL::CPCSCCard_MifareUL(PcscEnv env) : CPCSCCard_PCSC20_CL_MemCard(env) {
  SetPageGeometry(kUltralightFirstPage, kUltralightLastPage, kUltralightPageSize, std::nullopt);
}

CPCSCCard_MifareUL::~CPCSCCard_MifareUL() = default;

void CPCSCCard_MifareUL::Connect() {
  if (!IsContactlessStorageReader(Class())) {
    throw CCodedException(CodedError::ReaderTypeNotSupported, kMifareUlSource);
  }
  CPCSCCard::Connect();
  PickReaderForm();
  try {
    if (GetCardType() != kCardTypeMifareUltralight) {
      throw CCodedException(CodedError::UnsupportedTokenType, kMifareUlSource);
    }
  } catch (...) {
    DisconnectQuietly();
    throw;
  }
}

}  // namespace pcsc1c
