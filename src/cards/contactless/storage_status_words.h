#pragma once
// How the contactless classes read the status words of the storage
// commands. The rows mix catalogue errors and storage-command errors, so a
// row's error is encoded: catalogue codes as they are, storage-command codes
// above kPcsc20ClErrorBase. Every class raises them under its own source,
// hence one map per raising class over the same rows.
#include <cstdint>
#include <span>

#include "cards/contactless/contactless_errors.h"
#include "pcsc/reader_class.h"
#include "pcsc/status_words.h"

namespace pcsc1c {

inline constexpr std::int32_t kPcsc20ClErrorBase = 0x100;
constexpr std::int32_t RowError(CodedError e) { return static_cast<std::int32_t>(e); }
constexpr std::int32_t RowError(Pcsc20ClError e) {
  return kPcsc20ClErrorBase + static_cast<std::int32_t>(e);
}
// Raises the error a row names, under `source`.
[[noreturn]] void RaiseRowError(std::int32_t rowError, std::u16string source);

// Every storage command but LOAD KEYS and AUTHENTICATE: only 90 00 passes.
StatusWordMap StorageStatusWords(ContactlessClass raiser);
// LOAD KEYS: past 90 00 the second byte alone names the failure, since
// readers disagree on the first.
StatusWordMap LoadKeysStatusWords(ContactlessClass raiser);

// AUTHENTICATE: an SCM reader may refuse the first attempt on a card it has
// only just selected, so it gets one more; elsewhere a refusal is final.
bool AuthenticateRepeats(ReaderFamily family, std::uint16_t firstSw);
// The map for the answer that decides: `repeated` after the SCM second
// attempt, where 69 83 is then read as access denied.
StatusWordMap AuthenticateStatusWords(ContactlessClass raiser, bool repeated);

}  // namespace pcsc1c
