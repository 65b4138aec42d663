#include <new>

#include "addin/binding_call.h"
#include "addin/class_ids.h"
#include "addin/component_base.h"
#include "errors/exceptions.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

// Belongs to the probe alone, so an error record that carries it shows that the frame took the
// identifier from kInfo.
inline constexpr Guid kIID_IProbe{0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};

// A component over the generic card's names whose methods fail in each of
// the ways the frame must convert.
class Probe final : public CTableComponent<Probe> {
 public:
  Probe() : CTableComponent(kInfo) {}
  static const ComponentInfo kInfo;
  static const Method kMethodRows[];
  static const std::span<const Method> kMethods;
  static const Prop kPropRows[];
  static const std::span<const Prop> kProps;

  // Writes an output before throwing, which lets a test see whether the frame undoes earlier
  // writes.
  void WriteThenFail(Args& a) {
    a.Set(0, std::int32_t{7});
    throw CCodedException(4, u"PCSCCard");
  }
  void FrameworkFailure(Args&) { throw CAtlException(kInvalidArg); }
  void OutOfMemory(Args&) { throw std::bad_alloc(); }
  void PcscFailure(Args&) { throw CPCSCException(0x80100009); }
  void Nothing(Args&) {}
  // SetResult replaces the frame's default answer of 1; an argument of 41 gives 42.
  void Answer(Args& a) { a.SetResult(a.Int(1) + 1); }
  // An int has no exception base class, so nothing but a catch-all handler can stop it.
  void Foreign(Args&) { throw 42; }

  HostValue Reader() { return reader_; }
  void SetReader(const HostValue& v) { reader_ = v; }
  HostValue Failing() { throw CCodedException(4, u"PCSCCard"); }
  HostValue Constant() { return std::int32_t{36864}; }

 private:
  HostValue reader_{u"R1"};
};

const ComponentInfo Probe::kInfo{kPCSCCardNames, kIID_IProbe};
// Each row holds number, name, parameter count and handler. The number equals the row's position,
// and numbers and names follow kPCSCCardNames, from which the name queries are answered.
const Probe::Method Probe::kMethodRows[] = {
    {0, u"Status", 2, &Probe::WriteThenFail},
    {1, u"AdjustReaderMode", 0, &Probe::FrameworkFailure},
    {2, u"AdjustReaderModeForACSReader", 1, &Probe::OutOfMemory},
    {3, u"Connect", 0, &Probe::PcscFailure},
    {4, u"BeginTransaction", 0, &Probe::Nothing},
    {5, u"Transmit", 2, &Probe::Answer},
    {6, u"Control", 3, &Probe::Foreign},
    {7, u"EndTransaction", 0, &Probe::Nothing},
    {8, u"Disconnect", 0, &Probe::Nothing},
};
// The span takes its length from the array, so an added row changes the method count of 9 expected
// below.
const std::span<const Probe::Method> Probe::kMethods = kMethodRows;
// Each row holds number, name, getter and setter; a null setter makes the property read-only.
const Probe::Prop Probe::kPropRows[] = {
    {0, u"ConnectionReader", &Probe::Reader, &Probe::SetReader},
    {1, u"ConnectionShareMode", &Probe::Constant, nullptr},
    {2, u"ConnectionPreferredProtocols", &Probe::Constant, nullptr},
    {3, u"ConnectionDisconnectDisposition", &Probe::Constant, nullptr},
    {4, u"ATR", &Probe::Constant, nullptr},
    {5, u"Response", &Probe::Failing, nullptr},
    {6, u"StatusWord", &Probe::Constant, nullptr},
};
const std::span<const Probe::Prop> Probe::kProps = kPropRows;

class FrameTest : public ::testing::Test {
 protected:
  // The new object starts with one reference, owned by the fixture. Taking the error record here
  // discards one left by an earlier test.
  FrameTest() : probe_(new Probe()) { TakeHostErrorInfo(); }
  // The probe is reference counted, so it is released rather than deleted.
  ~FrameTest() override { probe_->Release(); }
  ILanguageExtender* ext() { return probe_; }

  Probe* probe_;
};

