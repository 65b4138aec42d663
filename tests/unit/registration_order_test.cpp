// Registration through a registry whose type libraries are registered by a
// service of its own, as the Windows registry's are: what is written, in
// which order, what a failure of that service does, and the locale the
// whole of it runs in.
#include <string>
#include <vector>

#include "catalogue/registration.h"
#include "catalogue/registry_memory.h"
#include "errors/language.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

const std::u16string kModule = u"C:\\1C\\pcsc1c.dll";

class ServiceRegistry : public InMemoryRegistry {
 public:
  HRESULT SetValue(const std::u16string& key, const std::u16string& name,
                   const std::u16string& value) override {
    Note(u"set " + key);
    return InMemoryRegistry::SetValue(key, name, value);
  }
  HRESULT DeleteTree(const std::u16string& key) override {
    Note(u"delete " + key);
    return InMemoryRegistry::DeleteTree(key);
  }
  HRESULT RegisterTypeLibrary(const std::u16string& modulePath) override {
    Note(u"register type library " + modulePath);
    return registerResult;
  }
  HRESULT UnregisterTypeLibrary() override {
    Note(u"unregister type library");
    return unregisterResult;
  }

  // The position of the first operation that starts with `prefix`; -1 if none.
  int First(const std::u16string& prefix) const {
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
    }
    return -1;
  }
  int Last(const std::u16string& prefix) const {
    for (std::size_t i = log.size(); i-- > 0;) {
      if (log[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
    }
    return -1;
  }

  HRESULT registerResult = kOk;
  HRESULT unregisterResult = kOk;
  std::vector<std::u16string> log;
  std::vector<Language> languages;

 private:
  void Note(std::u16string what) {
    log.push_back(std::move(what));
    languages.push_back(ThreadLanguage());
  }
};

TEST(RegistrationOrder, TypeLibraryGoesThroughTheServiceAfterEveryClass) {
  ServiceRegistry reg;
  ASSERT_EQ(RegisterServer(reg, kModule), kOk);
  const int typeLib = reg.First(u"register type library");
  ASSERT_GE(typeLib, 0);
  EXPECT_EQ(reg.log[static_cast<std::size_t>(typeLib)], u"register type library " + kModule);
  EXPECT_EQ(typeLib, static_cast<int>(reg.log.size()) - 1);
  EXPECT_LT(reg.Last(u"set AppID"), reg.First(u"set AddIn."));
  // The service writes the library's entries; nothing else does.
  EXPECT_EQ(reg.First(u"set TypeLib"), -1);
  EXPECT_FALSE(reg.HasKey(u"TypeLib"));
}

TEST(RegistrationOrder, TypeLibraryFailureIsTheAnswerAndTheClassesStay) {
  ServiceRegistry reg;
  reg.registerResult = ToHResult(0x80029C4A);  // the library cannot be loaded
  EXPECT_EQ(static_cast<std::uint32_t>(RegisterServer(reg, kModule)), 0x80029C4Au);
  EXPECT_TRUE(reg.HasKey(u"AddIn.PCSCInfo.1"));
  EXPECT_TRUE(reg.HasKey(u"AppID\\KVOR2_1C.DLL"));
}

TEST(RegistrationOrder, UnregisteringRemovesClassesThenTheLibraryThenTheAppId) {
  struct Case {
    HRESULT typeLibResult;
    HRESULT expected;
  };
  const Case cases[] = {
      {kOk, kOk},
      {ToHResult(0x8002801C), ToHResult(0x8002801C)},
  };
  for (const auto& c : cases) {
    ServiceRegistry reg;
    ASSERT_EQ(RegisterServer(reg, kModule), kOk);
    reg.log.clear();
    reg.unregisterResult = c.typeLibResult;
    EXPECT_EQ(UnregisterServer(reg), c.expected);
    const int typeLib = reg.First(u"unregister type library");
    ASSERT_GE(typeLib, 0);
    EXPECT_LT(reg.Last(u"delete CLSID\\"), typeLib);
    EXPECT_LT(reg.Last(u"delete AddIn."), typeLib);
    // A library the service failed to remove does not keep the AppID.
    EXPECT_GT(reg.First(u"delete AppID"), typeLib);
    EXPECT_FALSE(reg.HasKey(u"AppID\\KVOR2_1C.DLL"));
    EXPECT_TRUE(reg.HasKey(u"AppID"));
    EXPECT_TRUE(reg.HasKey(u"CLSID"));
  }
}

TEST(RegistrationOrder, RunsInTheSystemLocaleAndGivesTheThreadItsOwnBack) {
  testing::ScopedThreadLocale russian("ru_RU.UTF-8");
  ASSERT_EQ(ThreadLanguage(), Language::Russian);
  ServiceRegistry reg;
  ASSERT_EQ(RegisterServer(reg, kModule), kOk);
  ASSERT_EQ(UnregisterServer(reg), kOk);
  // The tests run with the process's global locale left at "C".
  for (const Language l : reg.languages) EXPECT_EQ(l, Language::English);
  EXPECT_EQ(ThreadLanguage(), Language::Russian);
}

}  // namespace
}  // namespace pcsc1c
