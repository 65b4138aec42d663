/*
 * Drives the CPCSCInfo1C component through its host interface: a method is found by name, called
 * by number, and its outputs come back in the argument list. ListReaders returns a count and fills
 * a cache that GetReaderName then reads by index, so the list has to be fetched before names are
 * available. The other methods take a reader name directly and query the fake resource manager.
 * Errors show in three places, which the tests compare: the HRESULT of the call, the code in its
 * result and the host's error record.
 */
#include "components/pcsc_info_1c.h"
#include "errors/exceptions.h"
#include "fake_pcsc.h"
#include "method_tables_test.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

using testing::Call;
using testing::FakePcsc;

// R1 is empty and R2 holds a card, so each method can be tried both ways. Release runs in the
// destructor body, before fake_ is destroyed.
class InfoComponent : public ::testing::Test {
 protected:
  InfoComponent() {
    fake_.AddReader("R1");
    fake_.AddReader("R2");
    fake_.InsertCard("R2", {0x3B, 0x02, 0x14, 0x50});
    component_ = new CPCSCInfo1C(fake_.env());
    TakeHostErrorInfo();
  }
  ~InfoComponent() override { component_->Release(); }

  // Takes the arguments by reference, so the values the method writes back are seen directly in
  // the caller's vector.
  HostValue Call(const std::u16string& name, std::vector<HostValue>& args, HRESULT expected = kOk) {
    std::int32_t number = -1;
    component_->FindMethod(name, &number);
    HostValue result;
    EXPECT_EQ(component_->CallAsFunc(number, &result, args), expected)
        << testing::Text(HostValue(name));
    return result;
  }

  FakePcsc fake_;
  CPCSCInfo1C* component_;
};

TEST_F(InfoComponent, RowsMatchTheNameTable) { testing::ExpectRowsMatchNames<CPCSCInfo1C>(); }

// Follows the cache through its life: empty at first, filled by a listing, and emptied again by a
// listing that fails.
TEST_F(InfoComponent, ReaderListCacheServesGetReaderName) {
  std::vector<HostValue> name = {std::int32_t{0}, HostValue()};
  Call(u"GetReaderName", name);
  EXPECT_EQ(name[1], HostValue(u""));  // nothing listed yet

  std::vector<HostValue> count = {HostValue()};
  EXPECT_EQ(Call(u"ПолучитьCписокРидеров", count), HostValue(std::int32_t{1}));
  EXPECT_EQ(count[0], HostValue(std::int32_t{2}));
  // With two readers, the indexes 2 and 1000 are past the end and give an empty name without an
  // error. A host can therefore loop until it meets "".
  for (const auto& [index, expected] : std::vector<std::pair<std::int32_t, const char16_t*>>{
           {0, u"R1"}, {1, u"R2"}, {2, u""}, {1000, u""}}) {
    std::vector<HostValue> args = {index, HostValue()};
    Call(u"ПолучитьИмяРидера", args);
    EXPECT_EQ(args[1], HostValue(expected)) << index;
  }

  // A negative index, unlike one past the end, is an error, and the output argument is left
  // untouched.
  std::vector<HostValue> negative = {std::int32_t{-1}, u"keep"};
  EXPECT_EQ(Call(u"GetReaderName", negative, kFalse), HostValue(kInvalidArg));
  const auto record = TakeHostErrorInfo();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->description, u"AtlException");
  EXPECT_EQ(record->source, u"");
  EXPECT_EQ(negative[1], HostValue(u"keep"));

  // A failing list empties the cache.
  fake_.Fail(Call::ListReaders, static_cast<LONG>(0x8010002E));
  EXPECT_EQ(Call(u"ListReaders", count, kFalse), HostValue(ToHResult(0x8010002E)));
  std::vector<HostValue> first = {std::int32_t{0}, HostValue()};
  Call(u"GetReaderName", first);
  EXPECT_EQ(first[1], HostValue(u""));
}

TEST_F(InfoComponent, IsCardInsertedWritesMinusOneOrZero) {
  std::vector<HostValue> args = {u"R2", HostValue()};
  Call(u"ВставленаЛиКарта", args);
  // The answer is written as -1 for true, as COM's VARIANT_TRUE, so a host must not compare it
  // with 1.
  EXPECT_EQ(args[1], HostValue(std::int32_t{-1}));
  args = {u"R1", HostValue()};
  Call(u"IsCardInserted", args);
  EXPECT_EQ(args[1], HostValue(std::int32_t{0}));
  args = {u"Nowhere", HostValue()};
  EXPECT_EQ(Call(u"IsCardInserted", args, kFalse), HostValue(ToHResult(0x80100009)));
  EXPECT_EQ(TakeHostErrorInfo()->source, u"SCard");
}

