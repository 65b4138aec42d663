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
  DWORD event = current;
  bool changed = true;
  try {
    event = info_.GetStatusChange(reader, current, timeout);
  } catch (const CPCSCException& e) {
    if (static_cast<std::uint32_t>(e.GetCode()) != scard::kTimeout) throw;
    changed = false;
  }
  if (wantsChanged) a.Set(4, TruthValue(changed));
  if (wantsState) a.Set(3, static_cast<std::int32_t>(static_cast<std::uint32_t>(event)));
}

void CPCSCInfo1C::GetReaderName(Args& a) {
  const std::int32_t index = a.Int(0);
  if (index < 0) throw CAtlException(kInvalidArg);
  const auto i = static_cast<std::size_t>(index);
  a.Set(1, i < readers_.size() ? readers_[i] : std::u16string());
}

IUnknownLike* factories::CreatePCSCInfo() {
  return static_cast<IInitDone*>(new CPCSCInfo1C(SystemPcscEnv()));
}

}  // namespace pcsc1c
