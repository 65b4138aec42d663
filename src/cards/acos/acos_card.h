#pragma once
// ACS ACOS2 and ACOS3 microprocessor cards: identification and the internal
// configuration files, user files and memory accounting, codes and keys,
// mutual authentication with its session key, secure messaging over the
// record and binary commands, and the electronic purse. The operations are
// split over acos_card.cpp (command layer), acos_files.cpp (user files),
// acos_security.cpp (codes, keys and secure messaging) and
// acos_account.cpp (the purse).
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <utility>

#include "cards/acos/acos_commands.h"
#include "cards/acos/acos_secure_messaging.h"
#include "pcsc/card.h"

namespace pcsc1c {

class CPCSCCard_ACOS : public CPCSCCard {
 public:
  explicit CPCSCCard_ACOS(PcscEnv env);
  // The session key does not outlive the object.
  ~CPCSCCard_ACOS() override;

  // T=0 only; a card whose ATR is not an ACOS one is refused while the
  // check is enforced, and left disconnected.
  void Connect() override;
  // Ends the session, turns secure messaging off and forgets the caches.
  void Disconnect() override;

  bool ATRCheckEnforced() const { return atrCheckEnforced_; }
  void SetATRCheckEnforced(bool enforced) { atrCheckEnforced_ = enforced; }

  // --- Command layer ---
  // Raises what the current status word stands for; 90 00, 91xx, 61xx and
  // 6Cxx pass.
  void CheckStatusWord();
  void TransmitChecked(const Bytes& command, std::uint32_t maxResponse);
  // With secure messaging on, the command goes out wrapped and its answer
  // comes back opened: the response and status word are the inner ones.
  // Pending data is fetched either way.
  void TransmitSM(std::span<const std::uint8_t> command);
  void TransmitSMWithCommonSWCheck(std::span<const std::uint8_t> command);
  void GetResponse();

  // The file index the card reports (SW2 of a 91xx answer), else 0xFF.
  // Always sent plain.
  std::uint8_t SelectFile(std::uint16_t fileId);
  // Leaves the record and the status word in the response.
  void ReadRecord(std::uint8_t record, std::uint8_t length);
  // The data's length is the length written, 1 to 255 bytes.
  void WriteRecord(std::span<const std::uint8_t> data, std::uint8_t record);
  void ReadBinaryBlock(std::uint16_t offset, std::uint8_t length);
  void WriteBinaryBlock(std::span<const std::uint8_t> data, std::uint16_t offset);
  void ClearCard();

  // Read from the card once per connection.
  std::uint32_t GetVersion();
  bool IsBuggedACOS3_KcKt();
  AcosBlock GetSerialNumber();
  // 0 or 1 from the manufacturer options, 2 once personalisation completed.
  std::uint8_t GetStage();

  std::uint8_t ReadManufacturerOptions();
  void Manufacture(std::uint8_t options);
  struct PersonalizationOptions {
    std::uint8_t optionRegister = 0;
    std::uint8_t securityOptionRegister = 0;
    std::uint8_t fileCount = 0;
  };
  PersonalizationOptions ReadPersonalizationOptions();
  void Personalize(std::uint8_t optionRegister, std::uint8_t securityOptionRegister,
                   std::uint8_t fileCount, bool completed);

  // Bits per second; kFastestCardSpeed picks the fastest the card has.
  void SetCardSpeed(std::uint32_t rate);
  std::uint32_t GetCardSpeed();

  // --- User files ---
  FileDefinition ReadFileDefinitionBlockEx(std::uint8_t index);
  void WriteFileDefinitionBlockEx(std::uint8_t index, const FileDefinition& file);
  // A transparent file of `size` bytes: a binary file from version 324 on,
  // laid out as records below. Returns the size the card gives it.
  std::uint32_t WriteBinaryFileDefinitionBlock(std::uint8_t index, std::uint16_t fileId,
                                               std::uint16_t size, std::uint8_t readAttribute,
                                               std::uint8_t writeAttribute, std::uint8_t flags);
  void ZeroFileDefinitionBlock(std::uint8_t index);
  void ZeroAllFileDefinitionBlocksFrom(std::uint8_t index);
  struct MemorySpace {
    std::uint32_t total = 0;
    std::uint32_t free = 0;
  };
  MemorySpace GetMemorySpace();
  std::uint8_t GetMaximumFileRecordsCount(std::uint8_t recordLength);
  std::uint32_t GetMaximumBinaryFileSize();
  // Any byte range of a user file, binary or records; the bytes are left
  // in the response without status bytes.
  void ReadBinaryFile(std::uint16_t fileId, std::uint32_t offset, std::uint32_t length);
  void WriteBinaryFile(std::uint16_t fileId, std::span<const std::uint8_t> data,
                       std::uint32_t offset);

