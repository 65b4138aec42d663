#pragma once
// The nine methods and seven properties every card component begins with,
// applied to whatever card object the component owns. A card component
// derives from CCardComponent<Self>, joins its own method rows to the common
// ones with JoinCardMethodRows and lists CardPropRows<Self>() ahead of its
// own properties.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "addin/component_base.h"
#include "pcsc/card.h"

namespace pcsc1c {

class CardCommon {
 public:
  CardCommon(CPCSCCard& card, const char16_t* source) : card_(card), source_(source) {}

  void Status(Args& a);
  void AdjustReaderMode(Args& a);
  void AdjustReaderModeForACSReader(Args& a);
  void Connect(Args& a);
  void BeginTransaction(Args& a);
  void Transmit(Args& a);
  void Control(Args& a);
  void EndTransaction(Args& a);
  void Disconnect(Args& a);

  HostValue GetReader();
  void SetReader(const HostValue& v);
  HostValue GetShareMode();
  void SetShareMode(const HostValue& v);
  HostValue GetProtocols();
  void SetProtocols(const HostValue& v);
  HostValue GetDisposition();
  void SetDisposition(const HostValue& v);
  HostValue GetAtr();
  HostValue GetResponse();
  HostValue GetStatusWord();

 private:
  CPCSCCard& card_;
  const char16_t* source_;
};

// The common part sits on the component's primary base path: the table
// rows point at members of the component's own class chain, never at a
// secondary base.
template <class Self>
class CCardComponent : public CTableComponent<Self> {
 public:
  CCardComponent(const ComponentInfo& info, CPCSCCard& card)
      : CTableComponent<Self>(info), common_(card, info.extensionName) {}

  void Status(Args& a) { common_.Status(a); }
  void AdjustReaderMode(Args& a) { common_.AdjustReaderMode(a); }
  void AdjustReaderModeForACSReader(Args& a) { common_.AdjustReaderModeForACSReader(a); }
  void Connect(Args& a) { common_.Connect(a); }
  void BeginTransaction(Args& a) { common_.BeginTransaction(a); }
  void Transmit(Args& a) { common_.Transmit(a); }
  void Control(Args& a) { common_.Control(a); }
  void EndTransaction(Args& a) { common_.EndTransaction(a); }
  void Disconnect(Args& a) { common_.Disconnect(a); }

  HostValue GetReader() { return common_.GetReader(); }
  void SetReader(const HostValue& v) { common_.SetReader(v); }
  HostValue GetShareMode() { return common_.GetShareMode(); }
  void SetShareMode(const HostValue& v) { common_.SetShareMode(v); }
  HostValue GetProtocols() { return common_.GetProtocols(); }
  void SetProtocols(const HostValue& v) { common_.SetProtocols(v); }
  HostValue GetDisposition() { return common_.GetDisposition(); }
  void SetDisposition(const HostValue& v) { common_.SetDisposition(v); }
  HostValue GetAtr() { return common_.GetAtr(); }
  HostValue GetResponse() { return common_.GetResponse(); }
  HostValue GetStatusWord() { return common_.GetStatusWord(); }

 private:
  CardCommon common_;
};

inline constexpr std::size_t kCardCommonMethods = 9;

template <class Self>
constexpr std::array<MethodDef<Self>, kCardCommonMethods> CardMethodRows() {
  return {{
      {0, u"Status", 2, &Self::Status},
      {1, u"AdjustReaderMode", 0, &Self::AdjustReaderMode},
      {2, u"AdjustReaderModeForACSReader", 1, &Self::AdjustReaderModeForACSReader},
      {3, u"Connect", 0, &Self::Connect},
      {4, u"BeginTransaction", 0, &Self::BeginTransaction},
      {5, u"Transmit", 2, &Self::Transmit},
      {6, u"Control", 3, &Self::Control},
      {7, u"EndTransaction", 0, &Self::EndTransaction},
      {8, u"Disconnect", 0, &Self::Disconnect},
  }};
}

// A card component's method rows: the common nine, then the family's own
// numbered on from there. `Count` is the component's name-table count, so a row
// left out, one too many or one out of its place fails the build instead of
// a host's lookup.
template <std::int32_t Count, class Self, std::size_t Own>
consteval std::array<MethodDef<Self>, static_cast<std::size_t>(Count)> JoinCardMethodRows(
    const MethodDef<Self> (&own)[Own]) {
  static_assert(kCardCommonMethods + Own == static_cast<std::size_t>(Count),
                "the method rows and the component's name table differ in count");
  std::array<MethodDef<Self>, static_cast<std::size_t>(Count)> rows{};
  const auto common = CardMethodRows<Self>();
  std::copy(common.begin(), common.end(), rows.begin());
  for (std::size_t k = 0; k < Own; ++k) {
    if (own[k].number != static_cast<std::int32_t>(common.size() + k)) {
      throw "a method row out of its place";
    }
    rows[common.size() + k] = own[k];
  }
  return rows;
}

// The generic card's rows are the common nine alone.
template <std::int32_t Count, class Self>
consteval std::array<MethodDef<Self>, static_cast<std::size_t>(Count)> JoinCardMethodRows() {
  static_assert(kCardCommonMethods == static_cast<std::size_t>(Count),
                "the method rows and the component's name table differ in count");
  return CardMethodRows<Self>();
}

template <class Self>
constexpr std::array<PropDef<Self>, 7> CardPropRows() {
  return {{
      {0, u"ConnectionReader", &Self::GetReader, &Self::SetReader},
      {1, u"ConnectionShareMode", &Self::GetShareMode, &Self::SetShareMode},
      {2, u"ConnectionPreferredProtocols", &Self::GetProtocols, &Self::SetProtocols},
      {3, u"ConnectionDisconnectDisposition", &Self::GetDisposition, &Self::SetDisposition},
      {4, u"ATR", &Self::GetAtr, nullptr},
      {5, u"Response", &Self::GetResponse, nullptr},
      {6, u"StatusWord", &Self::GetStatusWord, nullptr},
  }};
}

}  // namespace pcsc1c
