#pragma once
// A card that answers whatever a hostile or broken card might: nothing, a
// byte, a bare status word, data one byte short or long, far too much, or
// the right answer cut short or spoiled. Answers come from a seeded
// generator so a failing run can be replayed from its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "common/utf.h"
#include "errors/exceptions.h"
#include "fake_pcsc.h"
#include "support/hex.h"

namespace pcsc1c::testing::hostile {

// Thrown by the card once an operation has gone on for far longer than any
// operation can need, so that an endless exchange ends the test instead of
// hanging it.
struct Runaway {};

class HostileCard : public FakeCard {
 public:
  enum class Kind {
    Random,     // any of the answers below
    Endless61,  // 61 xx to everything: more data waits, for ever
    Endless6C,  // 6C xx to everything: wrong length, ask again, for ever
  };
  static constexpr std::size_t kRunaway = 2000;

  explicit HostileCard(std::shared_ptr<FakeCard> rightAnswers = nullptr)
      : inner(std::move(rightAnswers)) {}

  Bytes Apdu(const Bytes& command) override {
    lastCommand = command;
    if (++exchanges > kRunaway) throw Runaway{};
    Bytes right = inner ? inner->Apdu(command) : RightAnswer(command);
    lastAnswer = hostile ? Spoil(command, std::move(right)) : std::move(right);
    return lastAnswer;
  }

  // Answers as asked while false; the hostile answers start when true.
  bool hostile = false;
  Kind kind = Kind::Random;
  std::mt19937 rng;
  // When set, the answers a real card would give, before they are spoiled.
  std::shared_ptr<FakeCard> inner;
  // APDUs, and the calls of a hostile vendor library, since the operation began.
  std::size_t exchanges = 0;
  Bytes lastCommand;
  Bytes lastAnswer;

 private:
  unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Pick(256)); }
  Bytes Random(std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = Byte();
    return b;
  }

 public:
  // The length the command asks for: a case 2 Le, or a case 4 trailing Le.
  static std::size_t Expected(const Bytes& c) {
    if (c.size() == 5) return c[4] == 0 ? 256 : c[4];
    if (c.size() > 5 && c.size() == 6u + c[4]) return c.back() == 0 ? 256 : c.back();
    return 0;
  }

 private:
  Bytes RightAnswer(const Bytes& c) {
    Bytes b = hostile ? Random(Expected(c)) : Bytes(Expected(c), 0);
    b.push_back(0x90);
    b.push_back(0x00);
    return b;
  }
  Bytes StatusWord() {
    static const std::uint16_t kWords[] = {0x9000, 0x6100, 0x6C00, 0x63C0, 0x6982, 0x6A82};
    const unsigned i = Pick(std::size(kWords) + 1);
    std::uint16_t sw = i < std::size(kWords) ? kWords[i] : static_cast<std::uint16_t>(Pick(65536));
    if (sw == 0x6100 || sw == 0x6C00) sw |= Byte();
    if (sw == 0x63C0) sw = static_cast<std::uint16_t>(sw | Pick(16));
    return {static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw)};
  }
  Bytes WithData(std::size_t n) {
    Bytes b = Random(n);
    b.push_back(0x90);
    b.push_back(0x00);
    return b;
  }
  Bytes Spoil(const Bytes& command, Bytes right) {
    const std::size_t le = Expected(command);
    switch (kind) {
      case Kind::Endless61: return {0x61, Byte()};
      case Kind::Endless6C: return {0x6C, Byte()};
      case Kind::Random: break;
    }
    switch (Pick(10)) {
      case 0: return {};
      case 1: return {Byte()};
      case 2: return StatusWord();
      case 3: return WithData(le + 1);
      case 4: return WithData(le == 0 ? 0 : le - 1);
      case 5: {
        // Far more than asked; the largest short answer now and then.
        const std::size_t n = Pick(4) == 0 ? 258 : le + 3 + Pick(300);
        Bytes b = Random(n);
        if (Pick(2) == 0) b[n - 2] = 0x90, b[n - 1] = 0x00;
        return b;
      }
      case 6:
        right.resize(right.empty() ? 0 : Pick(static_cast<unsigned>(right.size())));
        return right;
      case 7:
        // One byte wrong: for a wrapped answer, a spoiled MAC or length.
        if (!right.empty()) {
          auto& b = right[Pick(static_cast<unsigned>(right.size()))];
          b = static_cast<std::uint8_t>(b ^ (1u << Pick(8)));
        }
        return right;
      case 8: {
        // Bytes added before the status word: a wrapped answer of the wrong length.
        const Bytes extra = Random(1 + Pick(9));
        right.insert(right.end() - std::min<std::ptrdiff_t>(2, std::ssize(right)), extra.begin(),
                     extra.end());
        return right;
      }
      default: return right;
    }
  }
};

