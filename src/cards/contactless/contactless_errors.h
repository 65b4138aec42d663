#pragma once
// The errors of the contactless storage-card family. Each carries a family
// code of its own beside the E_FAIL result code, and a description from its
// own two-language table, chosen by the raising thread's language.
#include <cstdint>
#include <string>

#include "errors/exceptions.h"

namespace pcsc1c {

// Sources the contactless classes raise their errors under.
inline constexpr char16_t kPcsc20ClSource[] = u"PCSCCard_PCSC20_CL";
inline constexpr char16_t kMemCardSource[] = u"PCSCCard_PCSC20_CL_MemCard";
inline constexpr char16_t kMifareSource[] = u"PCSCCard_Mifare";
inline constexpr char16_t kMifareUlSource[] = u"PCSCCard_MifareUL";

// The class an error is raised for, where one table serves them all.
enum class ContactlessClass { Pcsc20Cl, MemCard, Mifare, MifareUl };
const char16_t* SourceOf(ContactlessClass raiser);

// Codes of the storage-command errors, named after their English texts.
enum class Pcsc20ClError : std::int32_t {
  InvalidLe = 0,
  MemoryFailure = 1,
  CommandIncompatible = 2,
  KeyNotUsable = 3,
  CommandNotAllowed = 4,
  InvalidKeyNumber = 5,
  InvalidKeyLength = 6,
  CardKeyNotSupported = 7,
  ReaderKeyNotSupported = 8,
  PlainTransmissionNotSupported = 9,
  SecuredTransmissionNotSupported = 10,
  VolatileMemoryNotAvailable = 11,
  NonvolatileMemoryNotAvailable = 12,
};

enum class MifareError : std::int32_t {
  TrailerWriteRefused = 0,
  InvalidValueBlock = 1,
};

// Text of a storage-command error code; codes outside the table read
// "Unknown error N".
std::u16string Pcsc20ClErrorText(std::int32_t code, Language language);
std::u16string MifareErrorText(std::int32_t code, Language language);

class CPCSC20CLException : public CSrvExceptionBase {
 public:
  // The source is the class that raises: the descendants of the storage
  // layer raise its errors under their own names.
  CPCSC20CLException(std::int32_t code, std::u16string source);
  CPCSC20CLException(Pcsc20ClError code, std::u16string source)
      : CPCSC20CLException(static_cast<std::int32_t>(code), std::move(source)) {}
  std::int32_t GetFamilyCode() const { return code_; }

 private:
  std::int32_t code_;
};

// Only the Mifare Classic class raises these, so the source is fixed.
class CMifareException : public CSrvExceptionBase {
 public:
  explicit CMifareException(std::int32_t code);
  explicit CMifareException(MifareError code) : CMifareException(static_cast<std::int32_t>(code)) {}
  std::int32_t GetFamilyCode() const { return code_; }

 private:
  std::int32_t code_;
};

}  // namespace pcsc1c
