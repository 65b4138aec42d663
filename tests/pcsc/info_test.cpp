/*
 * Runs CPCSCInfo against a scripted resource manager: listing readers, looking for a card,
 * fetching an ATR, waiting for a status change and recovering from a dead context. A test fills a
 * FakePcsc with readers and cards, builds the info object over fake.env(), then compares what the
 * object returns with the calls the fake recorded. The fake is declared before the info object in
 * every test, so it is still there when the object is destroyed. Expected failures are compared as
 * numeric codes drawn from the raised exception.
 */
#include "pcsc/info.h"

#include "errors/exceptions.h"
#include "fake_pcsc.h"
#include "raised.h"

namespace pcsc1c {
namespace {

using testing::Call;
using testing::CallRecord;
using testing::CodedErrorOf;
using testing::ErrorCodeOf;
using testing::FakePcsc;

// ListReaders works in two steps: it fetches all names, then asks for the state of every one to
// learn which are to be dropped. The "stale" entry proves that the caller's vector is replaced,
// not appended to.
TEST(Info, ListsReadersInTheManagersOrderWithoutIgnoredOnes) {
  FakePcsc fake;
  fake.AddReader("B reader");
  fake.AddReader("A reader").ignore = true;
  fake.AddReader("C reader");
  CPCSCInfo info(fake.env());
  std::vector<std::u16string> names = {u"stale"};
  info.ListReaders(names);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"B reader", u"C reader"}));
  EXPECT_EQ(fake.Count(Call::FreeMemory), 1u);
  // No reader groups are passed, and the manager allocates the name buffer itself, hence the
  // single FreeMemory.
  const CallRecord list = fake.Last(Call::ListReaders);
  EXPECT_FALSE(list.groups);
  EXPECT_TRUE(list.autoAllocate);
  // All names go into one query, the ignored reader too, since its state is what gives it away.
  // Time-out 0 and current states of 0 make the query return at once.
  ASSERT_EQ(fake.Count(Call::GetStatusChange), 1u);
  const CallRecord states = fake.Last(Call::GetStatusChange);
  EXPECT_EQ(states.timeout, 0u);
  EXPECT_EQ(states.readers, (std::vector<std::string>{"B reader", "A reader", "C reader"}));
  EXPECT_EQ(states.states, (std::vector<DWORD>{0, 0, 0}));
}

// No readers is an error here, not an empty success. The vector is emptied as well, so a caller
// who catches the error cannot go on with old names.
TEST(Info, NoReadersRaisesAndEmptiesTheList) {
  FakePcsc fake;
  CPCSCInfo info(fake.env());
  std::vector<std::u16string> names = {u"stale"};
  EXPECT_EQ(ErrorCodeOf([&] { info.ListReaders(names); }), 0x8010002Eu);
  EXPECT_TRUE(names.empty());
}

// The failure strikes after the manager has allocated the names, so the buffer must be freed on
// the exception path too.
TEST(Info, ListFailureAfterTheListStillFreesTheBuffer) {
  FakePcsc fake;
  fake.AddReader("R1");
  fake.Fail(Call::GetStatusChange, SCARD_E_READER_UNAVAILABLE);
  CPCSCInfo info(fake.env());
  std::vector<std::u16string> names;
  EXPECT_EQ(ErrorCodeOf([&] { info.ListReaders(names); }),
            static_cast<std::uint32_t>(SCARD_E_READER_UNAVAILABLE));
  EXPECT_EQ(fake.Count(Call::FreeMemory), 1u);
  EXPECT_TRUE(names.empty());
}

TEST(Info, CardPresenceAndAtr) {
  FakePcsc fake;
  fake.AddReader("Empty");
  fake.AddReader("Card");
  fake.AddReader("Mute");
  fake.AddReader("Long");
  fake.InsertCard("Card", {0x3B, 0x02, 0x14, 0x50});
  fake.InsertCard("Mute", {0x3B, 0x00});
  fake.Reader("Mute").mute = true;
  // A 37-byte ATR is reported as no ATR at all rather than cut short.
  fake.InsertCard("Long", Bytes(37, 0x3B));
  CPCSCInfo info(fake.env());
  EXPECT_FALSE(info.IsCardInserted(u"Empty"));
  EXPECT_TRUE(info.IsCardInserted(u"Card"));
  // A mute card still counts as inserted although its ATR comes back empty, so an empty ATR does
  // not mean an empty reader.
  EXPECT_TRUE(info.IsCardInserted(u"Mute"));
  EXPECT_EQ(info.GetCardATR(u"Card"), (Bytes{0x3B, 0x02, 0x14, 0x50}));
  EXPECT_TRUE(info.GetCardATR(u"Empty").empty());
  EXPECT_TRUE(info.GetCardATR(u"Mute").empty());
  EXPECT_TRUE(info.GetCardATR(u"Long").empty());
  EXPECT_EQ(ErrorCodeOf([&] { info.IsCardInserted(u"Nowhere"); }), 0x80100009u);
  for (const auto& c : fake.Records(Call::GetStatusChange)) EXPECT_EQ(c.timeout, 0u);
}

