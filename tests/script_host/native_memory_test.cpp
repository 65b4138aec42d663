// The --native host's own pieces in-process: the memory manager's
// bookkeeping, values crossing as tVariants, and the connection's errors
// and events, each against the breach it must catch.
#include "native_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "native_connection.h"
#include "native_value.h"

namespace pcsc1c::script {
namespace {

using native::tVariant;
using native::WCHAR_T;

// A string as the module makes one: a block of the manager's.
WCHAR_T* ModuleString(NativeMemory& memory, const std::u16string& text) {
  void* block = nullptr;
  EXPECT_TRUE(memory.AllocMemory(&block, static_cast<unsigned long>((text.size() + 1) * 2)));
  std::memcpy(block, text.c_str(), (text.size() + 1) * 2);
  return static_cast<WCHAR_T*>(block);
}

// What the faults so far say, and whether the manager said anything.
std::string Faults(NativeFaults& faults) { return faults.TakeNew().value_or(""); }

TEST(NativeMemory, HandsOverTheModulesStringsOnceAndCounts) {
  NativeFaults faults;
  NativeMemory memory(faults);
  WCHAR_T* text = ModuleString(memory, u"abc");
  EXPECT_EQ(memory.TakeString(text, "name"), std::u16string(u"abc"));
  // Taken means freed: a second hand-over is a fault, and so is the
  // module's own free now.
  EXPECT_EQ(memory.TakeString(text, 3, "again"), std::nullopt);
  EXPECT_NE(Faults(faults).find("again: the string at "), std::string::npos);
  void* block = text;
  memory.FreeMemory(&block);
  EXPECT_EQ(block, nullptr);
  EXPECT_NE(Faults(faults).find("a second time"), std::string::npos);

  void* scratch = nullptr;
  memory.AllocMemory(&scratch, 4);
  memory.FreeMemory(&scratch);
  const NativeMemory::Counts c = memory.counts();
  EXPECT_EQ(c.moduleAllocations, 2u);
  EXPECT_EQ(c.freedByHost, 1u);
  EXPECT_EQ(c.freedByModule, 1u);
  memory.CheckLeaks();
  EXPECT_EQ(Faults(faults), "");
}

TEST(NativeMemory, RefusesWhatItDidNotAllocate) {
  NativeFaults faults;
  NativeMemory memory(faults);
  char16_t foreign[] = u"static";
  EXPECT_EQ(memory.TakeString(foreign, 6, "result"), std::nullopt);
  EXPECT_NE(Faults(faults).find("was not allocated through the memory manager"), std::string::npos);

  void* pointer = foreign;
  memory.FreeMemory(&pointer);
  EXPECT_NE(Faults(faults).find("never allocated"), std::string::npos);

  // The host's own string: neither the module's to free nor to hand back.
  WCHAR_T* own = memory.HostString(u"key");
  EXPECT_EQ(memory.TakeString(own, 3, "result"), std::nullopt);
  EXPECT_NE(Faults(faults).find("is a string of the host's own"), std::string::npos);
  void* lent = own;
  memory.FreeMemory(&lent);
  EXPECT_NE(Faults(faults).find("freed a string of the host's"), std::string::npos);
  // Still the host's to free, once.
  memory.FreeHostString(own);
  memory.CheckLeaks();
  EXPECT_EQ(Faults(faults), "");
}

TEST(NativeMemory, ReadsNoFurtherThanTheBlock) {
  NativeFaults faults;
  NativeMemory memory(faults);
  WCHAR_T* text = ModuleString(memory, u"ab");
  // Three code units are 6 bytes, past the block's end.
  EXPECT_EQ(memory.TakeString(text, 5, "output"), std::u16string(u"ab", 3));
  EXPECT_NE(Faults(faults).find("5 characters claimed in a block of 6 bytes"), std::string::npos);
}

TEST(NativeMemory, ABlockNobodyFreedIsALeak) {
  NativeFaults faults;
  NativeMemory memory(faults);
  ModuleString(memory, u"left");
  memory.CheckLeaks();
  EXPECT_EQ(Faults(faults), "1 block(s) of the module's (10 bytes) were never freed");
}

TEST(NativeValues, CrossBothWays) {
  NativeFaults faults;
  NativeMemory memory(faults);
  std::vector<HostValue> values = {HostValue(), HostValue(std::int32_t{-7}), HostValue(2.5),
                                   HostValue(u"text")};
  VariantArray array(values, memory);
  ASSERT_EQ(array.size(), 4);
  tVariant* v = array.data();
  EXPECT_EQ(v[0].vt, native::VTYPE_EMPTY);
  EXPECT_EQ(v[1].vt, native::VTYPE_I4);
  EXPECT_EQ(v[1].u.lVal, -7);
  EXPECT_EQ(v[2].vt, native::VTYPE_R8);
  EXPECT_EQ(v[3].vt, native::VTYPE_PWSTR);
  EXPECT_EQ(v[3].u.wstr.wstrLen, 4u);
  EXPECT_EQ(v[3].u.wstr.pwstrVal[4], u'\0');

  // The module replaces two elements; the others read as they went in.
  v[0].vt = native::VTYPE_PWSTR;
  v[0].u.wstr.pwstrVal = ModuleString(memory, u"out");
  v[0].u.wstr.wstrLen = 3;
  v[1].vt = native::VTYPE_BOOL;
  v[1].u.bVal = true;
  ASSERT_TRUE(array.ReadBack(values, "output"));
  EXPECT_EQ(values, (std::vector<HostValue>{HostValue(u"out"), HostValue(std::int32_t{-1}),
                                            HostValue(2.5), HostValue(u"text")}));
  EXPECT_EQ(memory.counts().freedByHost, 1u);
  EXPECT_EQ(Faults(faults), "");
}

TEST(NativeValues, IntegerKindsBeyondInt32BecomeNumbers) {
  NativeFaults faults;
  NativeMemory memory(faults);
  struct Case {
    native::TYPEVAR vt;
    std::int64_t value;
    HostValue expected;
  };
  const Case cases[] = {
      {native::VTYPE_I2, -300, HostValue(std::int32_t{-300})},
      {native::VTYPE_UI1, 200, HostValue(std::int32_t{200})},
      {native::VTYPE_I8, 5000000000, HostValue(5000000000.0)},
      {native::VTYPE_UI4, 4000000000, HostValue(4000000000.0)},
  };
  for (const Case& c : cases) {
    tVariant v = EmptyVariant();
    v.vt = c.vt;
    switch (c.vt) {
      case native::VTYPE_I2: v.u.shortVal = static_cast<std::int16_t>(c.value); break;
      case native::VTYPE_UI1: v.u.ui8Val = static_cast<std::uint8_t>(c.value); break;
      case native::VTYPE_I8: v.u.llVal = c.value; break;
      default: v.u.ulVal = static_cast<std::uint32_t>(c.value); break;
    }
    EXPECT_EQ(TakeVariant(v, memory, "result"), c.expected) << c.vt;
  }
  // A kind the host does not take is a fault, not a value.
  tVariant date = EmptyVariant();
  date.vt = native::VTYPE_DATE;
  EXPECT_EQ(TakeVariant(date, memory, "result"), std::nullopt);
  EXPECT_NE(Faults(faults).find("a value of kind 6"), std::string::npos);
}

TEST(NativeConnection, ErrorsCarryTheirCodeAndEventsStopAtDone) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  {
    Console console(out, err);
    Tracer tracer(console, false);
    Connection events(console, tracer);
    events.KeepEvents(true);
    NativeFaults faults;
    NativeConnection connection(events, faults, tracer, u"Probe");

    // The same code whether the module widened it with or without sign.
    for (const long scode : {-2146435026L, 2148532270L}) {
      connection.AddError(native::ADDIN_E_VERY_IMPORTANT, u"Src", u"Failed", scode);
      ASSERT_EQ(NativeErrorCode(), ToHResult(0x8010002E));
      const std::optional<NativeError> taken = TakeNativeError();
      ASSERT_TRUE(taken);
      EXPECT_EQ(taken->record.description, u"Failed");
      EXPECT_EQ(taken->record.source, u"Src");
      EXPECT_EQ(TakeNativeError(), std::nullopt);
    }
    // A zero scode is a message, not an exception.
    connection.AddError(native::ADDIN_E_INFO, u"Src", u"Note", 0);
    EXPECT_EQ(NativeErrorCode(), std::nullopt);

    char16_t source[] = u"S", message[] = u"M", data[] = u"D";
    EXPECT_TRUE(connection.ExternalEvent(source, message, data));
    connection.Close();
    EXPECT_FALSE(connection.ExternalEvent(source, message, data));
    const std::vector<Connection::Event> delivered = events.TakeEvents();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].message, u"M");
    EXPECT_NE(faults.TakeNew().value_or("").find("an event of Probe after Done: S | M"),
              std::string::npos);
  }
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
}  // namespace pcsc1c::script
