// regsvr32 on the cross-built module under Wine: the entries the 1C host
// finds the classes by, registering twice, and unregistering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "addin/class_ids.h"
#include "wine.h"

namespace pcsc1c::testing {
namespace {

using wine::Key;

// Writes a GUID in the registry's braced form. The first two bytes of data4 make the fourth group
// and the other six the last. The hex is upper case because the result is compared with exported
// key paths character by character.
std::string Braced(const Guid& g) {
  // The text takes 38 characters, 32 digits, four hyphens and two braces, plus the terminating
  // null.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.data1), g.data2, g.data3, g.data4[0], g.data4[1],
                g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

struct ClassRow {
  const char* name;  // the ProgID without "AddIn."
  const char* description;
  const Guid& clsid;
  // True when InprocServer32 must carry ThreadingModel "Apartment"; false when it must have no
  // such value at all.
  bool apartment;
};

// Every check below walks this table, both after registering and after unregistering, so a class
// without a row here goes untested.
const ClassRow kClasses[] = {
    {"PCSCInfo", "PCSCInfo Class", kCLSID_PCSCInfo, false},
    {"PCSCCard", "PCSCCard1C Class", kCLSID_PCSCCard, false},
    {"PCSCCard_Memory", "PCSCCard_Memory1C Class", kCLSID_PCSCCard_Memory, false},
    {"PCSCCard_SLE4428", "PCSCCard_SLE4428_1C Class", kCLSID_PCSCCard_SLE4428, false},
    {"PCSCCard_SLE4442", "PCSCCard_SLE4442_1C Class", kCLSID_PCSCCard_SLE4442, false},
    {"PCSCCard_ACOS", "PCSCCard_ACOS_1C Class", kCLSID_PCSCCard_ACOS, false},
    {"PCSCCard_Mifare", "PCSCCard_Mifare_1C Class", kCLSID_PCSCCard_Mifare, false},
    {"PCSCCard_MifareUL", "PCSCCard_MifareUL_1C Class", kCLSID_PCSCCard_MifareUL, true},
    {"Crypto", "Crypto1C Class", kCLSID_Crypto, false},
    {"DataHelper", "DataHelper Class", kCLSID_DataHelper, false},
    {"PCSCMonitoring", "PCSCMonitoring_1C Class", kCLSID_PCSCMonitoring, false},
    {"PCSCCapture", "PCSCCapture_1C Class", kCLSID_PCSCCapture, false},
    {"PCSCMonitor", "PCSCMonitor_1C Class", kCLSID_PCSCMonitor, false},
};

// Matches the whole path exactly, case included. The pointer leads into the caller's vector and
// lasts only as long as that vector is left unchanged.
const Key* Find(const std::vector<Key>& keys, const std::string& path) {
  for (const Key& key : keys) {
    if (key.path == path) return &key;
  }
  return nullptr;
}

// The key's values, sorted by name, or a note that it is missing.
wine::Values ValuesOf(const std::vector<Key>& keys, const std::string& path) {
  const Key* key = Find(keys, path);
  // The marker keeps a missing key apart from a key without values, which would otherwise both
  // read as an empty list; the Programmable check depends on this.
  if (key == nullptr) return {{"<missing key>", path}};
  wine::Values values = key->values;
  // "@", the default value, sorts before any letter, so expected lists put it first, as in "@" and
  // then "AppID".
  std::sort(values.begin(), values.end());
  return values;
}

// Everything registration writes, key by key, in a fixed order: what
// "registering twice leaves the same entries" compares.
std::vector<std::pair<std::string, wine::Values>> ModuleEntries(const std::vector<Key>& keys) {
  std::vector<std::pair<std::string, wine::Values>> entries;
  for (const Key& key : keys) {
    // Prefixes also take in subkeys, such as a class's InprocServer32, so a change anywhere
    // beneath these keys shows up.
    bool ours = key.path.starts_with("AddIn.") ||
                key.path.starts_with("AppID\\" + Braced(kAPPID_KVOR2_1C)) ||
                key.path.starts_with("AppID\\KVOR2_1C.DLL");
    for (const ClassRow& row : kClasses) {
      ours = ours || key.path.starts_with("CLSID\\" + Braced(row.clsid));
    }
    if (ours) entries.emplace_back(key.path, ValuesOf(keys, key.path));
  }
  // Makes the comparison independent of the order in which the keys were exported.
  std::sort(entries.begin(), entries.end());
  return entries;
}

void ExpectRegistered(const std::vector<Key>& keys) {
  // Expected where a key has to exist but hold no values.
  const wine::Values none;
  for (const ClassRow& row : kClasses) {
    SCOPED_TRACE(row.name);
    const std::string progId = std::string("AddIn.") + row.name;
    const std::string clsid = Braced(row.clsid);
    const std::string classKey = "CLSID\\" + clsid;
    // Whole value lists are compared here and below, so an unexpected extra value fails as surely
    // as a missing one.
    EXPECT_EQ(ValuesOf(keys, progId + ".1"), (wine::Values{{"@", row.description}}));
    EXPECT_EQ(ValuesOf(keys, progId + ".1\\CLSID"), (wine::Values{{"@", clsid}}));
    EXPECT_EQ(ValuesOf(keys, progId), (wine::Values{{"@", row.description}}));
    EXPECT_EQ(ValuesOf(keys, progId + "\\CLSID"), (wine::Values{{"@", clsid}}));
    // The name without a version points to the versioned one: AddIn.Crypto has AddIn.Crypto.1 as
    // its current version.
    EXPECT_EQ(ValuesOf(keys, progId + "\\CurVer"), (wine::Values{{"@", progId + ".1"}}));
    EXPECT_EQ(ValuesOf(keys, classKey),
              (wine::Values{{"@", row.description}, {"AppID", Braced(kAPPID_KVOR2_1C)}}));
    EXPECT_EQ(ValuesOf(keys, classKey + "\\ProgID"), (wine::Values{{"@", progId + ".1"}}));
    EXPECT_EQ(ValuesOf(keys, classKey + "\\VersionIndependentProgID"),
              (wine::Values{{"@", progId}}));
    EXPECT_EQ(ValuesOf(keys, classKey + "\\Programmable"), none);
    EXPECT_EQ(ValuesOf(keys, classKey + "\\TypeLib"),
              (wine::Values{{"@", Braced(kLIBID_KVOR2_1CLib)}}));
    wine::Values server{{"@", wine::ModuleWindowsPath()}};
    // Since the lists are compared whole, a ThreadingModel written for a class not marked
    // apartment fails too.
    if (row.apartment) server.emplace_back("ThreadingModel", "Apartment");
    EXPECT_EQ(ValuesOf(keys, classKey + "\\InprocServer32"), server);
  }
  EXPECT_EQ(ValuesOf(keys, "AppID\\" + Braced(kAPPID_KVOR2_1C)), (wine::Values{{"@", "KVOR2_1C"}}));
  // The two AppID keys work as a pair: the file name leads to the GUID, and the GUID's key holds
  // the module's name.
  EXPECT_EQ(ValuesOf(keys, "AppID\\KVOR2_1C.DLL"),
            (wine::Values{{"AppID", Braced(kAPPID_KVOR2_1C)}}));
}

ProcessResult Regsvr32(const std::vector<std::string>& flags) {
  // The flags are copied first because the module's path has to follow them: /s suppresses the
  // message boxes, /u unregisters.
  std::vector<std::string> args = flags;
  args.push_back(wine::ModuleWindowsPath());
  return wine::RunWindows("regsvr32", args);
}

// The other tests need the module registered: whatever happens here, it is
// registered again on the way out.
struct RegisteredAgain {
  // The result is dropped, since a destructor has no way to stop the test.
  ~RegisteredAgain() { Regsvr32({"/s"}); }
};

TEST(Registration, RegisterTwiceThenUnregister) {
  const RegisteredAgain guard;
  ProcessResult r = Regsvr32({"/s"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<Key> once = wine::ExportClassesRoot();
  ExpectRegistered(once);

  // The type library is registered with the module, for this width.
  r = wine::RunWindows("reg",
                       {"query", "HKCR\\TypeLib\\" + Braced(kLIBID_KVOR2_1CLib) + "\\1.0", "/s"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("KVOR2_1C 1.0 Type Library"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(wine::ModuleWindowsPath()), std::string::npos) << r.out;
  // Under the key of the module's width, where a 64-bit host looks.
  EXPECT_NE(r.out.find("\\1.0\\0\\win64"), std::string::npos) << r.out;

  r = Regsvr32({"/s"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<Key> twice = wine::ExportClassesRoot();
  EXPECT_EQ(ModuleEntries(twice), ModuleEntries(once));

  r = Regsvr32({"/u", "/s"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<Key> gone = wine::ExportClassesRoot();
  for (const ClassRow& row : kClasses) {
    const std::string progId = std::string("AddIn.") + row.name;
    EXPECT_EQ(Find(gone, progId), nullptr) << progId;
    EXPECT_EQ(Find(gone, progId + ".1"), nullptr) << progId;
    EXPECT_EQ(Find(gone, "CLSID\\" + Braced(row.clsid)), nullptr) << progId;
  }
  EXPECT_NE(Find(gone, "CLSID"), nullptr) << "the shared CLSID root stays";
  EXPECT_NE(Find(gone, "AppID"), nullptr) << "the shared AppID root stays";
  EXPECT_EQ(Find(gone, "AppID\\" + Braced(kAPPID_KVOR2_1C)), nullptr);
}

}  // namespace
}  // namespace pcsc1c::testing