TEST(Info, StatusChangePassesStateAndTimeout) {
  FakePcsc fake;
  fake.AddReader("R1");
  CPCSCInfo info(fake.env());
  // A current state of 0 claims no knowledge, so the call returns at once despite the 1000 ms. The
  // mask leaves out other state bits that may be set.
  EXPECT_EQ(info.GetStatusChange(u"R1", 0, 1000) & (SCARD_STATE_EMPTY | SCARD_STATE_CHANGED),
            static_cast<DWORD>(SCARD_STATE_EMPTY | SCARD_STATE_CHANGED));
  fake.onWait = [](DWORD) {};  // nothing changes while it waits
  EXPECT_EQ(ErrorCodeOf([&] { info.GetStatusChange(u"R1", SCARD_STATE_EMPTY, scard::kInfinite); }),
            scard::kTimeout);
  const CallRecord wait = fake.Last(Call::GetStatusChange);
  EXPECT_EQ(wait.timeout, scard::kInfinite);
  EXPECT_EQ(wait.readers, std::vector<std::string>{"R1"});
  EXPECT_EQ(wait.states, std::vector<DWORD>{SCARD_STATE_EMPTY});
}

// "" is what GetReaderName gives past the end of the list. pcsc-lite
// matches it to a free slot, and a wait on that with no time-out never
// returns; a name with a NUL would name another reader.
TEST(Info, NamesPcscLiteWouldMisreadAreRefusedBeforeAnyCall) {
  FakePcsc fake;
  fake.AddReader("A");
  CPCSCInfo info(fake.env());
  // The explicit length keeps the NUL inside the string. Built from the pointer alone it would end
  // as "A", which is a reader that exists here.
  const std::u16string withNul(u"A\0B", 3);
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"IsCardInserted", [&] { info.IsCardInserted(u""); }},
      {"GetCardATR", [&] { info.GetCardATR(u""); }},
      {"GetStatusChange", [&] { info.GetStatusChange(u"", 0, scard::kInfinite); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(ErrorCodeOf(call), 0x80100009u) << name;
  EXPECT_EQ(CodedErrorOf([&] { info.IsCardInserted(withNul); }), 0);
  EXPECT_EQ(CodedErrorOf([&] { info.GetStatusChange(withNul, 0, scard::kInfinite); }), 0);
  // The zero count matters most: the names are refused before any wait could begin, even with an
  // infinite time-out.
  EXPECT_EQ(fake.Count(Call::GetStatusChange), 0u);
}

TEST(Info, AContextThatDiedWithTheServiceIsMadeAnewOnce) {
  const std::uint32_t deaths[] = {scard::kNoService, scard::kServiceStopped, scard::kInvalidHandle};
  for (const std::uint32_t death : deaths) {
    FakePcsc fake;
    fake.AddReader("R1");
    fake.InsertCard("R1", {0x3B, 0x00});
    CPCSCInfo info(fake.env());
    // Kept to show that the renewed context is a different handle.
    const SCARDCONTEXT before = info.context();
    fake.Restart(static_cast<LONG>(death));
    std::vector<std::u16string> names;
    info.ListReaders(names);
    EXPECT_EQ(names, std::vector<std::u16string>{u"R1"}) << std::hex << death;
    EXPECT_NE(info.context(), before);
    EXPECT_EQ(fake.OpenContexts(), 1) << "the dead context is released";
    // The next calls go straight to the new context.
    const std::size_t established = fake.Count(Call::EstablishContext);
    EXPECT_TRUE(info.IsCardInserted(u"R1"));
    EXPECT_EQ(fake.Count(Call::EstablishContext), established);

    // A second death on the same object shows that renewal works each time the service goes, and
    // through GetCardATR as well as ListReaders.
    fake.Restart(static_cast<LONG>(death));
    EXPECT_EQ(info.GetCardATR(u"R1"), (Bytes{0x3B, 0x00})) << std::hex << death;
  }
}

TEST(Info, OtherFailuresAndAServiceStillAbsentAreRaised) {
  FakePcsc fake;
  fake.AddReader("R1");
  CPCSCInfo info(fake.env());
  fake.Fail(Call::GetStatusChange, SCARD_E_READER_UNAVAILABLE);
  EXPECT_EQ(ErrorCodeOf([&] { info.IsCardInserted(u"R1"); }),
            static_cast<std::uint32_t>(SCARD_E_READER_UNAVAILABLE));
  // Two is what construction alone costs: a trial context and then the real one.
  EXPECT_EQ(fake.Count(Call::EstablishContext), 2u) << "no new context for that";

  fake.Restart();
  fake.SetServiceRunning(false);
  EXPECT_EQ(ErrorCodeOf([&] { info.IsCardInserted(u"R1"); }), scard::kNoService);
  // The failed renewal must not spoil the object: once the service is back, the same object
  // answers again.
  fake.SetServiceRunning(true);
  EXPECT_FALSE(info.IsCardInserted(u"R1"));
}

}  // namespace
}  // namespace pcsc1c
