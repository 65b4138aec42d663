#pragma once
// The firmware of a contactless reader in front of a storage card (Mifare
// Classic, Ultralight): it makes up the PC/SC 2.0 storage-card ATR, keeps the
// keys loaded into it, and turns the class FF storage commands into card
// operations. The four supported models agree on the storage-card commands
// but differ in where keys go, in their value-block commands and in the
// status words that report a card's refusal; those differences are data.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "vcard/contactless_card.h"
#include "vcard/reader_firmware.h"

namespace pcsc1c::vcard {

enum class ReaderModel : std::uint8_t { kAcr122, kAcr128, kOmnikey, kScm };

// "acr122", "acr128", "omnikey", "scm": the names configs use.
std::optional<ReaderModel> ReaderModelByName(const std::string& name);

// 3B 8F 80 01 80 4F 0C A0 00 00 03 06 (ISO 14443 A part 3) NN NN 00 00 00 00 TCK.
Bytes StorageCardAtr(std::uint16_t card_name);

class StorageCardReader : public ReaderFirmware {
 public:
  StorageCardReader(std::shared_ptr<ContactlessCard> card, ReaderModel model);

  Bytes Atr() const override { return StorageCardAtr(card_->CardName()); }
  Bytes Apdu(const Bytes& command) override;

 private:
  Response LoadKeys(const CommandApdu& apdu);
  Response GeneralAuthenticate(const CommandApdu& apdu);
  Response Authenticate(std::uint16_t block, std::uint8_t key_type, std::uint8_t key_number);
  Response ReadBinary(const CommandApdu& apdu);
  Response UpdateBinary(const CommandApdu& apdu);
  Response AcsValue(const CommandApdu& apdu);
  Response AcsReadValue(const CommandApdu& apdu);
  Response OmnikeyValue(const CommandApdu& apdu, bool increment);
  Response ScmValue(const CommandApdu& apdu);
  // Runs a card operation and turns its refusal into this model's words.
  template <typename Operation>
  Response OnCard(Operation operation);

  std::shared_ptr<ContactlessCard> card_;
  ReaderModel model_;
  // By key number; the models' key numbers never overlap between the
  // volatile and the non-volatile store, so one map holds both.
  std::map<std::uint8_t, Bytes> keys_;
};

}  // namespace pcsc1c::vcard