TEST_F(FrameTest, MethodQueriesFollowTheTable) {
  std::int32_t n = -5;
  EXPECT_EQ(ext()->GetNMethods(&n), kOk);
  EXPECT_EQ(n, 9);
  EXPECT_EQ(ext()->GetNParams(6, &n), kOk);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(ext()->GetNParams(9, &n), kFalse);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ext()->GetNParams(-1, &n), kFalse);

  HostValue def(u"x");
  EXPECT_EQ(ext()->GetParamDefValue(5, 77, &def), kOk);  // parameter number is not examined
  EXPECT_TRUE(def.empty());
  def = HostValue(u"x");
  EXPECT_EQ(ext()->GetParamDefValue(9, 0, &def), kFalse);
  EXPECT_TRUE(def.empty());

  for (std::int32_t m : {0, 8, 9, -1, 1000}) {
    std::int32_t ret = 0;
    EXPECT_EQ(ext()->HasRetVal(m, &ret), kOk);
    EXPECT_EQ(ret, 1);
  }

  std::u16string name = u"untouched";
  EXPECT_EQ(ext()->GetMethodName(5, 1, &name), kOk);
  EXPECT_EQ(name, u"ПередатьAPDU");
  EXPECT_EQ(ext()->GetMethodName(9, 0, &name), kFalse);
  EXPECT_EQ(name, u"");
  EXPECT_EQ(ext()->FindMethod(u"ПередатьAPDU", &n), kOk);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(ext()->FindMethod(u"Nope", &n), kOk);
  EXPECT_EQ(n, -1);
}

TEST_F(FrameTest, UnknownMethodAnswersFalseAndLeavesTheResult) {
  HostValue result(u"untouched");
  std::vector<HostValue> args;
  EXPECT_EQ(ext()->CallAsFunc(9, &result, args), kFalse);
  EXPECT_EQ(result, HostValue(u"untouched"));
  // An unknown number also returns kFalse, but without an error record; that tells it apart from a
  // handler that failed.
  EXPECT_FALSE(TakeHostErrorInfo().has_value());
}

TEST_F(FrameTest, CompletedMethodReturnsOneOrItsOwnResult) {
  HostValue result;
  std::vector<HostValue> none;
  EXPECT_EQ(ext()->CallAsFunc(4, &result, none), kOk);
  // Nothing sets no result of its own, so the frame supplies 1.
  EXPECT_EQ(result, HostValue(std::int32_t{1}));
  // Answer reads index 1, so index 0 is a placeholder. The double 41.0 is exact and passes as the
  // integer 41.
  std::vector<HostValue> two = {HostValue(), HostValue(41.0)};
  EXPECT_EQ(ext()->CallAsFunc(5, &result, two), kOk);
  EXPECT_EQ(result, HostValue(std::int32_t{42}));
}

TEST_F(FrameTest, EveryKindOfFailureBecomesHostErrorAndResultCode) {
  struct Case {
    std::int32_t method;
    std::uint32_t code;
    const char16_t* source;
    const char16_t* description;
  };
  // A coded exception becomes the general failure code and keeps its number's text and its source.
  // The framework and card service exceptions pass their own codes through, running out of memory
  // has a fixed code, and the thrown int ends as an unspecified error. A null description accepts
  // any text that is not empty.
  const Case cases[] = {
      {0, 0x80004005, u"PCSCCard", u"Card was not connected"},
      {1, 0x80070057, u"", u"AtlException"},
      {2, 0x8007000E, u"", u"Bad alloc : out of memory"},
      {3, 0x80100009, u"SCard", nullptr},
      {6, 0x80004005, u"", u"Unspecified error"},
  };
  for (const auto& c : cases) {
    // Three values are enough for the largest parameter count in the table, that of Control.
    std::vector<HostValue> args(3);
    HostValue result;
    // The return value is kFalse for each kind of failure; the actual code travels in the result.
    EXPECT_EQ(ext()->CallAsFunc(c.method, &result, args), kFalse) << c.method;
    EXPECT_EQ(result, HostValue(ToHResult(c.code))) << c.method;
    // Taking the record in each round leaves none behind, so a record found here was made by this
    // call.
    const auto record = TakeHostErrorInfo();
    ASSERT_TRUE(record.has_value()) << c.method;
    EXPECT_EQ(record->source, c.source);
    if (c.description) {
      EXPECT_EQ(record->description, c.description);
    } else {
      EXPECT_FALSE(record->description.empty());
    }
    EXPECT_EQ(record->iid, kIID_IProbe);
  }
}

TEST_F(FrameTest, OutputsWrittenBeforeAFailureStayWritten) {
  std::vector<HostValue> args = {HostValue(), HostValue(u"keep")};
  HostValue result;
  EXPECT_EQ(ext()->CallAsFunc(0, &result, args), kFalse);
  EXPECT_EQ(args[0], HostValue(std::int32_t{7}));
  EXPECT_EQ(args[1], HostValue(u"keep"));
}

