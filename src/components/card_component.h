#pragma once
// The nine methods and seven properties every card component begins with,
// applied to whatever card object the component owns. A card component
// derives from CCardComponent<Self> and lists CardMethodRows<Self>() and
// CardPropRows<Self>() ahead of its own rows.
#include <array>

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

template <class Self>
constexpr std::array<MethodDef<Self>, 9> CardMethodRows() {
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