  // --- Security ---
  // Leaves the 8-byte challenge and the status word in the response and
  // seeds the sequence block from it.
  void GetChallenge();
  static AcosBlock MakeTerminalRandom();
  // Returns the session key.
  AcosBlock MutualAuthenticate1(const AcosBlock& cardKey, const AcosBlock& terminalKey);
  // Keys as left and right halves; returns the session key halves.
  std::pair<AcosBlock, AcosBlock> MutualAuthenticate3(const AcosBlock& cardKeyLeft,
                                                      const AcosBlock& cardKeyRight,
                                                      const AcosBlock& terminalKeyLeft,
                                                      const AcosBlock& terminalKeyRight);
  void EncryptWithSessionKey(AcosBlock& block) const;
  void DecryptWithSessionKey(AcosBlock& block) const;
  // The text arrives in the thread's ANSI code page, converted by the caller.
  static AcosBlock MakeBinaryCode(std::span<const std::uint8_t> ansiText);
  void Verify(std::uint8_t codeNumber, const AcosBlock& code, bool encrypt);
  void ChangePIN(const AcosBlock& pin, bool decrypt);
  void WriteSecurityFile(std::uint8_t record, const AcosBlock& key);

  // Secure messaging needs the session key of a completed mutual
  // authentication: without one it is refused (ACOS error 8).
  void SMEnable(bool enable);
  bool SMIsEnabled() const { return smEnabled_; }
  bool Authenticated() const { return authenticated_; }
  const SequenceBlock& Sequence() const { return sequence_; }

  // --- Account ---
  void WriteAccountSecurityFile1(std::uint8_t keyNumber, const AcosBlock& key);
  void WriteAccountSecurityFile3(std::uint8_t keyNumber, const AcosBlock& left,
                                 const AcosBlock& right);
  void InitAccount(std::uint32_t accountId, std::uint32_t balance, std::uint32_t maximumBalance,
                   std::uint32_t creditReference, std::uint32_t debitReference);
  // The second key is needed only on a card whose purse uses triple DES.
  AccountInquiry InquireAccount(std::uint8_t keyNumber, const AcosBlock& key1,
                                const std::optional<AcosBlock>& key2);
  void Credit(const AcosBlock& key1, const std::optional<AcosBlock>& key2, std::uint32_t amount);
  void Debit(const AcosBlock& key1, const std::optional<AcosBlock>& key2, std::uint32_t amount,
             bool certificate);
  void RevokeDebit(const AcosBlock& key1, const std::optional<AcosBlock>& key2,
                   std::uint32_t amount);

 private:
  // What one exchange under secure messaging gave: the answer for the host
  // (the inner one once opened, else the card's as it sent it) and the
  // error to raise once that answer is kept, if any.
  struct SmAnswer {
    Bytes response;
    std::exception_ptr failure;
  };
  // The exchange in secure-messaging mode: the plain command goes out
  // wrapped, pending data is fetched and the answer opened. Errors of the
  // card's answer come back in the result; a refused exchange raises.
  SmAnswer ExchangeWrapped(std::span<const std::uint8_t> command);
  void ResetState() noexcept;
  [[noreturn]] void Raise(CodedError error) const;
  // GET RESPONSE for the answer a 61xx or 6Cxx status word announces,
  // always plain. The answer lands in `answer` as the card sent it before
  // its status word is read and its length checked, so that a failure still
  // leaves it for the host.
  void FetchPending(std::uint16_t sw, Bytes& answer);
  // Response bytes the last command must have left, status word included.
  void ExpectResponseLength(std::size_t length) const;
  // A file definition block of the file definition file, already selected.
  FileDefinition ReadSelectedBlock(std::uint8_t index, std::uint8_t blockLength);
  AcosBlock PurseMac(std::span<const std::uint8_t> input, const AcosBlock& key1,
                     const std::optional<AcosBlock>& key2, bool tripleDes,
                     bool sessionEncrypted) const;
  AcosBlock Authenticate(const AcosBlock& encryptedChallenge, const AcosBlock& terminalRandom);
  AcosBlock Authenticate1(const AcosBlock& cardKey, const AcosBlock& terminalKey);
  std::pair<AcosBlock, AcosBlock> Authenticate3(const AcosBlock& cardKeyLeft,
                                                const AcosBlock& cardKeyRight,
                                                const AcosBlock& terminalKeyLeft,
                                                const AcosBlock& terminalKeyRight);
  void EndSession() noexcept;

  bool atrCheckEnforced_ = true;
  AcosSessionKey sessionKey_;
  bool authenticated_ = false;
  SequenceBlock sequence_{};
  std::uint32_t version_ = 0;
  bool smEnabled_ = false;
  AcosBlock serial_{};
};

}  // namespace pcsc1c