// One public operation of a card, with valid arguments.
template <class Card>
struct Op {
  using Call = std::function<void(Card&)>;
  Op(const char* opName, Call call, Call before = nullptr)
      : name(opName), run(std::move(call)), setUp(std::move(before)) {}
  const char* name;
  std::function<void(Card&)> run;
  // Runs first with the card answering as asked: what the call needs done
  // before it, such as an authentication.
  std::function<void(Card&)> setUp;
};

struct Campaign {
  std::string where;       // the card class and the reader
  std::uint32_t seed = 0;  // the first op's seed; each next op adds one
  int iterations = 0;
  HostileCard::Kind kind = HostileCard::Kind::Random;
  std::size_t maxExchanges = 0;  // per operation; 0: no bound but the runaway one
};

// Calls every op `iterations` times against the hostile card. Each call
// must return or raise one of the library's own exceptions; `prepare` runs
// before each call with the card answering as asked (it reconnects, or
// restores a session).
template <class Card>
void Drive(const Campaign& run, Card& card, HostileCard& hostile, FakePcsc& fake,
           const std::function<void(Card&)>& prepare, const std::vector<Op<Card>>& ops) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op<Card>& op = ops[i];
    const std::uint32_t seed = run.seed + static_cast<std::uint32_t>(i);
    hostile.rng.seed(seed);
    hostile.kind = run.kind;
    int reached = 0;
    std::string raised;
    for (int n = 0; n < run.iterations; ++n) {
      hostile.hostile = false;
      hostile.exchanges = 0;
      try {
        prepare(card);
        if (op.setUp) op.setUp(card);
      } catch (const CSrvExceptionBase&) {
        // A setup spoiled by the previous call's answers; that call is over.
      }
      fake.ClearCalls();
      hostile.exchanges = 0;
      hostile.hostile = true;
      std::string failure;
      try {
        op.run(card);
      } catch (const CSrvExceptionBase& e) {
        raised = Utf16ToUtf8(e.GetDescription());
      } catch (const Runaway&) {
        failure = "no end to the exchanges";
      } catch (const std::exception& e) {
        failure = std::string("non-library exception ") + typeid(e).name() + ": " + e.what();
      } catch (...) {
        failure = "unknown exception";
      }
      hostile.hostile = false;
      const std::size_t exchanges = fake.Count(Call::Transmit);
      // A vendor library's calls count among the card's exchanges.
      if (exchanges + fake.Count(Call::Control) + hostile.exchanges != 0) ++reached;
      if (failure.empty() && run.maxExchanges != 0 && exchanges > run.maxExchanges) {
        failure = std::to_string(exchanges) + " exchanges";
      }
      if (!failure.empty()) {
        ADD_FAILURE() << run.where << " " << op.name << " seed " << seed << " iteration " << n
                      << ": " << failure << "; last command " << ToHex(hostile.lastCommand)
                      << ", answer " << ToHex(hostile.lastAnswer);
        return;
      }
    }
    // A call that never gets as far as the card proves nothing about its answers.
    EXPECT_GT(reached, 0) << run.where << " " << op.name << " never reached the card; it raised \""
                          << raised << '"';
  }
}

}  // namespace pcsc1c::testing::hostile