TEST_F(FrameTest, ArgumentOfTheWrongKindIsRefusedWithCodedErrorZero) {
  std::vector<HostValue> args = {HostValue(), HostValue(u"41")};
  HostValue result;
  // Answer asks for an integer at index 1 and gets text, which is refused even though the text
  // reads as a number.
  EXPECT_EQ(ext()->CallAsFunc(5, &result, args), kFalse);
  EXPECT_EQ(result, HostValue(kFail));
  const auto record = TakeHostErrorInfo();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->description, u"Invalid parameter");
  // The source is the component's own name, since the handler threw nothing itself.
  EXPECT_EQ(record->source, u"PCSCCard");
}

TEST_F(FrameTest, StatementFormRunsTheMethodAndAnswersAFailureWithItsCode) {
  std::vector<HostValue> args(3);
  EXPECT_EQ(ext()->CallAsProc(0, args), kFail);
  EXPECT_EQ(args[0], HostValue(std::int32_t{7}));
  const auto record = TakeHostErrorInfo();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->description, u"Card was not connected");
  EXPECT_EQ(record->source, u"PCSCCard");

  EXPECT_EQ(ext()->CallAsProc(4, {}), kOk);
  EXPECT_FALSE(TakeHostErrorInfo().has_value());
  EXPECT_EQ(ext()->CallAsProc(9, {}), kFalse);
  EXPECT_FALSE(TakeHostErrorInfo().has_value());
}

// What every binding hands back to its host for one call: the result when
// there is one, the elements the method replaced, and the refusal of an
// argument the binding had no host value for.
TEST_F(FrameTest, BindingCallOutcomeTable) {
  using Decoded = std::vector<std::optional<HostValue>>;
  struct Case {
    const char* what;
    std::int32_t method;
    bool asFunction;
    Decoded in;
    HRESULT hr;
    std::optional<HostValue> result;
    std::vector<bool> replaced;
    const char16_t* errorSource;  // null: nothing published
  };
  const Case cases[] = {
      {"function completes",
       5,
       true,
       {HostValue(), HostValue(std::int32_t{1})},
       kOk,
       HostValue(std::int32_t{2}),
       {false, false},
       nullptr},
      {"output written, then failure",
       0,
       true,
       {HostValue(), HostValue(u"k")},
       kFalse,
       HostValue(kFail),
       {true, false},
       u"PCSCCard"},
      {"statement form fails with the code",
       0,
       false,
       {HostValue(), HostValue()},
       kFail,
       std::nullopt,
       {true, false},
       u"PCSCCard"},
      {"argument without a host value",
       5,
       true,
       {HostValue(), std::nullopt},
       kFalse,
       HostValue(kFail),
       {false, false},
       u"Probe"},
      {"argument refused in statement form",
       4,
       false,
       {std::nullopt},
       kFail,
       std::nullopt,
       {false},
       u"Probe"},
      {"unknown method", 9, true, {std::nullopt}, kFalse, std::nullopt, {}, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<HostValue> params;
    bool refused = false;
    for (const std::optional<HostValue>& value : c.in) {
      refused = refused || !value;
      params.push_back(value.value_or(HostValue()));
    }
    const CallOutcome out =
        CallThroughFrame(*ext(), kIID_IProbe, u"Probe", c.method, params, refused, c.asFunction);
    EXPECT_EQ(out.hr, c.hr) << c.what;
    EXPECT_EQ(out.result, c.result) << c.what;
    std::vector<bool> replaced;
    for (std::size_t i = 0; i < c.replaced.size(); ++i) replaced.push_back(out.Replaced(i));
    EXPECT_EQ(replaced, c.replaced) << c.what;
    const auto record = TakeHostErrorInfo();
    EXPECT_EQ(record.has_value(), c.errorSource != nullptr) << c.what;
    if (record && c.errorSource) {
      EXPECT_EQ(record->source, c.errorSource) << c.what;
    }
  }
}

TEST_F(FrameTest, PropertiesReadWriteAndFlags) {
  std::int32_t n = -5;
  EXPECT_EQ(ext()->GetNProps(&n), kOk);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(ext()->FindProp(u"ИмяРидера", &n), kOk);
  EXPECT_EQ(n, 0);
  // Property names are matched with their letter case; a miss gives -1 with kOk, as with methods.
  EXPECT_EQ(ext()->FindProp(u"connectionreader", &n), kOk);
  EXPECT_EQ(n, -1);

  HostValue v;
  EXPECT_EQ(ext()->GetPropVal(0, &v), kOk);
  EXPECT_EQ(v, HostValue(u"R1"));
  EXPECT_EQ(ext()->SetPropVal(0, HostValue(u"R2")), kOk);
  EXPECT_EQ(ext()->GetPropVal(0, &v), kOk);
  EXPECT_EQ(v, HostValue(u"R2"));
  EXPECT_EQ(ext()->GetPropVal(0, nullptr), kPointer);
  // Three refusals: a number past the last row, a row without a setter, and a negative number.
  EXPECT_EQ(ext()->GetPropVal(7, &v), kFalse);
  EXPECT_EQ(ext()->SetPropVal(6, HostValue(std::int32_t{1})), kFalse);
  EXPECT_EQ(ext()->SetPropVal(-1, HostValue(std::int32_t{1})), kFalse);

  std::int32_t flag = 9;
  EXPECT_EQ(ext()->IsPropReadable(6, &flag), kOk);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(ext()->IsPropWritable(6, &flag), kOk);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(ext()->IsPropWritable(0, &flag), kOk);
  EXPECT_EQ(flag, 1);
  // Reset to 9 to show that an unknown number leaves the flag alone, unlike GetPropName below,
  // which clears its output.
  flag = 9;
  EXPECT_EQ(ext()->IsPropReadable(7, &flag), kFalse);
  EXPECT_EQ(ext()->IsPropWritable(-1, &flag), kFalse);
  EXPECT_EQ(flag, 9);

  std::u16string name = u"x";
  EXPECT_EQ(ext()->GetPropName(6, 1, &name), kOk);
  EXPECT_EQ(name, u"СтатусКоманды");
  EXPECT_EQ(ext()->GetPropName(7, 0, &name), kFalse);
  EXPECT_EQ(name, u"");
}

TEST_F(FrameTest, FailingPropertyReadAnswersTheCodeItself) {
  HostValue v;
  // A property read has no separate result for the code, so the code is returned directly, where a
  // method would return kFalse.
  EXPECT_EQ(ext()->GetPropVal(5, &v), kFail);
  const auto record = TakeHostErrorInfo();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->description, u"Card was not connected");
}

