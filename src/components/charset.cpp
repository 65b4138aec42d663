/*
 * Converts between UTF-16 text and the bytes of a Windows ANSI code page by table lookup. Both
 * directions ask PageFor for the page's tables, which are built on first use, kept in a static
 * slot and then shared by the threads without taking the lock.
 */
#include "components/charset.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "common/code_page.h"
#include "components/code_page_tables.h"

namespace pcsc1c {

namespace {

constexpr std::uint8_t kDefaultChar = '?';
constexpr std::uint32_t kFirstCodePage = 1250;
constexpr std::uint32_t kLastCodePage = 1258;

// Built on first use only: most processes never need more than one page.
struct PageSlot {
  // Callers that do not hold the mutex look at this pointer alone; owner is touched under the
  // mutex.
  std::atomic<const CodePageTables*> ready{nullptr};
  std::unique_ptr<CodePageTables> owner;
};

const CodePageTables& PageFor(std::uint32_t codePage) {
  static PageSlot slots[kLastCodePage - kFirstCodePage + 1];
  static std::mutex building;
  if (codePage < kFirstCodePage || codePage > kLastCodePage) codePage = kWesternCodePage;
  // 1250 gives slot 0 and 1258 slot 8; the fallback above keeps the index inside the array.
  PageSlot& slot = slots[codePage - kFirstCodePage];
  if (const CodePageTables* page = slot.ready.load(std::memory_order_acquire)) return *page;
  // A failed build leaves the slot empty, and the next call tries again.
  std::lock_guard guard(building);
  // Tested again under the lock, since another thread may have built the page while this one
  // waited.
  if (!slot.owner) {
    auto tables = std::make_unique<CodePageTables>();
    tables->encode.fill(CodePageTables::kUnmapped);
    LoadCodePageTables(codePage, *tables);
    slot.owner = std::move(tables);
    // Stored last, so a thread that sees the pointer also sees the filled tables.
    slot.ready.store(slot.owner.get(), std::memory_order_release);
  }
  return *slot.owner;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

Bytes EncodeAnsi(std::u16string_view text, std::uint32_t codePage) {
  const CodePageTables& page = PageFor(codePage);
  Bytes out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A pair is one character, and no ANSI page has it.
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      out.push_back(kDefaultChar);
      ++i;
      continue;
    }
    // Entries are 16 bits wide so that byte 0xFF differs from the marker 0xFFFF.
    const std::uint16_t b = page.encode[text[i]];
    out.push_back(b == CodePageTables::kUnmapped ? kDefaultChar : static_cast<std::uint8_t>(b));
  }
  return out;
}

std::u16string DecodeAnsi(const std::uint8_t* data, std::size_t length, std::uint32_t codePage) {
  const CodePageTables& page = PageFor(codePage);
  std::u16string out(length, u'\0');
  for (std::size_t i = 0; i < length; ++i) out[i] = page.decode[data[i]];
  return out;
}

}  // namespace pcsc1c
