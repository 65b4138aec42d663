#pragma once
// Mifare Ultralight: the paged memory layer over the user area, pages 4 to
// 15 of 4 bytes.
#include "cards/contactless/memcard.h"

namespace pcsc1c {

class CPCSCCard_MifareUL : public CPCSCCard_PCSC20_CL_MemCard {
 public:
  explicit CPCSCCard_MifareUL(PcscEnv env);
  ~CPCSCCard_MifareUL() override;

  // Only the supported readers, refused before the reader is touched, and
  // only an Ultralight card (or an override saying so).
  void Connect() override;
};

}  // namespace pcsc1c
