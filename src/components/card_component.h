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

// Not a template, so its method bodies are compiled once in the .cpp file and not again for every
// component type.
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
  // Held by reference and not owned, so the card must live as long as this object.
  CPCSCCard& card_;
  // Passed to the value conversions in the property setters; only the pointer is kept, so the text
  // must outlive this object.
  const char16_t* source_;
};

// The common part sits on the component's primary base path: the table
// rows point at members of the component's own class chain, never at a
// secondary base.
template <class Self>
class CCardComponent : public CTableComponent<Self> {
 public:
  // This base is constructed before the members of the derived component. A card that is such a
  // member does not exist yet at this point, so the constructor may only bind the reference and
  // must not call the card.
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

// A null setter marks a property that has no way to be written: ATR, Response and StatusWord come
// from the card alone. The numbers match the row positions, 0 to 6.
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

// clang-format off
inline constexpr std::array<MethodDoc, 9> kCardMethodDocs{{
    {u"Status", "out number State(the reader state bits); out number Protocol(1 T=0, 2 T=1)", "",
     "4"},
    {u"AdjustReaderMode", "", "ACS readers: the card type 0 (any), see AdjustReaderModeForACSReader",
     "6, 10"},
    {u"AdjustReaderModeForACSReader", "in number CardType(the ACS card type code)",
     "ACS CCID readers: the type applied at every later Connect; ACR38 firmware: set at once "
     "through a direct connection of its own; other readers: nothing", "6, 10"},
    {u"Connect", "", "ATR; a connection already open is closed first", "6, 10"},
    {u"BeginTransaction", "", "", "4"},
    {u"Transmit", "in text Command(hex, any length); in number MaxResponseLength(bytes of room)",
     "Response (status word included), StatusWord", "0, 4"},
    {u"Control", "in number ControlCode; in text Input(hex, any length); in number "
     "MaxOutputLength(bytes of room)", "Response", "0, 4"},
    {u"EndTransaction", "", "", "4, 5"},
    {u"Disconnect", "", "ATR empty; Response and StatusWord kept", ""},
}};

inline constexpr std::array<PropDoc, 7> kCardPropDocs{{
    {u"ConnectionReader", "text: the reader name; written while connected, it applies at the next "
     "Connect"},
    {u"ConnectionShareMode", "number: 1 exclusive, 2 shared (default), 3 direct"},
    {u"ConnectionPreferredProtocols", "number: bits 1 T=0, 2 T=1; default 3"},
    {u"ConnectionDisconnectDisposition", "number: 0 leave (default), 1 reset, 2 unpower, 3 eject"},
    {u"ATR", "text (hex): the connected card's ATR; empty when not connected"},
    {u"Response", "text (hex): the last answer, status word bytes included"},
    {u"StatusWord", "number 0-65535: SW1*256+SW2 of the last exchange; 0 when it failed"},
}};
// clang-format on

// A card component's descriptions: the common nine, then those of its
// family and its own.
template <class Doc, std::size_t A, std::size_t B>
constexpr std::array<Doc, A + B> JoinDocs(const std::array<Doc, A>& first,
                                          const std::array<Doc, B>& second) {
  std::array<Doc, A + B> all{};
  for (std::size_t i = 0; i < A; ++i) all[i] = first[i];
  for (std::size_t i = 0; i < B; ++i) all[A + i] = second[i];
  return all;
}

template <std::size_t N>
constexpr auto WithCardMethodDocs(const MethodDoc (&own)[N]) {
  return JoinDocs(kCardMethodDocs, std::to_array(own));
}

template <std::size_t F, std::size_t N>
constexpr auto WithCardMethodDocs(const std::array<MethodDoc, F>& family,
                                  const MethodDoc (&own)[N]) {
  return JoinDocs(JoinDocs(kCardMethodDocs, family), std::to_array(own));
}

// A family whose Connect checks the reader or the card says so in its own row.
template <std::size_t N>
constexpr std::array<MethodDoc, N> WithConnectDoc(std::array<MethodDoc, N> rows, const char* sets,
                                                  const char* errors) {
  rows[3] = {kCardMethodDocs[3].english, kCardMethodDocs[3].params, sets, errors};
  return rows;
}

}  // namespace pcsc1c
