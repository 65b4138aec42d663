#include "cards/contactless/storage_status_words.h"

#include <array>

#include "cards/contactless/reader_forms.h"

namespace pcsc1c {

namespace {

// Masks name the part of the status word a row compares: both bytes, the first or the second.
constexpr std::uint16_t kWord = 0xFFFF;
constexpr std::uint16_t kSw1 = 0xFF00;
constexpr std::uint16_t kSw2 = 0x00FF;

// Rows under the first-byte mask take any second byte, so 63 00 and 63 05 both mean a wrong access
// code. The last row has an empty mask and fits every word, so it must stay last.
constexpr StatusWordRow kStorage[] = {
    {0x9000, kWord, std::nullopt},
    {0x6300, kSw1, RowError(CodedError::AccessCodeIncorrect)},
    {0x6C00, kSw1, RowError(Pcsc20ClError::InvalidLe)},
    {0x6581, kWord, RowError(Pcsc20ClError::MemoryFailure)},
    {0x6981, kWord, RowError(Pcsc20ClError::CommandIncompatible)},
    {0x6982, kWord, RowError(CodedError::AccessDenied)},
    {0x6983, kWord, RowError(CodedError::AccessDenied)},
    {0x6984, kWord, RowError(Pcsc20ClError::KeyNotUsable)},
    {0x6986, kWord, RowError(Pcsc20ClError::CommandNotAllowed)},
    {0x6988, kWord, RowError(Pcsc20ClError::InvalidKeyNumber)},
    {0x6A81, kWord, RowError(CodedError::OperationNotSupported)},
    {0x6A82, kWord, RowError(CodedError::FileDoesNotExist)},
    {0x0000, 0x0000, RowError(CodedError::UnexpectedResponse)},
};

// 63 88 and 69 88 both give the invalid key number error, as the first byte is masked out. Success
// is compared in full and comes ahead of the catch-all row.
constexpr StatusWordRow kLoadKeys[] = {
    {0x9000, kWord, std::nullopt},
    {0x0082, kSw2, RowError(Pcsc20ClError::CardKeyNotSupported)},
    {0x0083, kSw2, RowError(Pcsc20ClError::ReaderKeyNotSupported)},
    {0x0084, kSw2, RowError(Pcsc20ClError::PlainTransmissionNotSupported)},
    {0x0085, kSw2, RowError(Pcsc20ClError::SecuredTransmissionNotSupported)},
    {0x0086, kSw2, RowError(Pcsc20ClError::VolatileMemoryNotAvailable)},
    {0x0087, kSw2, RowError(Pcsc20ClError::NonvolatileMemoryNotAvailable)},
    {0x0088, kSw2, RowError(Pcsc20ClError::InvalidKeyNumber)},
    {0x0089, kSw2, RowError(Pcsc20ClError::InvalidKeyLength)},
    {0x0000, 0x0000, RowError(CodedError::UnexpectedResponse)},
};

// The authentication answers put their own rows before the common ones.
template <std::size_t N, std::size_t M>
constexpr std::array<StatusWordRow, N + M> Before(const StatusWordRow (&own)[N],
                                                  const StatusWordRow (&common)[M]) {
  std::array<StatusWordRow, N + M> rows{};
  for (std::size_t i = 0; i < N; ++i) rows[i] = own[i];
  for (std::size_t i = 0; i < M; ++i) rows[N + i] = common[i];
  return rows;
}

// A refused key is a wrong access code, not a denied access.
constexpr StatusWordRow kRefusedKey[] = {
    {0x6982, kWord, RowError(CodedError::AccessCodeIncorrect)},
    {0x6983, kWord, RowError(CodedError::AccessCodeIncorrect)},
};
// After the repetition only 69 82 still means the key; 69 83 falls through
// to the common rows.
constexpr StatusWordRow kRefusedKeyRepeated[] = {
    {0x6982, kWord, RowError(CodedError::AccessCodeIncorrect)},
};
// 69 82 now stands in the table twice, and the earlier row has to win; with the order reversed a
// refused key would be reported as access denied.
constexpr auto kAuthenticate = Before(kRefusedKey, kStorage);
constexpr auto kAuthenticateRepeated = Before(kRefusedKeyRepeated, kStorage);

// The map takes a plain function pointer, which cannot carry the raising class along, so the class
// is fixed as a template argument.
template <ContactlessClass Raiser>
void RaiseFor(std::int32_t rowError, std::uint16_t) {
  RaiseRowError(rowError, SourceOf(Raiser));
}

using RaiseFunction = void (*)(std::int32_t, std::uint16_t);
RaiseFunction RaiserOf(ContactlessClass raiser) {
  switch (raiser) {
    case ContactlessClass::Pcsc20Cl: return RaiseFor<ContactlessClass::Pcsc20Cl>;
    case ContactlessClass::MemCard: return RaiseFor<ContactlessClass::MemCard>;
    case ContactlessClass::Mifare: return RaiseFor<ContactlessClass::Mifare>;
    case ContactlessClass::MifareUl: return RaiseFor<ContactlessClass::MifareUl>;
  }
  // Reached only by a value outside the enumerators, which falls back to the storage layer's own
  // source.
  return RaiseFor<ContactlessClass::Pcsc20Cl>;
}

}  // namespace

// Undoes the encoding of RowError: 0x103 is storage-command error 3, while anything below 0x100 is
// raised as a catalogue code unchanged. Catalogue codes must therefore stay below the base.
void RaiseRowError(std::int32_t rowError, std::u16string source) {
  if (rowError >= kPcsc20ClErrorBase) {
    throw CPCSC20CLException(rowError - kPcsc20ClErrorBase, std::move(source));
  }
  throw CCodedException(rowError, std::move(source));
}

StatusWordMap StorageStatusWords(ContactlessClass raiser) { return {kStorage, RaiserOf(raiser)}; }

StatusWordMap LoadKeysStatusWords(ContactlessClass raiser) { return {kLoadKeys, RaiserOf(raiser)}; }

bool AuthenticateRepeats(ReaderFamily family, std::uint16_t firstSw) {
  return StorageReaderFormOf({family, ReaderModel::None}).RepeatsAuthentication(firstSw);
}

// Pass the result of AuthenticateRepeats for the first answer, not a guess from the last one: 69
// 83 is a wrong access code on a single attempt but a denied access after a repetition.
StatusWordMap AuthenticateStatusWords(ContactlessClass raiser, bool repeated) {
  if (repeated) return {kAuthenticateRepeated, RaiserOf(raiser)};
  return {kAuthenticate, RaiserOf(raiser)};
}

}  // namespace pcsc1c
