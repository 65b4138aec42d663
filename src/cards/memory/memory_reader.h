#pragma once
// Which readers the memory cards can be driven through, and in which
// command form: ACS readers speak one of two firmware dialects, told apart
// by the reader model.
#include <string_view>

#include "pcsc/reader_class.h"

namespace pcsc1c {

inline constexpr char16_t kMemoryCardSource[] = u"PCSCCard_Memory";

// The ACS command forms: the ACR38 firmware, and the CCID firmware that
// ACS's later readers run. They differ in a few instruction bytes and answers.
enum class AcsFirmware { Acr38, Ccid };

AcsFirmware AcsFirmwareOf(ReaderModel model);

// OMNIKEY and SCM readers of any model; of the ACS readers only those whose
// names begin with "ACS ACR38", in any case of the letters, and those of
// the CCID model ("ACS CCID ..." and the CCID firmware's driver names).
bool IsMemoryCardReader(ReaderClass reader, std::u16string_view name);
// Raises coded error 7 from the memory card when the reader is not one of them.
void CheckMemoryCardReader(ReaderClass reader, std::u16string_view name);

}  // namespace pcsc1c
