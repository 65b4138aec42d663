#pragma once
// A connection to the card in one named reader: connection parameters,
// transactions, APDU and control exchanges, and the last response where the
// host can read it. Card families derive from it and override the virtual
// operations they handle differently.
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "common/atr.h"
#include "common/bytes.h"
#include "pcsc/context.h"
#include "pcsc/reader_class.h"
#include "pcsc/status_words.h"

namespace pcsc1c {

// pcsc-lite never returns more than its extended APDU buffer, so a larger
// response room would only be memory asked for in vain.
inline constexpr std::uint32_t kMaxResponseRoom = 65548;

class CPCSCCard : public CPCSCAutoEstablishContext {
 public:
  explicit CPCSCCard(PcscEnv env);
  ~CPCSCCard() override;

  virtual void AdjustReaderMode();
  virtual void Connect();
  virtual void BeginTransaction();
  virtual void EndTransaction();
  // Closes the card handle even when the service refuses the disposition
  // (the handle is then closed leaving the card), and raises that refusal.
  virtual void Disconnect();

  void SetReaderName(std::u16string name);
  const std::u16string& ReaderName() const { return readerName_; }
  DWORD ShareMode() const { return shareMode_; }
  void SetShareMode(DWORD v) { shareMode_ = v; }
  DWORD PreferredProtocols() const { return preferredProtocols_; }
  void SetPreferredProtocols(DWORD v) { preferredProtocols_ = v; }
  DWORD DisconnectDisposition() const { return disposition_; }
  void SetDisconnectDisposition(DWORD v) { disposition_ = v; }

  void CheckConnected() const;
  bool Connected() const { return card_ != 0; }
  struct StatusInfo {
    DWORD state;
    DWORD protocol;
  };
  StatusInfo Status();
  // One exchange as the host sees it: the response and the status word of
  // the last command are kept for the Response and StatusWord properties.
  void Transmit(const std::uint8_t* command, std::size_t length, std::uint32_t maxResponse);
  void Transmit(const Bytes& command, std::uint32_t maxResponse) {
    Transmit(command.data(), command.size(), maxResponse);
  }
  // Transmit, then the status word read through the family's table: a
  // failing one raises the family's error, with the response still kept.
  void Command(const Bytes& command, std::uint32_t maxResponse, const StatusWordMap& map);
  void Control(DWORD code, const std::uint8_t* input, std::size_t length, std::uint32_t maxOutput);
  void AdjustReaderModeForACSReader(std::uint32_t cardType);

  Bytes Atr() const {
    return Bytes(atr_.begin(), atr_.begin() + static_cast<std::ptrdiff_t>(atrLength_));
  }
  const Bytes& Response() const { return response_; }
  std::uint16_t StatusWord() const { return statusWord_; }
  ReaderClass Class() const { return class_; }
  std::uint32_t TransactionCount() const { return transactions_; }
  std::uint32_t AcsCardType() const { return acsCardType_; }
  SCARDHANDLE handle() const { return card_; }
  DWORD ActiveProtocol() const { return activeProtocol_; }

 protected:
  // The wire exchange: command bytes in, response bytes (status word
  // included) out, at most `maxResponse` of them. A family that wraps its
  // commands (secure messaging) overrides it and sends the wrapped bytes
  // through this base version; everything above sees plain APDUs.
  virtual Bytes Exchange(const std::uint8_t* command, std::size_t length,
                         std::uint32_t maxResponse);
  // A family whose operation gathers its result from several exchanges (a
  // long read) leaves the gathered bytes where the host reads responses.
  void SetResponse(Bytes response) { response_ = std::move(response); }
  // An answer the family took through Exchange itself is kept as Transmit
  // keeps its own: the bytes and the status word they end with.
  void KeepAnswer(Bytes response);
  // An answer that carries a secret (a PIN echoed back, a key read from the
  // card) is overwritten and emptied once the operation is done with it,
  // whichever way the operation ends: it stays neither where the host reads
  // responses nor in memory let go. The status word is kept.
  class SecretResponse {
   public:
    explicit SecretResponse(CPCSCCard& card) : card_(card) {}
    SecretResponse(const SecretResponse&) = delete;
    SecretResponse& operator=(const SecretResponse&) = delete;
    ~SecretResponse();

   private:
    CPCSCCard& card_;
  };
  // Disconnect through the virtual slot on a path that is already failing:
  // the first error is the one to report.
  void DisconnectQuietly() noexcept;
  // A connection a vendor library opened itself: its card handle stands in
  // for SCardConnect's, and the ATR is read through it as a connect reads
  // it. Returns the service's answer to that status query.
  LONG AdoptCard(SCARDHANDLE card);
  // Forgets a handle the vendor library has closed itself.
  void ForgetCard() noexcept { card_ = 0; }

  // Holds the card for the commands of one operation that takes several
  // exchanges, so that no other process's command lands between them: one
  // PC/SC transaction from construction to destruction, ended on every
  // path. Inside a transaction the script holds, or inside another
  // operation, it adds nothing, as the card is held already. It ends
  // leaving the card as it is: the disconnect disposition belongs to the
  // script's own transactions, and a reset there would undo what the
  // operation set up. Not connected, it does nothing and the operation's
  // first exchange reports it.
  class OneTransaction {
   public:
    explicit OneTransaction(CPCSCCard& card);
    ~OneTransaction();
    OneTransaction(const OneTransaction&) = delete;
    OneTransaction& operator=(const OneTransaction&) = delete;

   private:
    CPCSCCard& card_;
    // The handle the transaction was begun on; 0 when none was begun.
    SCARDHANDLE held_ = 0;
  };

 private:
  void SelectAcsCardType();
  // Closes the handle; returns the service's first refusal.
  LONG CloseCard() noexcept;
  // Raises a failed call on the card handle. A handle that died with the
  // service is forgotten: it cannot come back, the card must be connected
  // again, and the error says the card is not connected.
  void CheckCardResult(LONG result);

  std::array<std::uint8_t, kAtrSize> atr_{};
  std::size_t atrLength_ = 0;
  Bytes response_;
  std::uint16_t statusWord_ = 0;
  ReaderClass class_;
  std::u16string readerName_;
  DWORD shareMode_ = SCARD_SHARE_SHARED;
  DWORD preferredProtocols_ = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
  DWORD disposition_ = SCARD_LEAVE_CARD;
  SCARDHANDLE card_ = 0;
  DWORD activeProtocol_ = 0;
  std::uint32_t transactions_ = 0;
  // Operations running inside one another; only the outermost holds a
  // transaction.
  std::uint32_t operations_ = 0;
  std::uint32_t acsCardType_ = 0;
};

}  // namespace pcsc1c
