#include "catalogue/registration.h"

#include "addin/class_ids.h"
#include "catalogue/registry_memory.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

const std::u16string kModule = u"/opt/pcsc1c/libpcsc1c.so";

TEST(Registration, WritesEveryClassWithItsProgIdsAndModulePath) {
  InMemoryRegistry reg;
  ASSERT_EQ(RegisterServer(reg, kModule), kOk);
  const auto& keys = reg.keys();
  for (const auto& c : ClassTable()) {
    const std::u16string clsid = GuidToString(c.clsid);
    const std::u16string key = u"CLSID\\" + clsid;
    EXPECT_EQ(keys.at(c.progId).at(u""), c.description);
    EXPECT_EQ(keys.at(std::u16string(c.progId) + u"\\CLSID").at(u""), clsid);
    EXPECT_EQ(keys.at(std::u16string(c.versionIndependentProgId) + u"\\CurVer").at(u""), c.progId);
    EXPECT_EQ(keys.at(key).at(u""), c.description);
    EXPECT_EQ(keys.at(key).at(u"AppID"), GuidToString(kAPPID_KVOR2_1C));
    EXPECT_EQ(keys.at(key + u"\\InprocServer32").at(u""), kModule);
    EXPECT_EQ(keys.at(key + u"\\InprocServer32").count(u"ThreadingModel"), c.threading ? 1u : 0u);
    EXPECT_EQ(keys.at(key + u"\\VersionIndependentProgID").at(u""), c.versionIndependentProgId);
    EXPECT_EQ(keys.at(key + u"\\TypeLib").at(u""), GuidToString(kLIBID_KVOR2_1CLib));
    EXPECT_TRUE(reg.HasKey(key + u"\\Programmable"));
  }
  EXPECT_EQ(keys.at(u"AppID\\" + GuidToString(kAPPID_KVOR2_1C)).at(u""), u"KVOR2_1C");
  EXPECT_EQ(keys.at(u"AppID\\KVOR2_1C.DLL").at(u"AppID"), GuidToString(kAPPID_KVOR2_1C));
  EXPECT_EQ(keys.at(u"CLSID\\" + GuidToString(kCLSID_PCSCCard_MifareUL) + u"\\InprocServer32")
                .at(u"ThreadingModel"),
            u"Apartment");
}

TEST(Registration, RegisteringTwiceGivesTheSameEntriesAndReplacesStaleClassKeys) {
  InMemoryRegistry once;
  ASSERT_EQ(RegisterServer(once, kModule), kOk);
  InMemoryRegistry twice;
  const std::u16string stale = u"CLSID\\" + GuidToString(kCLSID_Crypto) + u"\\Stale";
  twice.SetValue(stale, u"", u"left over");
  ASSERT_EQ(RegisterServer(twice, kModule), kOk);
  ASSERT_EQ(RegisterServer(twice, kModule), kOk);
  EXPECT_EQ(twice.keys(), once.keys());
}

TEST(Registration, UnregisteringLeavesOnlyTheRootsAndForeignKeys) {
  InMemoryRegistry reg;
  reg.SetValue(u"CLSID\\{00000000-0000-0000-0000-000000000001}", u"", u"someone else");
  ASSERT_EQ(RegisterServer(reg, kModule), kOk);
  ASSERT_EQ(UnregisterServer(reg), kOk);
  EXPECT_TRUE(reg.HasKey(u"CLSID"));
  EXPECT_TRUE(reg.HasKey(u"AppID"));
  EXPECT_TRUE(reg.HasKey(u"CLSID\\{00000000-0000-0000-0000-000000000001}"));
  for (const auto& c : ClassTable()) {
    EXPECT_FALSE(reg.HasKey(c.progId));
    EXPECT_FALSE(reg.HasKey(c.versionIndependentProgId));
    EXPECT_FALSE(reg.HasKey(u"CLSID\\" + GuidToString(c.clsid)));
  }
  for (const auto& [key, values] : reg.keys()) {
    EXPECT_TRUE(key == u"CLSID" || key == u"AppID" || key == u"TypeLib" ||
                key == u"CLSID\\{00000000-0000-0000-0000-000000000001}")
        << Utf16ToUtf8(key);
  }
}

// A registry that refuses its n-th write.
class FailingRegistry : public InMemoryRegistry {
 public:
  explicit FailingRegistry(int failAt) : failAt_(failAt) {}
  HRESULT SetValue(const std::u16string& key, const std::u16string& name,
                   const std::u16string& value) override {
    if (++writes_ == failAt_) return ToHResult(0x80070005);
    return InMemoryRegistry::SetValue(key, name, value);
  }
  int writes() const { return writes_; }

 private:
  int failAt_;
  int writes_ = 0;
};

TEST(Registration, StopsAtTheFirstFailedWriteAndKeepsWhatWasWritten) {
  FailingRegistry reg(4);
  EXPECT_EQ(static_cast<std::uint32_t>(RegisterServer(reg, kModule)), 0x80070005u);
  EXPECT_EQ(reg.writes(), 4);
  EXPECT_TRUE(reg.HasKey(u"AppID\\KVOR2_1C.DLL"));
  EXPECT_FALSE(reg.HasKey(u"AddIn.PCSCCard.1"));
}

}  // namespace
}  // namespace pcsc1c
