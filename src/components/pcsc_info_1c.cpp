#include "components/pcsc_info_1c.h"

#include "addin/class_ids.h"
#include "components/factories.h"
#include "errors/exceptions.h"

namespace pcsc1c {

const ComponentInfo CPCSCInfo1C::kInfo{kPCSCInfoNames, kIID_IPCSCInfo};

const CPCSCInfo1C::Method CPCSCInfo1C::kMethodRows[] = {
    {0, u"ListReaders", 1, &CPCSCInfo1C::ListReaders},
    {1, u"IsCardInserted", 2, &CPCSCInfo1C::IsCardInserted},
    {2, u"GetCardATR", 2, &CPCSCInfo1C::GetCardATR},
    {3, u"GetStatusChange", 5, &CPCSCInfo1C::GetStatusChange},
    {4, u"GetReaderName", 2, &CPCSCInfo1C::GetReaderName},
};
const std::span<const CPCSCInfo1C::Method> CPCSCInfo1C::kMethods = kMethodRows;
// clang-format off
namespace {
constexpr MethodDoc kMethodDocRows[] = {
    {u"ListReaders", "out number Count", "the reader list GetReaderName reads", ""},
    {u"IsCardInserted", "in text Reader; out number Inserted(-1 a card is present, 0 none)", "", ""},
    {u"GetCardATR", "in text Reader; out text ATR(hex; empty when no readable card; pass a non-empty value, or the result is 0x80004003)", "", ""},
    {u"GetStatusChange", "in text Reader; in number Timeout(ms, -1 no limit); in number CurrentState(state bits); out number EventState(state bits; written only when not empty or 0); out number Changed(-1 changed, 0 timed out; written only when not empty or 0)", "", ""},
    {u"GetReaderName", "in number Index(from 0; negative raises 0x80070057); out text Name(empty at or past the count)", "", ""},
};
}  // namespace
// clang-format on
const std::span<const MethodDoc> CPCSCInfo1C::kMethodDocs = kMethodDocRows;

CPCSCInfo1C::CPCSCInfo1C(PcscEnv env) : CTableComponent(kInfo), info_(env) {}

void CPCSCInfo1C::ListReaders(Args& a) {
  info_.ListReaders(readers_);
  a.Set(0, static_cast<std::int32_t>(readers_.size()));
}

void CPCSCInfo1C::IsCardInserted(Args& a) { a.Set(1, TruthValue(info_.IsCardInserted(a.Text(0)))); }

void CPCSCInfo1C::GetCardATR(Args& a) {
  // A script that passes no place for the ATR gets E_POINTER, as a host
  // would for a missing output, and nothing is asked of the reader.
  if (a.IsZero(1)) {
    a.SetResult(kPointer);
    return;
  }
  a.SetHex(1, info_.GetCardATR(a.Text(0)));
}

void CPCSCInfo1C::GetStatusChange(Args& a) {
  const std::u16string reader = a.Text(0);
  const auto timeout = static_cast<DWORD>(a.U32(1));
  const auto current = static_cast<DWORD>(a.U32(2));
  // Outputs are written only where the script passed a non-zero value.
  const bool wantsState = !a.IsZero(3);
  const bool wantsChanged = !a.IsZero(4);
  // Starting from the caller's own state means a timeout reports that state back unchanged.
  DWORD event = current;
  bool changed = true;
  try {
    event = info_.GetStatusChange(reader, current, timeout);
  } catch (const CPCSCException& e) {
    // A timeout is an ordinary "nothing changed" answer; other card errors go on to the caller,
    // leaving both outputs unwritten.
    if (static_cast<std::uint32_t>(e.GetCode()) != scard::kTimeout) throw;
    changed = false;
  }
  if (wantsChanged) a.Set(4, TruthValue(changed));
  if (wantsState) a.Set(3, static_cast<std::int32_t>(static_cast<std::uint32_t>(event)));
}

void CPCSCInfo1C::GetReaderName(Args& a) {
  const std::int32_t index = a.Int(0);
  // Must precede the cast: -1 would turn into a huge index and pass for one beyond the end.
  if (index < 0) throw CAtlException(kInvalidArg);
  const auto i = static_cast<std::size_t>(index);
  // An index past the list, or a call before ListReaders, yields an empty name, not an error.
  a.Set(1, i < readers_.size() ? readers_[i] : std::u16string());
}

IUnknownLike* factories::CreatePCSCInfo() {
  return static_cast<IInitDone*>(new CPCSCInfo1C(SystemPcscEnv()));
}

}  // namespace pcsc1c
