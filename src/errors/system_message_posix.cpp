#include "errors/catalogue.h"
#include "errors/system_message.h"
#include "errors/system_texts.h"

namespace pcsc1c {

namespace {

constexpr std::size_t kMaxChars = 255;

}  // namespace

// There is no system message table here: strerror speaks of errno, not of
// the Windows errors these codes carry, and pcsc-lite's texts are English
// only. The library's own tables stand in for it, in the thread's language.
std::u16string SystemMessageText(HRESULT code, Language language) {
  const BilingualText* text = FindSystemText(static_cast<std::uint32_t>(code));
  std::u16string out =
      text != nullptr ? std::u16string(text->In(language)) : UnknownErrorText(code, language);
  if (out.size() > kMaxChars) out.resize(kMaxChars);
  return out;
}

std::u16string SystemMessageText(HRESULT code) { return SystemMessageText(code, ThreadLanguage()); }

}  // namespace pcsc1c
