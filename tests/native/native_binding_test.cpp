/*
 * Loads the built module with dlopen and drives it through its exports and object interfaces, as
 * the 1C platform would. The fixture creates an object by class name, gives it a recording memory
 * manager and then a recording connection, and at teardown calls Done, destroys it and checks the
 * memory score. Strings the module returns go through Take, which checks that the block came from
 * the memory manager, copies it and frees it. Errors are read with TakeErrors, which empties the
 * list, so a check sees what was raised since the previous take.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform_stand_in.h"

namespace pcsc1c::native::testing {
namespace {

// The platform's view of the module: five exports and nothing else.
struct Module {
  Module() {
    // RTLD_NOW resolves the module's undefined symbols here, so a missing one fails the load and
    // not some later call in the middle of a test. RTLD_LOCAL keeps its symbols out of the lookup
    // for libraries loaded afterwards.
    handle = dlopen(PCSC1C_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    // After a failed load the function pointers stay null, so complete() is false and SetUp stops
    // the test; the destructor then has nothing to close.
    if (handle == nullptr) return;
    getClassObject =
        reinterpret_cast<GetClassObjectFn>(dlsym(handle, export_names::kGetClassObject));
    destroyObject = reinterpret_cast<DestroyObjectFn>(dlsym(handle, export_names::kDestroyObject));
    getClassNames = reinterpret_cast<GetClassNamesFn>(dlsym(handle, export_names::kGetClassNames));
    setPlatformCapabilities = reinterpret_cast<SetPlatformCapabilitiesFn>(
        dlsym(handle, export_names::kSetPlatformCapabilities));
    getAttachType = reinterpret_cast<GetAttachTypeFn>(dlsym(handle, export_names::kGetAttachType));
  }
  ~Module() {
    if (handle != nullptr) dlclose(handle);
  }
  bool complete() const {
    return getClassObject && destroyObject && getClassNames && setPlatformCapabilities &&
           getAttachType;
  }

  void* handle = nullptr;
  GetClassObjectFn getClassObject = nullptr;
  DestroyObjectFn destroyObject = nullptr;
  GetClassNamesFn getClassNames = nullptr;
  SetPlatformCapabilitiesFn setPlatformCapabilities = nullptr;
  GetAttachTypeFn getAttachType = nullptr;
};

// A text argument as the platform passes it: its own buffer, NUL-ended.
struct Text {
  explicit Text(std::u16string value) : buffer(std::move(value)) {}
  // The variant borrows the buffer, so the Text must outlive the call that uses it. wstrLen counts
  // UTF-16 units without the terminator: "C0" gives 2, and an empty text gives 0 with a pointer
  // that is still not null.
  tVariant Variant() {
    tVariant v{};
    v.vt = VTYPE_PWSTR;
    v.u.wstr.pwstrVal = buffer.data();
    v.u.wstr.wstrLen = static_cast<std::uint32_t>(buffer.size());
    return v;
  }
  std::u16string buffer;
};

// Locale names for failure messages; they are ASCII.
std::string Ascii(const char16_t* text) {
  std::string out;
  // A unit outside ASCII becomes '?', so a failure message stays printable and keeps the length of
  // the name.
  for (; *text != 0; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

tVariant Int(std::int32_t value) {
  tVariant v{};
  v.vt = VTYPE_I4;
  v.u.lVal = value;
  return v;
}

class NativeBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The load ran in the constructor of module_, before SetUp. dlerror hands over the pending
    // message once and then forgets it; with none pending it returns null and the path is printed
    // instead.
    const char* why = dlerror();
    ASSERT_TRUE(module_.complete()) << (why != nullptr ? why : PCSC1C_MODULE_PATH);
  }

  void TearDown() override {
    // Taken by reference because destroyObject receives the address of the pointer and clears it.
    // The list holds what Create made; a test that calls getClassObject itself has to destroy the
    // object itself.
    for (IComponentBase*& object : objects_) {
      if (object != nullptr) {
        static_cast<IInitDoneBase*>(object)->Done();
        EXPECT_EQ(module_.destroyObject(&object), 0);
      }
    }
    // Checked once the objects are gone, so blocks they free while ending are counted as returned.
    // A test that forgets to Take a returned string fails here as well.
    EXPECT_EQ(memory_.live(), 0u) << "blocks the module handed out were left";
    EXPECT_EQ(memory_.badFrees(), 0u);
  }

  // Created and brought up as the platform does.
  IComponentBase* Create(const char16_t* name) {
    // Has to start as null: the module refuses to write over a pointer that is already occupied.
    IComponentBase* object = nullptr;
    // Zero is the failure answer here, unlike in destroyObject, where zero means success.
    if (module_.getClassObject(name, &object) == 0 || object == nullptr) return nullptr;
    // Listed before the checks below, which do not stop the test, so that TearDown ends the object
    // even if bringing it up fails.
    objects_.push_back(object);
    EXPECT_TRUE(object->setMemManager(&memory_));
    EXPECT_TRUE(static_cast<IInitDoneBase*>(object)->Init(&connection_));
    return object;
  }

  // A string the module handed over: it must be the platform's block; the
  // platform frees it once read.
  std::u16string Take(const WCHAR_T* text) {
    // A marker text turns a missing string into a readable mismatch in the caller's comparison,
    // with no null pointer read.
    if (text == nullptr) return u"<null>";
    EXPECT_TRUE(memory_.Owns(text)) << "a string not allocated through the memory manager";
    // Copied before Release, which frees the block behind text.
    std::u16string out(text);
    memory_.Release(text);
    return out;
  }
  std::u16string Take(const tVariant& v) {
    // A value of another kind is shown by its number, so an empty variant reads "<kind 0>". Kinds
    // above 9 come out as the characters after '9', 10 as ':'.
    if (v.vt != VTYPE_PWSTR) return u"<kind " + std::u16string(1, char16_t(u'0' + v.vt)) + u">";
    // The length the module reports must agree with where the NUL stands; the platform may rely on
    // either.
    EXPECT_EQ(std::u16string(v.u.wstr.pwstrVal).size(), v.u.wstr.wstrLen);
    return Take(v.u.wstr.pwstrVal);
  }

  Module module_;
  RecordingMemory memory_;
  RecordingConnection connection_;
  std::vector<IComponentBase*> objects_;
};

// Compared as one string, so adding, dropping or reordering a class, or changing the separator,
// fails the load test.
constexpr char16_t kClassNames[] =
    u"PCSCInfo|PCSCCard|PCSCCard_Memory|PCSCCard_SLE4428|PCSCCard_SLE4442|PCSCCard_MifareUL|"
    u"PCSCCard_Mifare|PCSCCard_ACOS|Crypto|PCSCMonitoring|PCSCCapture|DataHelper";

TEST_F(NativeBindingTest, ModuleAnswersTheLoadQueries) {
  EXPECT_EQ(std::u16string(module_.getClassNames()), kClassNames);
  EXPECT_EQ(module_.setPlatformCapabilities(eAppCapabilities1), eAppCapabilitiesLast);
  EXPECT_EQ(module_.getAttachType(), eCanAttachAny);
}

TEST_F(NativeBindingTest, ObjectNamesItselfAndItsMembersFromTheMemoryManager) {
  IComponentBase* crypto = Create(u"Crypto");
  ASSERT_NE(crypto, nullptr);
  // An object has several interface parts at different offsets. static_cast moves the pointer to
  // the right one, where a reinterpret_cast would call through the wrong table.
  auto* lang = static_cast<ILanguageExtenderBase*>(crypto);
  EXPECT_EQ(static_cast<IInitDoneBase*>(crypto)->GetInfo(), 2000);
  WCHAR_T* extension = nullptr;
  ASSERT_TRUE(lang->RegisterExtensionAs(&extension));
  EXPECT_EQ(Take(extension), u"Crypto");

  // Thirteen methods are numbered 0 to 12, which makes 13 the first number out of range in the
  // checks below.
  EXPECT_EQ(lang->GetNMethods(), 13);
  EXPECT_EQ(lang->GetNProps(), 0);
  // The English and the Russian name lead to the same number, and the match is case-sensitive:
  // "des" is not found.
  EXPECT_EQ(lang->FindMethod(u"Des"), 0);
  EXPECT_EQ(lang->FindMethod(u"ШифрованиеDes"), 0);
  EXPECT_EQ(lang->FindMethod(u"des"), -1);
  EXPECT_EQ(lang->FindProp(u"Anything"), -1);
  // The second argument picks the language of the name, 0 for English and 1 for Russian.
  EXPECT_EQ(Take(lang->GetMethodName(12, 0)), u"MD5");
  EXPECT_EQ(Take(lang->GetMethodName(0, 1)), u"ШифрованиеDes");
  // No block is allocated for a number out of range, so there is nothing to Take.
  EXPECT_EQ(lang->GetMethodName(13, 0), nullptr);
  EXPECT_EQ(lang->GetNParams(0), 4);
  EXPECT_EQ(lang->GetNParams(13), 0);
  EXPECT_TRUE(lang->HasRetVal(0));

  // Starts as an integer so that the check below proves the call overwrote it. Method 0 has
  // parameters 0 to 3; asking for number 4 is refused.
  tVariant def = Int(5);
  EXPECT_TRUE(lang->GetParamDefValue(0, 3, &def));
  EXPECT_EQ(def.vt, VTYPE_EMPTY);
  EXPECT_FALSE(lang->GetParamDefValue(0, 4, &def));
  EXPECT_FALSE(lang->GetParamDefValue(13, 0, &def));
}

// The published DES vector, called as a function and as a statement; the
// output parameter comes back in its element of the array.
TEST_F(NativeBindingTest, MethodRunsAsFunctionAndAsStatementWithItsOutputWrittenBack) {
  IComponentBase* crypto = Create(u"Crypto");
  ASSERT_NE(crypto, nullptr);
  auto* lang = static_cast<ILanguageExtenderBase*>(crypto);
  for (const bool asFunction : {true, false}) {
    Text key(u"133457799BBCDFF1");
    Text data(u"0123456789ABCDEF");
    // The output starts out pointing into this Text. On success the call puts a block from the
    // memory manager in its place, which is why Take accepts params[3] afterwards.
    Text out(u"");
    tVariant params[] = {key.Variant(), data.Variant(), Int(-1), out.Variant()};
    tVariant result{};
    // A statement call has no place for a result, so its success shows in the return value and in
    // the output parameter.
    const bool ok =
        asFunction ? lang->CallAsFunc(0, &result, params, 4) : lang->CallAsProc(0, params, 4);
    ASSERT_TRUE(ok) << asFunction;
    if (asFunction) {
      EXPECT_EQ(result.vt, VTYPE_I4);
      EXPECT_EQ(result.u.lVal, 1);
    }
    EXPECT_EQ(Take(params[3]), u"85E813540F0AB405") << asFunction;
    // Inputs are the platform's and stay as they were.
    EXPECT_EQ(params[0].u.wstr.pwstrVal, key.buffer.data());
  }
  EXPECT_TRUE(connection_.TakeErrors().empty());
}

TEST_F(NativeBindingTest, FailureGoesToAddErrorInTheObjectsLanguage) {
  IComponentBase* crypto = Create(u"Crypto");
  ASSERT_NE(crypto, nullptr);
  auto* lang = static_cast<ILanguageExtenderBase*>(crypto);
  struct Case {
    const char16_t* locale;
    const char16_t* description;
  };
  // Two-letter, three-letter and bare language names are covered in turn; a name that cannot be
  // understood falls back to English. One object serves the whole table, so a later SetLocale must
  // replace the earlier one.
  const Case cases[] = {
      {u"ru_RU", u"Недопустимый параметр"},   {u"en_US", u"Invalid parameter"},
      {u"rus_RUS", u"Недопустимый параметр"}, {u"eng_USA", u"Invalid parameter"},
      {u"ru", u"Недопустимый параметр"},      {u"xx-nonsense!", u"Invalid parameter"},
  };
  for (const Case& c : cases) {
    static_cast<LocaleBase*>(crypto)->SetLocale(c.locale);
    // Text that is not hex makes the decoding of the key fail, and the error names that step,
    // "Hex2Bin", as its source.
    Text key(u"not hex");
    Text data(u"0123456789ABCDEF");
    Text out(u"");
    tVariant params[] = {key.Variant(), data.Variant(), Int(-1), out.Variant()};
    tVariant result{};
    EXPECT_FALSE(lang->CallAsFunc(0, &result, params, 4));
    EXPECT_FALSE(lang->CallAsProc(0, params, 4));
    // Two are expected, one from the function call and one from the statement call.
    const std::vector<RecordedError> errors = connection_.TakeErrors();
    ASSERT_EQ(errors.size(), 2u) << Ascii(c.locale);
    for (const RecordedError& e : errors) {
      EXPECT_EQ(e.wcode, ADDIN_E_VERY_IMPORTANT);
      EXPECT_EQ(e.source, u"Hex2Bin");
      EXPECT_EQ(e.description, c.description) << Ascii(c.locale);
      // The detour through 32 bits keeps the sign: 0x80004005 becomes -2147467259. Widened
      // straight to a 64-bit long it would be +2147500037 and would not compare equal.
      EXPECT_EQ(e.scode, static_cast<long>(static_cast<std::int32_t>(0x80004005)));
    }
    // A failed call leaves the output pointing at the caller's buffer, so there is no block to
    // free.
    EXPECT_EQ(params[3].u.wstr.pwstrVal, out.buffer.data()) << "nothing written";
  }
}

// Kinds the components have no use for are refused as the components refuse
// a value of the wrong kind; the platform's other number kinds are numbers.
TEST_F(NativeBindingTest, ValueKindsAreReadOrRefused) {
  IComponentBase* helper = Create(u"DataHelper");
  ASSERT_NE(helper, nullptr);
  auto* lang = static_cast<ILanguageExtenderBase*>(helper);
  static_cast<LocaleBase*>(helper)->SetLocale(u"en_US");
  const long valueToString = lang->FindMethod(u"ValueToString");
  ASSERT_GE(valueToString, 0);

  struct Case {
    const char* what;
    tVariant value;
    const char16_t* image;  // null: refused
  };
  // The last four get a kind and no value, since they have to be refused by kind alone.
  tVariant i2{}, ui1{}, boolean{}, r8{}, i8{}, date{}, tm{}, iface{}, blob{}, null{};
  i2.vt = VTYPE_I2, i2.u.shortVal = -2;
  ui1.vt = VTYPE_UI1, ui1.u.ui8Val = 200;
  boolean.vt = VTYPE_BOOL, boolean.u.bVal = true;
  r8.vt = VTYPE_R8, r8.u.dblVal = 258.0;
  // This is 2 to the power 32, one past what 32 bits hold. Cut down to 32 bits it would become 0,
  // so the refusal guards against a silently wrong number.
  i8.vt = VTYPE_I8, i8.u.llVal = 0x100000000LL;
  date.vt = VTYPE_DATE, date.u.date = 45000.5;
  tm.vt = VTYPE_TM;
  iface.vt = VTYPE_INTERFACE;
  blob.vt = VTYPE_BLOB;
  null.vt = VTYPE_NULL;
  // The image is the 32-bit value with its low byte first: -2 is FFFFFFFE and gives FEFFFFFF, 200
  // is C8 and gives C8000000, and 258 is 0102 and gives 02010000.
  const Case cases[] = {
      {"I2", i2, u"FEFFFFFF"},
      {"UI1", ui1, u"C8000000"},
      {"BOOL true is -1", boolean, u"FFFFFFFF"},
      {"whole R8", r8, u"02010000"},
      {"I8 beyond 32 bits", i8, nullptr},
      {"DATE", date, nullptr},
      {"TM", tm, nullptr},
      {"INTERFACE", iface, nullptr},
      {"BLOB", blob, nullptr},
      {"NULL", null, nullptr},
  };
  for (const Case& c : cases) {
    Text out(u"");
    // The output comes first in this method, whereas Des has it last.
    tVariant params[] = {out.Variant(), c.value};
    tVariant result{};
    const bool ok = lang->CallAsFunc(valueToString, &result, params, 2);
    // Taken before the branches, so an error left by one case cannot be counted in the next.
    const std::vector<RecordedError> errors = connection_.TakeErrors();
    if (c.image != nullptr) {
      ASSERT_TRUE(ok) << c.what;
      EXPECT_EQ(Take(params[0]), c.image) << c.what;
      EXPECT_TRUE(errors.empty()) << c.what;
    } else {
      EXPECT_FALSE(ok) << c.what;
      ASSERT_EQ(errors.size(), 1u) << c.what;
      EXPECT_EQ(errors[0].description, u"Invalid parameter") << c.what;
      EXPECT_NE(errors[0].scode, 0) << c.what;
    }
  }

  // Where text is due, a date is refused too.
  tVariant params[] = {date, Int(0)};
  tVariant result{};
  EXPECT_FALSE(lang->CallAsFunc(lang->FindMethod(u"HexStringToString"), &result, params, 2));
  const std::vector<RecordedError> errors = connection_.TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  // Here the source is the component's class name, because the value is refused before a helper
  // such as Hex2Bin gets to work.
  EXPECT_EQ(errors[0].source, u"DataHelper");
}

// The object's locale, not the thread's, picks the 8-bit character set, for
// results and for text the platform passes as PSTR.
TEST_F(NativeBindingTest, AnsiCodePageFollowsTheObjectsLocale) {
  IComponentBase* helper = Create(u"DataHelper");
  ASSERT_NE(helper, nullptr);
  auto* lang = static_cast<ILanguageExtenderBase*>(helper);
  const long toText = lang->FindMethod(u"HexStringToString");
  const long toHex = lang->FindMethod(u"StringToHexString");
  struct Case {
    const char16_t* locale;
    const char16_t* text;
  };
  // Byte C0 is the Cyrillic А (U+0410) in code page 1251 and the Latin À (U+00C0) in 1252. German
  // shares 1252 with English, so its row shows that the choice is made by language and does not
  // merely separate two names.
  for (const Case& c : {Case{u"ru_RU", u"А"}, Case{u"en_US", u"À"}, Case{u"de_DE", u"À"}}) {
    static_cast<LocaleBase*>(helper)->SetLocale(c.locale);
    Text hex(u"C0");
    tVariant params[] = {hex.Variant(), Int(0)};
    tVariant result{};
    ASSERT_TRUE(lang->CallAsFunc(toText, &result, params, 2)) << Ascii(c.locale);
    EXPECT_EQ(Take(params[1]), c.text) << Ascii(c.locale);

    // The way back: the byte is decoded from PSTR and encoded again. C0 returns as C0 if both
    // steps use the same code page; the Cyrillic letter has no place in 1252, so a mix would show.
    // strLen is 1 and leaves out the terminator.
    char byte[] = "\xC0";
    Text out(u"");
    tVariant pstr{};
    pstr.vt = VTYPE_PSTR;
    pstr.u.str.pstrVal = byte;
    pstr.u.str.strLen = 1;
    tVariant back[] = {out.Variant(), pstr};
    ASSERT_TRUE(lang->CallAsFunc(toHex, &result, back, 2)) << Ascii(c.locale);
    EXPECT_EQ(Take(back[0]), u"C0") << Ascii(c.locale);
  }
}

TEST_F(NativeBindingTest, CreationAndDestructionRefuseWhatTheyDoNotKnow) {
  IComponentBase* object = nullptr;
  // An unlisted name, a wrong case, a prefixed name and an empty one are refused alike: the answer
  // is 0 and the pointer stays null, ready for the next round.
  for (const char16_t* name : {u"PCSCMonitor", u"crypto", u"AddIn.Crypto", u"", u"Nope"}) {
    EXPECT_EQ(module_.getClassObject(name, &object), 0);
    EXPECT_EQ(object, nullptr);
  }
  EXPECT_EQ(module_.getClassObject(nullptr, &object), 0);
  EXPECT_EQ(module_.getClassObject(u"Crypto", nullptr), 0);

  EXPECT_EQ(module_.destroyObject(nullptr), -1);
  IComponentBase* none = nullptr;
  EXPECT_NE(module_.destroyObject(&none), 0);
  // An address the module never handed out is refused, never deleted.
  alignas(IComponentBase) unsigned char stranger[sizeof(void*) * 4] = {};
  // The bytes are zero, so a virtual call or a delete through this pointer would follow a null
  // table. The module has to recognise its objects by address before it touches them.
  auto* strangerObject = reinterpret_cast<IComponentBase*>(stranger);
  // A separate copy goes in because a successful destroyObject clears the pointer; afterwards it
  // can be compared with the address it held.
  IComponentBase* copy = strangerObject;
  EXPECT_NE(module_.destroyObject(&copy), 0);
  EXPECT_EQ(copy, strangerObject);

  // Made without Create and never initialised, so it is destroyed here and TearDown knows nothing
  // of it.
  IComponentBase* crypto = nullptr;
  ASSERT_NE(module_.getClassObject(u"Crypto", &crypto), 0);
  IComponentBase* again = crypto;
  EXPECT_EQ(module_.getClassObject(u"Crypto", &again), 0)
      << "an occupied pointer is not overwritten";
  // Keeps the address after destroyObject has cleared crypto. The second attempt with it must be
  // refused by the module's own records, since the object behind it is gone.
  IComponentBase* kept = crypto;
  EXPECT_EQ(module_.destroyObject(&crypto), 0);
  EXPECT_EQ(crypto, nullptr);
  EXPECT_NE(module_.destroyObject(&kept), 0) << "the same object cannot be ended twice";
}

}  // namespace
}  // namespace pcsc1c::native::testing
