#include <windows.h>

#include "errors/system_message.h"
#include "errors/system_texts.h"

namespace pcsc1c {

namespace {

constexpr DWORD kBufferChars = 256;

LANGID LanguageId(Language language) {
  return language == Language::Russian ? MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT)
                                       : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

bool FromMessageTable(DWORD code, LANGID language, std::u16string& out) {
  wchar_t buffer[kBufferChars] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, language, buffer, kBufferChars, nullptr);
  if (length == 0) return false;
  out.assign(reinterpret_cast<const char16_t*>(buffer), length);
  return true;
}

}  // namespace

// The system's message table in the thread's language; a system without
// that language's texts answers in its own default one. Only where the
// table has nothing at all for the code (PC/SC results on some systems) do
// the library's own texts stand in, and a code neither knows reads empty.
std::u16string SystemMessageText(HRESULT code, Language language) {
  const auto bits = static_cast<DWORD>(code);
  std::u16string out;
  if (FromMessageTable(bits, LanguageId(language), out) || FromMessageTable(bits, 0, out)) {
    return out;
  }
  // A wrapped system error is also known by its plain number.
  if (HRESULT_FACILITY(bits) == FACILITY_WIN32 &&
      (FromMessageTable(HRESULT_CODE(bits), LanguageId(language), out) ||
       FromMessageTable(HRESULT_CODE(bits), 0, out))) {
    return out;
  }
  if (const BilingualText* text = FindSystemText(bits)) return text->In(language);
  return {};
}

std::u16string SystemMessageText(HRESULT code) { return SystemMessageText(code, ThreadLanguage()); }

}  // namespace pcsc1c
