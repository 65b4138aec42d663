#pragma once
// An ACS ACOS3 (or ACOS2) microprocessor card: the internal files FF00-FF07
// with the life-cycle stages they set, user files described by the file
// definition file and laid out in the card's EEPROM, the issuer code, PIN and
// application codes with their error counters, mutual authentication, secure
// messaging, and the purse.
//
// Stages: 0 (manufacturing) leaves every file open; the manufacturer file's
// bit 7 moves the card to 1 (personalisation), where the internal files take
// the issuer code to change; the personalisation file's completed bit moves
// it to 2 (user), where the user files' security attributes apply. A new
// stage is taken at the next power-on, as the chip reads its bits only then.
//
// Security attributes and the security option register use one bit per code
// number: 7 the issuer code, 6 the PIN, 1-5 the application codes. The
// option register keeps the ACOS meanings: bit 0 the purse (ACOS2), 1 triple
// DES, 2 PIN change allowed, 4 debit needs the PIN, 5 revoke debit allowed,
// 6 transaction MACs and 7 inquiry MACs under the session key.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>

#include "vcard/acos_model.h"
#include "vcard/acos_purse.h"
#include "vcard/acos_session.h"
#include "vcard/card.h"
#include "vcard/card_params.h"
#include "vcard/dispatch.h"

namespace pcsc1c::vcard {

struct AcosCardOptions {
  AcosModel model;
  Bytes serial = ParseHex("4143533300000001");
  unsigned stage = 1;
  // The code a new card comes with, "ACOSTEST".
  Bytes issuer_code = ParseHex("41434F5354455354");
  Bytes pin = Bytes(8, 0);
  // 8 bytes for DES, 16 for triple DES (left half first).
  Bytes card_key = Bytes(8, 0);
  Bytes terminal_key = Bytes(8, 0);
  std::uint8_t option_register = 0;
  std::uint8_t security_options = 0;
  std::uint8_t file_count = 0;
  std::uint8_t manufacturer_options = 0;
  // Wrong presentations a code or the terminal key survives.
  unsigned attempts = 3;
  // Fixes the challenge stream, for tests that compare it.
  std::optional<std::uint32_t> seed;
  // The secure-messaging answer with this number (1 the first since the
  // card was made) leaves with a wrong MAC, as a line fault would spoil it;
  // 0 spoils none.
  unsigned spoil_mac = 0;
};

// Reads version= revision= serial= stage= ic= pin= kc= kt= options=
// security= files= manufacturer= attempts= seed= spoil=; throws
// std::invalid_argument naming the setting that is wrong.
AcosCardOptions TakeAcosCardOptions(CardParams& params);
std::string AcosCardSummary();

class AcosCard : public Card {
 public:
  explicit AcosCard(AcosCardOptions options = {});

  Bytes Atr() const override;
  Bytes Apdu(const Bytes& command) override;
  // Ends the session, forgets the codes presented and takes the new stage.
  void PowerOn() override;

  unsigned stage() const { return stage_; }
  const AcosModel& model() const { return options_.model; }
  // The stored records, codes included, for tests that look behind the rules.
  const RecordFile& Stored(std::uint16_t id) const { return files_.at(id); }

 private:
  struct Selection {
    std::uint16_t id;
    std::optional<std::size_t> user_index;
  };

  void Fresh();
  unsigned StageFromFiles() const;
  std::uint8_t OptionRegister() const { return files_.at(0xFF02).records[0][0]; }
  std::uint8_t SecurityOptions() const { return files_.at(0xFF02).records[0][1]; }
  std::size_t FileCount() const { return files_.at(0xFF02).records[0][2]; }
  bool Submitted(unsigned code) const { return (submitted_ >> code & 1u) != 0; }

  // Files.
  bool InternalExists(std::uint16_t id) const;
  std::vector<FileDefinition> Definitions() const;
  std::size_t UserOffset(std::size_t index) const;
  bool LayoutFits(const std::vector<FileDefinition>& definitions, std::uint8_t option_register,
                  std::size_t file_count) const;
  const Selection& Selected() const;
  void RequireInternal(std::uint16_t id, bool write) const;
  void RequireUser(const FileDefinition& definition, bool write) const;
  // Checks a write into an internal file against the card's rules and
  // commits it with whatever the file's content steers.
  void WriteInternal(std::uint16_t id, std::size_t record, const Bytes& data);
  void ApplyPersonalization();
  AcosKey StoredKey(std::size_t left_record, std::size_t right_record, bool triple) const;

  AcosPurse Purse();

  Response Deliver(Bytes data);
  Response Secure(const CommandApdu& wrapped);
  Response GetResponse(const CommandApdu& apdu, const Bytes& pending) const;
  Response Select(const CommandApdu& apdu);
  Response ReadRecord(const CommandApdu& apdu) const;
  Response WriteRecord(const CommandApdu& apdu);
  Response ReadBinary(const CommandApdu& apdu) const;
  Response WriteBinary(const CommandApdu& apdu);
  Response ClearCard(const CommandApdu& apdu);
  Response GetChallenge(const CommandApdu& apdu);
  Response MutualAuthenticate(const CommandApdu& apdu);
  Response Verify(const CommandApdu& apdu);
  Response ChangePin(const CommandApdu& apdu);
  Response Inquire(const CommandApdu& apdu);
  Response Credit(const CommandApdu& apdu);
  Response Debit(const CommandApdu& apdu);
  Response Revoke(const CommandApdu& apdu);

  AcosCardOptions options_;
  InsTable table_;
  std::mt19937 random_;
  // EEPROM: survives power cycles.
  std::map<std::uint16_t, RecordFile> files_;
  Bytes user_memory_;
  // Index 0 is the terminal key, 1-7 the code numbers.
  std::array<unsigned, 8> attempts_left_{};
  // Volatile.
  unsigned stage_ = 0;
  std::optional<Selection> selected_;
  unsigned submitted_ = 0;
  AcosSession session_;
  Bytes pending_;
  bool in_secure_messaging_ = false;
  // Secure-messaging answers given, over power cycles.
  unsigned secure_answers_ = 0;
};

}  // namespace pcsc1c::vcard
