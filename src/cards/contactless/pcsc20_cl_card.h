#pragma once
// A connected contactless storage card spoken to through the PC/SC 2.0
// storage pseudo-APDUs. The commands go out exactly as given; which key
// structure, slot or value-block form a reader wants is the business of the
// card classes above. Every error carries the name of the class that raises
// it, so a descendant passes its own.
#include <cstdint>
#include <span>

#include "cards/contactless/contactless_errors.h"
#include "cards/contactless/reader_forms.h"
#include "common/bytes.h"
#include "common/wipe.h"
#include "pcsc/card.h"

namespace pcsc1c {

// The readers whose firmware presents contactless storage cards this way.
bool IsContactlessStorageReader(ReaderClass reader);

class CPCSCCard_PCSC20_CL : public CPCSCCard {
 public:
  explicit CPCSCCard_PCSC20_CL(PcscEnv env, ContactlessClass raiser = ContactlessClass::Pcsc20Cl);

  static bool IsContactlessStorageCardATR(std::span<const std::uint8_t> atr);
  static std::uint16_t CardTypeFromATR(std::span<const std::uint8_t> atr);
  // The override when set, else the type the connected card's ATR names.
  std::uint16_t GetCardType() const;
  // 0 removes the override; it outlives connections.
  void OverrideCardType(std::uint16_t cardType) { overrideCardType_ = cardType; }
  std::uint8_t ClassByte() const { return classByte_; }

  Bytes GetUID();
  void LoadKeys(std::uint8_t keyStructure, std::uint8_t keyNumber,
                std::span<const std::uint8_t> key);
  void AuthenticateBlock(std::uint16_t blockAddress, std::uint8_t keyType, std::uint8_t keyNumber);
  // Leaves Le data bytes and the status word in the response.
  void ReadBinary(std::uint16_t address, std::uint8_t le);
  void UpdateBinary(std::uint16_t address, std::span<const std::uint8_t> data);

  // Raises the error the current status word stands for; only 90 00 passes.
  virtual void CheckStatusWord();
  void TransmitChecked(const Bytes& command, std::uint32_t maxResponse);

 protected:
  ContactlessClass Raiser() const { return raiser_; }
  const char16_t* Source() const { return SourceOf(raiser_); }
  [[noreturn]] void Raise(CodedError error) const;
  // The exchanges behind LoadKeys and AuthenticateBlock for commands built
  // in a reader's own form.
  void SendLoadKeys(const Bytes& command);
  void SendAuthenticate(const Bytes& command);

  // The descendants' connects pick the connected reader's form of the
  // commands; until then, and for a reader renamed since, the form is that
  // of the reader's name.
  void PickReaderForm();
  const StorageReaderForm& Form() const;

 private:
  const StorageReaderForm* form_ = nullptr;
  ReaderClass formReader_;
  ContactlessClass raiser_;
  std::uint8_t classByte_ = 0xFF;
  std::uint16_t overrideCardType_ = 0;
};

}  // namespace pcsc1c
