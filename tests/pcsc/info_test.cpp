#include "errors/exceptions.h"
#include "fake_pcsc.h"
#include "raised.h"
#include "pcsc/info.h"

namespace pcsc1c {
namespace {

using testing::Call;
using testing::FakePcsc;
using testing::ErrorCodeOf;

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
  EXPECT_EQ(fake.Args(Call::ListReaders), (std::vector<std::string>{"null, auto"}));
  EXPECT_EQ(fake.Args(Call::GetStatusChange),
            (std::vector<std::string>{"0x0, \"B reader\"@0x0, \"A reader\"@0x0, \"C reader\"@0x0"}));
}

TEST(Info, NoReadersRaisesAndEmptiesTheList) {
  FakePcsc fake;
  CPCSCInfo info(fake.env());
  std::vector<std::u16string> names = {u"stale"};
  EXPECT_EQ(ErrorCodeOf([&] { info.ListReaders(names); }), 0x8010002Eu);
  EXPECT_TRUE(names.empty());
}

TEST(Info, ListFailureAfterTheListStillFreesTheBuffer) {
  FakePcsc fake;
  fake.AddReader("R1");
  fake.Fail(Call::GetStatusChange, static_cast<LONG>(0x8010001E));
  CPCSCInfo info(fake.env());
  std::vector<std::u16string> names;
  EXPECT_EQ(ErrorCodeOf([&] { info.ListReaders(names); }), 0x8010001Eu);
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
  fake.InsertCard("Long", Bytes(37, 0x3B));
  CPCSCInfo info(fake.env());
  EXPECT_FALSE(info.IsCardInserted(u"Empty"));
  EXPECT_TRUE(info.IsCardInserted(u"Card"));
  EXPECT_TRUE(info.IsCardInserted(u"Mute"));
  EXPECT_EQ(info.GetCardATR(u"Card"), (Bytes{0x3B, 0x02, 0x14, 0x50}));
  EXPECT_TRUE(info.GetCardATR(u"Empty").empty());
  EXPECT_TRUE(info.GetCardATR(u"Mute").empty());
  EXPECT_TRUE(info.GetCardATR(u"Long").empty());
  EXPECT_EQ(ErrorCodeOf([&] { info.IsCardInserted(u"Nowhere"); }), 0x80100009u);
  for (const auto& args : fake.Args(Call::GetStatusChange)) EXPECT_EQ(args.substr(0, 4), "0x0,");
}

TEST(Info, StatusChangePassesStateAndTimeout) {
  FakePcsc fake;
  fake.AddReader("R1");
  CPCSCInfo info(fake.env());
  EXPECT_EQ(info.GetStatusChange(u"R1", 0, 1000) & (SCARD_STATE_EMPTY | SCARD_STATE_CHANGED),
            static_cast<DWORD>(SCARD_STATE_EMPTY | SCARD_STATE_CHANGED));
  fake.onWait = [](DWORD) {};  // nothing changes while it waits
  EXPECT_EQ(ErrorCodeOf([&] { info.GetStatusChange(u"R1", SCARD_STATE_EMPTY, scard::kInfinite); }),
            scard::kTimeout);
  EXPECT_EQ(fake.Args(Call::GetStatusChange).back(), "0xFFFFFFFF, \"R1\"@0x10");
}

}  // namespace
}  // namespace pcsc1c
