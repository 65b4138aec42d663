#include <set>

#include "addin/class_ids.h"
#include "addin/module_lock.h"
#include "catalogue/class_table.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

TEST(ClassTable, IdentifiersAndNamesAreUnique) {
  const auto classes = ClassTable();
  ASSERT_EQ(classes.size(), 13u);
  std::set<std::u16string> clsids, iids, progIds, names;
  int index = 1;
  for (const auto& c : classes) {
    // Rows are numbered from 1 in table order and the resource follows from the number: row 1 has
    // 105, row 13 has 117.
    EXPECT_EQ(c.index, index);
    EXPECT_EQ(c.resource, 104 + index);
    ++index;
    EXPECT_TRUE(clsids.insert(GuidToString(c.clsid)).second);
    EXPECT_TRUE(iids.insert(GuidToString(c.iid)).second);
    // Both forms go into one set, so a versioned name may not equal another class's unversioned
    // name either.
    EXPECT_TRUE(progIds.insert(c.progId).second);
    EXPECT_TRUE(progIds.insert(c.versionIndependentProgId).second);
    EXPECT_TRUE(names.insert(c.className).second);
    EXPECT_EQ(std::u16string(c.versionIndependentProgId) + u".1", c.progId);
  }
  // The library's own identifiers clash with no class.
  EXPECT_EQ(clsids.count(GuidToString(kLIBID_KVOR2_1CLib)), 0u);
  EXPECT_EQ(clsids.count(GuidToString(kAPPID_KVOR2_1C)), 0u);
  EXPECT_EQ(FindClassByProgId(u"AddIn.PCSCCard_MifareUL")->threading,
            std::u16string_view(u"Apartment"));
  // Null is a legal value of this field, so code that reads it must test for null before treating
  // it as text.
  EXPECT_EQ(FindClassByProgId(u"AddIn.Crypto")->threading, nullptr);
}

TEST(ComponentServer, CreatesByEitherProgIdAndRefusesUnknownOnes) {
  for (const char16_t* progId : {u"AddIn.Crypto", u"AddIn.Crypto.1", u"AddIn.DataHelper"}) {
    testing::Component c(progId);
    EXPECT_EQ(c.created(), kOk) << Utf16ToUtf8(progId);
  }
  // Lookup is exact: a change of letter case or a missing prefix is enough to fail.
  for (const char16_t* progId : {u"AddIn.Nothing", u"addin.crypto", u"Crypto", u""}) {
    testing::Component c(progId);
    EXPECT_EQ(c.created(), kClassNotAvailable) << Utf16ToUtf8(progId);
  }
}

TEST(ComponentServer, ClassObjectsAreMadeOnceAndUnknownClassesRefused) {
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(GetClassObject(kCLSID_Crypto, kIID_IClassFactory, &first), kOk);
  ASSERT_EQ(GetClassObject(kCLSID_Crypto, kIID_IClassFactory, &second), kOk);
  EXPECT_EQ(first, second);
  // Starts non-null so that the check below proves a refused call clears the output.
  void* none = reinterpret_cast<void*>(1);
  // An interface identifier stands where a class identifier belongs, so no class matches it.
  EXPECT_EQ(GetClassObject(kIID_ICrypto, kIID_IClassFactory, &none), kClassNotAvailable);
  EXPECT_EQ(none, nullptr);

  auto* factory = static_cast<IClassFactoryLike*>(first);
  void* object = nullptr;
  // A non-null outer object is enough to ask for aggregation, and the factory itself serves as
  // one.
  IUnknownLike* outer = factory;
  EXPECT_EQ(factory->CreateInstance(outer, kIID_IInitDone, &object), kNoAggregation);
  ASSERT_EQ(factory->CreateInstance(nullptr, kIID_ILanguageExtender, &object), kOk);
  // The caller owns the new reference; keeping it would make the next test's first check fail.
  static_cast<ILanguageExtender*>(object)->Release();
}

TEST(ComponentServer, CanUnloadOnlyWhenNoObjectOrLockRemains) {
  ASSERT_EQ(CanUnloadNow(), kOk);
  {
    testing::Component a(u"AddIn.Crypto");
    testing::Component b(u"AddIn.PCSCMonitor");
    EXPECT_EQ(CanUnloadNow(), kFalse);
    // The component lives while any interface of it is held.
    a.init()->AddRef();
    a.init()->Release();
    EXPECT_EQ(CanUnloadNow(), kFalse);
  }
  EXPECT_EQ(CanUnloadNow(), kOk);

  void* factory = nullptr;
  ASSERT_EQ(GetClassObject(kCLSID_DataHelper, kIID_IClassFactory, &factory), kOk);
  static_cast<IClassFactoryLike*>(factory)->LockServer(true);
  EXPECT_EQ(CanUnloadNow(), kFalse);
  static_cast<IClassFactoryLike*>(factory)->LockServer(false);
  // The factory pointer is still held here, yet unloading is allowed: components and locks count,
  // a class object does not.
  EXPECT_EQ(CanUnloadNow(), kOk);
}

TEST(PCSCMonitor, IsCreatableButRefusesEverything) {
  testing::Component monitor(u"AddIn.PCSCMonitor");
  ASSERT_EQ(monitor.created(), kOk);
  ILanguageExtender* ext = monitor.ext();
  ASSERT_NE(ext, nullptr);
  std::u16string name;
  std::int32_t n = 0;
  HostValue v;
  std::vector<HostValue> args(2);
  EXPECT_EQ(ext->RegisterExtensionAs(&name), kNotImpl);
  EXPECT_EQ(ext->GetNMethods(&n), kNotImpl);
  EXPECT_EQ(ext->FindMethod(u"Anything", &n), kNotImpl);
  EXPECT_EQ(ext->GetNProps(&n), kNotImpl);
  EXPECT_EQ(ext->GetPropVal(0, &v), kNotImpl);
  EXPECT_EQ(ext->CallAsFunc(0, &v, args), kNotImpl);
  EXPECT_EQ(ext->HasRetVal(0, &n), kNotImpl);
  EXPECT_EQ(monitor.init()->Init(nullptr), kNotImpl);
  EXPECT_EQ(monitor.init()->GetInfo(args), kNotImpl);
  EXPECT_EQ(monitor.init()->Done(), kNotImpl);
  void* own = nullptr;
  EXPECT_EQ(monitor.init()->QueryInterface(kIID_IPCSCMonitor, &own), kOk);
  // QueryInterface added a reference, which is given back here through the IInitDone view of the
  // pointer.
  static_cast<IInitDone*>(own)->Release();
}

}  // namespace
}  // namespace pcsc1c
