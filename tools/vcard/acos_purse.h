#pragma once
// The card's electronic purse. Its state lives in the account file: two
// copies of transaction type, balance and transaction counter, each sealed
// by a checksum, so a transaction writes the older copy and a torn write
// leaves the other one standing; the newer valid copy is the balance, and
// the older one is what a revoked debit goes back to. Every transaction
// carries a MAC under one of the four purse keys of the account security
// file, over the amount, the terminal reference, the account identifier and
// the counter the transaction will take.
#include <cstdint>
#include <optional>

#include "vcard/acos_model.h"
#include "vcard/acos_session.h"
#include "vcard/bytes.h"

namespace pcsc1c::vcard {

// Option register bits the purse obeys.
namespace purse_option {
inline constexpr std::uint8_t kTripleDes = 0x02;
inline constexpr std::uint8_t kDebitNeedsPin = 0x10;
inline constexpr std::uint8_t kRevokeDebit = 0x20;
inline constexpr std::uint8_t kTransactionsUnderSession = 0x40;
inline constexpr std::uint8_t kInquiryUnderSession = 0x80;
}  // namespace purse_option
// Manufacturer option: the inquiry MAC also covers both terminal references.
inline constexpr std::uint8_t kLongInquiryMac = 0x40;

// Transaction types as the inquiry reports the last one.
enum class PurseTransaction : std::uint8_t { kNone = 0, kDebit = 1, kRevoke = 2, kCredit = 3 };

struct PurseContext {
  RecordFile& account;     // FF05
  const RecordFile& keys;  // FF06
  std::uint8_t option_register = 0;
  std::uint8_t manufacturer_options = 0;
  const AcosSession& session;
  bool pin_submitted = false;
};

// Each operation throws StatusWordError for what the card refuses: 69 85
// for an account that is not set up (or a revoke with no debit to undo, or
// a MAC that wants a session there is none of), 69 82 for a MAC that does
// not match or a debit without the PIN it needs, 69 66 for a revoke the
// options do not allow, 6B 20 for an amount over the maximum or the
// balance, 6F 10 once the counter is used up, 67 00 and 6A 86 for a
// malformed command. Nothing changes on a refusal.
class AcosPurse {
 public:
  explicit AcosPurse(PurseContext context) : c_(context) {}

  // The 25-byte answer: MAC, type, balance, identifier, counter, maximum,
  // credit and debit terminal references.
  Bytes Inquire(std::uint8_t key, const Bytes& terminal_random) const;
  void Credit(const Bytes& data);
  // Returns the debit certificate when one is asked for.
  std::optional<Bytes> Debit(const Bytes& data, bool certificate);
  void Revoke(const Bytes& data);

 private:
  struct State {
    std::size_t copy;
    PurseTransaction type;
    std::uint32_t balance;
    std::uint16_t counter;
  };

  std::optional<State> Copy(std::size_t copy) const;
  State Current() const;
  std::optional<State> Previous(const State& current) const;
  void Store(const State& current, PurseTransaction type, std::uint32_t balance);
  Block Mac(std::uint8_t key, const Bytes& data, bool under_session) const;
  void CheckMac(std::uint8_t key, const Bytes& input, const Bytes& mac) const;
  Bytes TransactionInput(std::uint8_t ins, std::uint32_t amount, const Bytes& reference,
                         const State& state) const;

  PurseContext c_;
};

}  // namespace pcsc1c::vcard
