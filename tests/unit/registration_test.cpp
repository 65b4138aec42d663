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
  // An empty value name is the key's default value. Looking up with at() throws when a key or
  // value is absent, so a missing entry fails the test and is not created by the lookup.
  for (const auto& c : ClassTable()) {
    const std::u16string clsid = GuidToString(c.clsid);
    const std::u16string key = u"CLSID\\" + clsid;
    EXPECT_EQ(keys.at(c.progId).at(u""), c.description);
    EXPECT_EQ(keys.at(std::u16string(c.progId) + u"\\CLSID").at(u""), clsid);
    EXPECT_EQ(keys.at(std::u16string(c.versionIndependentProgId) + u"\\CurVer").at(u""), c.progId);
    EXPECT_EQ(keys.at(key).at(u""), c.description);
    EXPECT_EQ(keys.at(key).at(u"AppID"), GuidToString(kAPPID_KVOR2_1C));
    EXPECT_EQ(keys.at(key + u"\\InprocServer32").at(u""), kModule);
    // ThreadingModel must be absent, not empty, for a class that has none.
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

// A 64-bit host looks a type library up under "win64" only: one registered
// under "win32" leaves it without the library's description of the classes.
TEST(Registration, TypeLibraryIsRegisteredUnderTheModulesWidth) {
  const std::u16string version = u"TypeLib\\" + GuidToString(kLIBID_KVOR2_1CLib) + u"\\1.0";
  struct Row {
    ModuleWidth width;
    const char16_t* platform;
  };
  for (const Row& row : {Row{ModuleWidth::k32, u"win32"}, Row{ModuleWidth::k64, u"win64"}}) {
    SCOPED_TRACE(Utf16ToUtf8(row.platform));
    EXPECT_EQ(TypeLibEntries(kModule, row.width),
              (std::vector<RegistryEntry>{
                  {version, u"", u"KVOR2_1C 1.0 Type Library"},
                  {version + u"\\0\\" + row.platform, u"", kModule},
                  {version + u"\\FLAGS", u"", u"0"},
              }));
  }
  InMemoryRegistry reg;
  ASSERT_EQ(RegisterServer(reg, kModule), kOk);
  const bool wide = sizeof(void*) == 8;
  EXPECT_EQ(reg.HasKey(version + u"\\0\\win64"), wide);
  EXPECT_EQ(reg.HasKey(version + u"\\0\\win32"), !wide);
}

TEST(Registration, RegisteringTwiceGivesTheSameEntriesAndReplacesStaleClassKeys) {
  InMemoryRegistry once;
  ASSERT_EQ(RegisterServer(once, kModule), kOk);
  InMemoryRegistry twice;
  const std::u16string stale = u"CLSID\\" + GuidToString(kCLSID_Crypto) + u"\\Stale";
  // Placed under a class key before registering. The final comparison holds only if RegisterServer
  // clears a class's old subtree before writing it.
  twice.SetValue(stale, u"", u"left over");
  ASSERT_EQ(RegisterServer(twice, kModule), kOk);
  ASSERT_EQ(RegisterServer(twice, kModule), kOk);
  EXPECT_EQ(twice.keys(), once.keys());
}

TEST(Registration, UnregisteringLeavesOnlyTheRootsAndForeignKeys) {
  InMemoryRegistry reg;
  // An entry of another program under the shared CLSID root; removing the whole root would destroy
  // it.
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
  // Sweeps whatever is left, so that a key nobody thought to list above is caught too.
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
    // Counts from 1 and includes the refused write. Later writes would succeed again, so a caller
    // that ignored the error would be seen by its higher count.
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
  // There is no rollback: entries from the three writes before the failure remain, and the classes
  // are never reached.
  EXPECT_TRUE(reg.HasKey(u"AppID\\KVOR2_1C.DLL"));
  EXPECT_FALSE(reg.HasKey(u"AddIn.PCSCCard.1"));
}

}  // namespace
}  // namespace pcsc1c