// What GetReaderName gives past the end of the list, passed on with a wait
// for ever: pcsc-lite would block the host's thread on a free slot.
TEST_F(InfoComponent, TheEmptyReaderNameIsAnUnknownReader) {
  std::vector<HostValue> name = {std::int32_t{5}, HostValue()};
  Call(u"GetReaderName", name);
  ASSERT_EQ(name[1], HostValue(u""));
  // The arguments in order: reader, time-out, known state, then the outputs for the new state and
  // for whether it changed. A time-out of -1 waits for ever.
  std::vector<HostValue> wait = {name[1], std::int32_t{-1}, std::int32_t{0}, std::int32_t{1},
                                 std::int32_t{1}};
  EXPECT_EQ(Call(u"GetStatusChange", wait, kFalse), HostValue(ToHResult(0x80100009)));
  EXPECT_EQ(TakeHostErrorInfo()->source, u"SCard");
  std::vector<HostValue> inserted = {name[1], HostValue()};
  EXPECT_EQ(Call(u"IsCardInserted", inserted, kFalse), HostValue(ToHResult(0x80100009)));
  // Neither method reached the resource manager, so the endless wait never started.
  EXPECT_EQ(fake_.Count(Call::GetStatusChange), 0u);
}

// The second argument must look like a place to write to. Empty and integer 0 do not: the result
// is kPointer, yet the call itself returns kOk, leaves no error record and makes no query. The
// text "" and the integer 1 are accepted.
TEST_F(InfoComponent, GetCardAtrNeedsAPlaceForTheAtr) {
  for (const HostValue& none : {HostValue(), HostValue(std::int32_t{0})}) {
    std::vector<HostValue> args = {u"R2", none};
    EXPECT_EQ(Call(u"GetCardATR", args), HostValue(kPointer));
    EXPECT_EQ(args[1], none);
  }
  EXPECT_EQ(fake_.Count(Call::GetStatusChange), 0u);
  EXPECT_FALSE(TakeHostErrorInfo().has_value());

  std::vector<HostValue> args = {u"R2", u""};
  EXPECT_EQ(Call(u"ПолучитьATRКарты", args), HostValue(std::int32_t{1}));
  EXPECT_EQ(args[1], HostValue(u"3B021450"));
  // The number only marks the place: it is replaced by text, here an empty ATR because R1 has no
  // card.
  args = {u"R1", std::int32_t{1}};
  Call(u"GetCardATR", args);
  EXPECT_EQ(args[1], HostValue(u""));
}

TEST_F(InfoComponent, StatusChangeOutcomes) {
  const auto present = static_cast<std::int32_t>(SCARD_STATE_PRESENT);
  // Current state equal to the present one with no wait: a time-out, not an error.
  std::vector<HostValue> args = {u"R2", std::int32_t{0}, present, std::int32_t{1}, std::int32_t{1}};
  EXPECT_EQ(Call(u"GetStatusChange", args), HostValue(std::int32_t{1}));
  // On a time-out the known state comes back unchanged, and the 0 in the last output is what sets
  // it apart from a change, which gives -1.
  EXPECT_EQ(args[3], HostValue(present));
  EXPECT_EQ(args[4], HostValue(std::int32_t{0}));
  EXPECT_FALSE(TakeHostErrorInfo().has_value());

  // Unaware: returns at once with the present state.
  args = {u"R2", std::int32_t{0}, std::int32_t{0}, std::int32_t{1}, std::int32_t{1}};
  Call(u"ОжиданиеСменыСтатусаКарты", args);
  // Masked, because the returned state may have further bits set.
  EXPECT_EQ(args[3].AsInt() & present, present);
  EXPECT_EQ(args[4], HostValue(std::int32_t{-1}));

  // Outputs passed empty are not written, the call still waits and succeeds.
  args = {u"R2", std::int32_t{-1}, present, HostValue(), HostValue()};
  bool waited = false;
  // Removing the card during the wait is the change that ends it. The hook also checks that the
  // host's -1 arrived as kInfinite.
  fake_.onWait = [&](DWORD timeout) {
    waited = timeout == scard::kInfinite;
    fake_.RemoveCard("R2");
  };
  EXPECT_EQ(Call(u"GetStatusChange", args), HostValue(std::int32_t{1}));
  EXPECT_TRUE(waited);
  EXPECT_TRUE(args[3].empty());
  EXPECT_TRUE(args[4].empty());

  // Any other failure is an error.
  args = {u"Nowhere", std::int32_t{0}, std::int32_t{0}, std::int32_t{1}, std::int32_t{1}};
  EXPECT_EQ(Call(u"GetStatusChange", args, kFalse), HostValue(ToHResult(0x80100009)));
  // After an error the outputs keep what the caller put there.
  EXPECT_EQ(args[4], HostValue(std::int32_t{1}));
}

// The constructor itself raises, so the component is a local object here and there is nothing to
// release.
TEST(InfoCreation, FailsWithNoServiceAfterTheHundredMillisecondWait) {
  FakePcsc fake;
  fake.SetServiceRunning(false);
  try {
    CPCSCInfo1C component(fake.env());
    // FAIL returns from the test, so the check of the sleeps is reached only after the exception.
    // Two sleeps of 50 ms make up the 100 ms.
    FAIL() << "created without a service";
  } catch (const CPCSCException& e) {
    EXPECT_EQ(static_cast<std::uint32_t>(e.GetCode()), 0x8010001Du);
  }
  EXPECT_EQ(fake.sleeps(), (std::vector<std::uint32_t>{50, 50}));
}

}  // namespace
}  // namespace pcsc1c
