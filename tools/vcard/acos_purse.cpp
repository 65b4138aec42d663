/*
 * Runs inquiry, credit, debit and revoke on a balance kept in two alternating copies in the
 * account file. Each transaction reads the current copy, checks a MAC made over the next counter
 * value, tests the amount and only then calls Store, which overwrites the other copy. A refusal is
 * thrown before the first write, so that order must hold for a refused command to leave the
 * account as it was.
 */
#include "vcard/acos_purse.h"

#include <algorithm>

#include "crypto/mac.h"
#include "vcard/status_word.h"

namespace pcsc1c::vcard {
namespace {

// Account file records.
constexpr std::size_t kMaximumRecord = 4;
constexpr std::size_t kIdentifierRecord = 5;
constexpr std::size_t kCreditReferenceRecord = 6;
constexpr std::size_t kDebitReferenceRecord = 7;
// Purse keys, and where the left halves of their triple-DES forms live.
constexpr std::uint8_t kDebitKey = 0;
constexpr std::uint8_t kCreditKey = 1;
constexpr std::uint8_t kRevokeKey = 3;
// Key k keeps its right half in record k and its left half in record k + 4, so the credit key
// takes records 5 and 1.
constexpr std::size_t kLeftHalfOffset = 4;

constexpr std::uint8_t kCreditIns = 0xE2;
constexpr std::uint8_t kDebitIns = 0xE6;
constexpr std::uint8_t kRevokeIns = 0xE8;
constexpr std::uint16_t kCounterExhausted = 0x6F10;
constexpr std::uint16_t kInvalidAmount = 0x6B20;
constexpr std::uint16_t kNotAvailable = 0x6966;
constexpr std::uint16_t kConditionsNotSatisfied = 0x6985;
constexpr std::uint32_t kMaxAmount = 0xFFFFFF;
constexpr std::size_t kShortInquiryMac = 16;

[[noreturn]] void Refuse(std::uint16_t sw) { throw StatusWordError(sw); }

std::uint32_t Amount(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

void PutAmount(Bytes& to, std::uint32_t amount) {
  to.push_back(static_cast<std::uint8_t>(amount >> 16));
  to.push_back(static_cast<std::uint8_t>(amount >> 8));
  to.push_back(static_cast<std::uint8_t>(amount));
}

void PutCounter(Bytes& to, std::uint16_t counter) {
  to.push_back(static_cast<std::uint8_t>(counter >> 8));
  to.push_back(static_cast<std::uint8_t>(counter));
}

void Put(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// The sum starts at 1 so that freshly zeroed records fail: they add up to 1 while the stored byte
// is 0. Type 3, balance 00 01 00 and counter 00 05 give 1 + 3 + 1 + 5 = 0A; larger sums keep their
// low byte.
std::uint8_t Checksum(const Bytes& first, const Bytes& second) {
  unsigned sum = 1;
  for (std::size_t i = 0; i < 4; ++i) sum += first[i];
  sum += second[0];
  sum += second[1];
  return static_cast<std::uint8_t>(sum);
}

void ExpectLength(const Bytes& data, std::size_t length) {
  if (data.size() != length) Refuse(sw::kWrongLength);
}

}  // namespace

// Copy 0 sits in records 0 and 1, copy 1 in records 2 and 3. The first record of a pair holds type
// and balance, the second counter and checksum. A bad checksum or a type above kCredit makes the
// copy count as absent.
std::optional<AcosPurse::State> AcosPurse::Copy(std::size_t copy) const {
  const Bytes& first = c_.account.records.at(2 * copy);
  const Bytes& second = c_.account.records.at(2 * copy + 1);
  if (second[2] != Checksum(first, second)) return std::nullopt;
  if (first[0] > static_cast<std::uint8_t>(PurseTransaction::kCredit)) return std::nullopt;
  return State{copy, static_cast<PurseTransaction>(first[0]), Amount(&first[1]),
               static_cast<std::uint16_t>(second[0] << 8 | second[1])};
}

AcosPurse::State AcosPurse::Current() const {
  const auto first = Copy(0);
  const auto second = Copy(1);
  if (!first && !second) Refuse(kConditionsNotSatisfied);
  if (!second) return *first;
  if (!first) return *second;
  // A plain comparison is enough because the transactions refuse to go past FFFF, so the counter
  // does not wrap. On a tie the first copy wins.
  return second->counter > first->counter ? *second : *first;
}

std::optional<AcosPurse::State> AcosPurse::Previous(const State& current) const {
  const auto other = Copy(1 - current.copy);
  // The sum is computed as an int, so a counter of FFFF gives 65536 and cannot match a current
  // counter of 0.
  if (!other || other->counter + 1 != current.counter) return std::nullopt;
  return other;
}

// Writes the copy that is not current, which leaves the state just replaced available to Previous.
// Callers must have refused a counter of FFFF: it would wrap to 0 here and Current would go on
// choosing the old copy.
void AcosPurse::Store(const State& current, PurseTransaction type, std::uint32_t balance) {
  const std::size_t copy = 1 - current.copy;
  Bytes first = {static_cast<std::uint8_t>(type)};
  PutAmount(first, balance);
  Bytes second;
  PutCounter(second, static_cast<std::uint16_t>(current.counter + 1));
  second.push_back(0);
  second.push_back(0);
  // The checksum covers only the first two bytes of the second record, so the counter must be in
  // place before this, while the zero placeholders do not matter.
  second[2] = Checksum(first, second);
  c_.account.records[2 * copy] = first;
  c_.account.records[2 * copy + 1] = second;
}

Block AcosPurse::Mac(std::uint8_t key, const Bytes& data, bool under_session) const {
  Block mac{};
  const bool triple = (c_.option_register & purse_option::kTripleDes) != 0;
  const std::size_t needed = triple ? key + kLeftHalfOffset : key;
  // Inquire passes on a key number from its caller, so the highest record needed is checked before
  // either half is read.
  if (needed >= c_.keys.records.size()) Refuse(kConditionsNotSatisfied);
  if (triple) {
    crypto::Des2MacZeroIV(c_.keys.records[key + kLeftHalfOffset].data(),
                          c_.keys.records[key].data(), data.data(), data.size(), mac.data());
  } else {
    crypto::DesMacZeroIV(c_.keys.records[key].data(), data.data(), data.size(), mac.data());
  }
  // The whole eight-byte MAC is encrypted under the session key before callers cut it to four
  // bytes; cutting first would give a different result.
  if (under_session) {
    if (!c_.session.established()) Refuse(kConditionsNotSatisfied);
    mac = c_.session.Encrypt(mac);
  }
  return mac;
}

// Compares four bytes, so mac must hold at least that many; the callers ensure it through
// ExpectLength.
void AcosPurse::CheckMac(std::uint8_t key, const Bytes& input, const Bytes& mac) const {
  const bool under_session = (c_.option_register & purse_option::kTransactionsUnderSession) != 0;
  const Block expected = Mac(key, input, under_session);
  if (!std::equal(mac.begin(), mac.begin() + 4, expected.begin())) {
    Refuse(sw::kSecurityNotSatisfied);
  }
}

Bytes AcosPurse::TransactionInput(std::uint8_t ins, std::uint32_t amount, const Bytes& reference,
                                  const State& state) const {
  Bytes input = {ins};
  PutAmount(input, amount);
  Put(input, reference);
  Put(input, c_.account.records[kIdentifierRecord]);
  // Using the counter the transaction will take ties the MAC to this one step: once Store has
  // advanced the counter, the same command no longer matches.
  PutCounter(input, static_cast<std::uint16_t>(state.counter + 1));
  return input;
}

Bytes AcosPurse::Inquire(std::uint8_t key, const Bytes& terminal_random) const {
  const State state = Current();
  Bytes fields = {static_cast<std::uint8_t>(state.type)};
  PutAmount(fields, state.balance);
  Put(fields, c_.account.records[kIdentifierRecord]);
  PutCounter(fields, state.counter);
  const Bytes& credit_reference = c_.account.records[kCreditReferenceRecord];
  const Bytes& debit_reference = c_.account.records[kDebitReferenceRecord];

  Bytes input = terminal_random;
  Put(input, fields);
  input.push_back(0);
  input.push_back(0);
  Put(input, credit_reference);
  Put(input, debit_reference);
  // With a four-byte terminal random the input is 4 + 10 + 2 = 16 bytes up to the zero filler, so
  // the cut removes exactly the two references. The long form keeps them and comes to 24 bytes.
  if ((c_.manufacturer_options & kLongInquiryMac) == 0) input.resize(kShortInquiryMac);
  const Block mac = Mac(key, input, (c_.option_register & purse_option::kInquiryUnderSession) != 0);

  Bytes answer(mac.begin(), mac.begin() + 4);
  Put(answer, fields);
  const Bytes& maximum = c_.account.records[kMaximumRecord];
  answer.insert(answer.end(), maximum.begin(), maximum.begin() + 3);
  Put(answer, credit_reference);
  Put(answer, debit_reference);
  return answer;
}

// The data is a four-byte MAC, a three-byte amount and a four-byte terminal reference. The MAC is
// checked before the amount, so a wrong MAC is reported as such even if the amount is too large as
// well.
void AcosPurse::Credit(const Bytes& data) {
  ExpectLength(data, 11);
  const State state = Current();
  if (state.counter == 0xFFFF) Refuse(kCounterExhausted);
  const std::uint32_t amount = Amount(&data[4]);
  const Bytes reference(data.begin() + 7, data.end());
  CheckMac(kCreditKey, TransactionInput(kCreditIns, amount, reference, state),
           Bytes(data.begin(), data.begin() + 4));
  const std::uint32_t maximum = Amount(c_.account.records[kMaximumRecord].data());
  // The balance was read from three bytes, so the subtraction cannot wrap. With a balance of 900
  // and a maximum of 1000, a credit of 100 passes and 101 is refused.
  if (amount > kMaxAmount - state.balance || state.balance + amount > maximum) {
    Refuse(kInvalidAmount);
  }
  Store(state, PurseTransaction::kCredit, state.balance + amount);
  c_.account.records[kCreditReferenceRecord] = reference;
}

std::optional<Bytes> AcosPurse::Debit(const Bytes& data, bool certificate) {
  ExpectLength(data, 11);
  if ((c_.option_register & purse_option::kDebitNeedsPin) != 0 && !c_.pin_submitted) {
    Refuse(sw::kSecurityNotSatisfied);
  }
  const State state = Current();
  if (state.counter == 0xFFFF) Refuse(kCounterExhausted);
  const std::uint32_t amount = Amount(&data[4]);
  const Bytes reference(data.begin() + 7, data.end());
  CheckMac(kDebitKey, TransactionInput(kDebitIns, amount, reference, state),
           Bytes(data.begin(), data.begin() + 4));
  // A debit of the full balance is allowed and leaves zero; anything more would wrap the
  // subtraction below.
  if (amount > state.balance) Refuse(kInvalidAmount);
  const std::uint32_t balance = state.balance - amount;
  Store(state, PurseTransaction::kDebit, balance);
  c_.account.records[kDebitReferenceRecord] = reference;
  if (!certificate) return std::nullopt;

  // The certificate covers the new balance and the new counter; state still holds the old values,
  // hence the + 1. The debit is already stored, but Mac cannot refuse now, since CheckMac has just
  // passed with the same key and session option.
  Bytes input = {static_cast<std::uint8_t>(PurseTransaction::kDebit)};
  PutAmount(input, balance);
  PutAmount(input, amount);
  PutCounter(input, static_cast<std::uint16_t>(state.counter + 1));
  Put(input, reference);
  const Block mac =
      Mac(kDebitKey, input, (c_.option_register & purse_option::kTransactionsUnderSession) != 0);
  return Bytes(mac.begin(), mac.begin() + 4);
}

// The command carries only a MAC, as the amount follows from the two copies. If a debit of 120
// took 500 to 380, the amount is 500 - 380 = 120 and 500 is stored again under a new counter. The
// type then becomes kRevoke, so a second revoke in a row is refused.
void AcosPurse::Revoke(const Bytes& data) {
  ExpectLength(data, 4);
  if ((c_.option_register & purse_option::kRevokeDebit) == 0) Refuse(kNotAvailable);
  const State state = Current();
  // Only the debit just made can be taken back, and only to the balance it
  // left behind in the other copy.
  const auto before = Previous(state);
  // The balance test also keeps the subtraction below from wrapping.
  if (state.type != PurseTransaction::kDebit || !before || before->balance < state.balance) {
    Refuse(kConditionsNotSatisfied);
  }
  if (state.counter == 0xFFFF) Refuse(kCounterExhausted);
  const std::uint32_t amount = before->balance - state.balance;
  CheckMac(kRevokeKey,
           TransactionInput(kRevokeIns, amount, c_.account.records[kDebitReferenceRecord], state),
           data);
  Store(state, PurseTransaction::kRevoke, before->balance);
}

}  // namespace pcsc1c::vcard