TEST_F(FrameTest, InitDoneAndInfo) {
  IInitDone* init = probe_;
  EXPECT_EQ(init->Init(nullptr), kOk);
  // GetInfo writes the version into element 0; the other two hold values so that a stray write
  // would show.
  std::vector<HostValue> info = {HostValue(), HostValue(u"a"), HostValue(std::int32_t{5})};
  EXPECT_EQ(init->GetInfo(info), kOk);
  EXPECT_EQ(info[0], HostValue(std::int32_t{2000}));
  EXPECT_EQ(info[1], HostValue(u"a"));
  EXPECT_EQ(info[2], HostValue(std::int32_t{5}));
  EXPECT_EQ(init->Done(), kOk);
  std::u16string ext_name;
  EXPECT_EQ(ext()->RegisterExtensionAs(&ext_name), kOk);
  EXPECT_EQ(ext_name, u"PCSCCard");
}

TEST_F(FrameTest, ComponentWithoutPropertiesRefusesPropertyAccess) {
  // A component without properties follows different rules from the probe: FindProp answers
  // kFalse, though still with -1, and GetPropName leaves the name as it was.
  testing::Component crypto(u"AddIn.Crypto");
  ASSERT_EQ(crypto.created(), kOk);
  ILanguageExtender* c = crypto.ext();
  std::int32_t n = 5;
  EXPECT_EQ(c->GetNProps(&n), kOk);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(c->FindProp(u"Des", &n), kFalse);
  EXPECT_EQ(n, -1);
  std::u16string name = u"untouched";
  EXPECT_EQ(c->GetPropName(0, 0, &name), kFalse);
  EXPECT_EQ(name, u"untouched");
  HostValue v;
  EXPECT_EQ(c->GetPropVal(0, &v), kFalse);
  EXPECT_EQ(c->SetPropVal(0, HostValue()), kFalse);
  // The flag queries do not check the number here, so 0, 5 and -1 alike succeed with flag 0.
  for (std::int32_t number : {0, 5, -1}) {
    std::int32_t flag = 9;
    EXPECT_EQ(c->IsPropReadable(number, &flag), kOk);
    EXPECT_EQ(flag, 0);
    flag = 9;
    EXPECT_EQ(c->IsPropWritable(number, &flag), kOk);
    EXPECT_EQ(flag, 0);
  }
}

}  // namespace
}  // namespace pcsc1c
