// Mifare Classic and Ultralight sessions through the script host, on a rig
// reader of each contactless family: the same script, and the same answers
// but where a family's key slots and refusals differ.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "process.h"
#include "pulled_card.h"
#include "rig/rig.h"
#include "vcard/card_registry.h"

namespace pcsc1c::testing {
namespace {

const std::string kHost = PCSC1C_HOST;
const std::string kRig = PCSC1C_RIG;
const std::string kScripts = PCSC1C_TEST_SCRIPTS;
const std::string kExamples = PCSC1C_EXAMPLES;

// A rig configuration in a file of its own for the life of the object.
class ConfigFile {
 public:
  explicit ConfigFile(const std::string& text) {
    char name[] = "/tmp/pcsc1c-contactless-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    path_ = name;
    std::ofstream(path_) << text;
  }
  ~ConfigFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Both cards in the two slots of one reader of the family.
std::string FamilyConfig(const std::string& reader, const std::string& model) {
  return "reader \"" + reader + "\"\n" + "card 0 mifare1k reader=" + model + " uid=04A1B2C3\n" +
         "card 1 ultralight reader=" + model + " uid=04112233445566 lock=4000\n";
}

ProcessResult RunOnRig(const ConfigFile& config, const HostPath& path,
                       const std::vector<std::string>& hostArgs) {
  return RunProcess(kRig,
                    WithHost({"run", "--config", config.path(), "--"}, kHost, path, hostArgs));
}

struct Family {
  const char* name;
  const char* reader;
  const char* model;
  const char* keys;        // where the script's keys go
  const char* lockedPage;  // how the reader reports the write to a locked page
};

// The test names carry the family alone.
void PrintTo(const Family& family, std::ostream* os) { *os << family.name; }

class ContactlessSession : public ::testing::TestWithParam<Family> {};

TEST_P(ContactlessSession, RunsTheWholeScript) {
  const Family& f = GetParam();
  const ConfigFile config(FamilyConfig(f.reader, f.model));
  for (const HostPath& path : HostPaths()) {
    SCOPED_TRACE(path.name);
    const ProcessResult r = RunOnRig(config, path, {kScripts + "/contactless/storage-cards.1c"});
    const std::string error = "Ошибка при вызове метода контекста (";
    EXPECT_EQ(
        r.out,
        "Mifare Classic, UID 04A1B2C3: 16 sectors, 47 data blocks\n" + std::string(f.keys) +
            "\n"
            "long write and read over sectors 0-2 agree\n"
            "blocks 1 2 4: 0000000000000000"
            "A10102030405060708090A0B0C0D0E0FA20102030405060708090A0B0C0D0E0FA301020304050607\n"
            "value block 5: 100 + 20 - 5 = 115\n"
            "block 4: " +
            error +
            "СчитатьВБлок): Invalid V-block format\n"
            "sector 2 trailer: conditions 0 0 0 1, key B FFFFFFFFFFFF\n"
            "old key: " +
            error +
            "Аутентификация): Token access code is incorrect\n"
            "new key: conditions 0 0 0 1, key B B0B1B2B3B4B5\n"
            "block 8: 08090A0B0C0D0E0FA6010203040506079000\n"
            "block 12: " +
            error +
            "СчитатьДБлок): Token access denied\n"
            "Mifare Ultralight, UID 04112233445566, page 2 (lock bytes): 444840009000\n"
            "pages 4 5: 0000112233440000\n"
            "pages 4-15: 0000112233440000000000000000000000000000000000000000000000000000"
            "00000000C6C7C8C9C2C3C4C5000000C1\n"
            "page 6: " +
            error + "ЗаписатьСтраницу): " + f.lockedPage +
            "\n"
            "map 03 04: " +
            error + "ПроверитьЦепочкуСтраниц): Invalid parameter\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
  }
}

// The ACS readers fail a refused Ultralight write with 63 00 (the failure
// the storage commands keep for keys), the others with 69 82.
INSTANTIATE_TEST_SUITE_P(
    Families, ContactlessSession,
    ::testing::Values(
        Family{"ACR122", "ACS ACR122U PICC Interface", "acr122", "keys stay with the component",
               "Token access code is incorrect"},
        Family{"ACR128", "ACS ACR128U PICC Interface", "acr128", "keys go into the reader's slots",
               "Token access code is incorrect"},
        Family{"OMNIKEY", "OMNIKEY CardMan 5x21-CL", "omnikey", "keys go into the reader's slots",
               "Token access denied"},
        Family{"SCM", "SCM Microsystems SCL01x Contactless Reader", "scm",
               "keys go into the reader's slots", "Token access denied"},
        // The same forms on readers named as pcsc-lite names them.
        Family{"ACR1252", "ACS ACR1252 Dual Reader [ACR1252 Dual Reader PICC]", "acr122",
               "keys stay with the component", "Token access code is incorrect"},
        Family{"ACR1281", "ACS ACR1281 1S Dual Reader [ACR1281 1S Dual Reader PICC]", "acr128",
               "keys go into the reader's slots", "Token access code is incorrect"},
        Family{"OMNIKEY5422",
               "HID Global OMNIKEY 5422 Smartcard Reader [OMNIKEY 5422 CL Smartcard Reader]",
               "omnikey", "keys go into the reader's slots", "Token access denied"},
        Family{"OMNIKEY5427", "HID OMNIKEY 5427 CK", "omnikey", "keys go into the reader's slots",
               "Token access denied"},
        Family{"CardMan5121", "OMNIKEY AG CardMan 5121", "omnikey",
               "keys go into the reader's slots", "Token access denied"},
        Family{"UTrust3700", "Identiv uTrust 3700 F CL Reader", "scm",
               "keys go into the reader's slots", "Token access denied"}),
    [](const ::testing::TestParamInfo<Family>& row) { return std::string(row.param.name); });

// Keys travel as arguments, in and out; a traced run shows their size and
// nothing of their value, also when the call fails, and under --native
// also in the lines of the Native API calls.
TEST(ContactlessTrace, ShowsKeysBySizeOnly) {
  const ConfigFile config(FamilyConfig("ACS ACR128U PICC Interface", "acr128"));
  const std::string script =
      "Карта = Новый(\"AddIn.PCSCCard_Mifare\");"
      "Карта.ИмяРидера = \"ACS ACR128U PICC Interface 00 00\";"
      "Карта.Подключиться();"
      "Карта.ЗагрузитьКлюч(-1, 96, 0, \"FFFFFFFFFFFF\");"
      "Карта.Аутентификация(1, -1, 96, 0);"
      "Карта.ЗаписатьТБлок(1, \"A1B2C3D4E5F6\", \"0F1E2D3C4B5A\", 0, 0, 0, 1);"
      "Карта.ЗагрузитьКлюч(-1, 96, 0, \"A1B2C3D4E5F6\");"
      "Карта.Аутентификация(1, -1, 96, 0);"
      "Карта.СчитатьТБлок(1, У0, У1, У2, У3, КлючB);"
      "Карта.СоздатьДвоичныйКод(\"Пароль\", Код);"
      "Попытка Карта.ЗагрузитьКлюч(-1, 96, 99, \"5A4B3C2D1E0F\"); Исключение "
      "Сообщить(ОписаниеОшибки()); КонецПопытки;";
  for (const HostPath& path : HostPaths()) {
    SCOPED_TRACE(path.name);
    const ProcessResult r = RunOnRig(config, path, {"--trace", "-e", script});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Ошибка при вызове метода контекста (ЗагрузитьКлюч): Invalid key number\n");
    for (const char* secret : {"FFFFFFFFFFFF", "A1B2C3D4E5F6", "0F1E2D3C4B5A", "5A4B3C2D1E0F",
                               "Пароль", "3F3F3F3F3F3F"}) {
      EXPECT_EQ(r.err.find(secret), std::string::npos) << secret << " in\n" << r.err;
    }
    const char* shown[] = {
        "::CallAsFunc(20, [-1, 96, 0, <6 bytes>]) -> 1, [-1, 96, 0, <6 bytes>], S_OK",
        "::CallAsFunc(28, [1, <6 bytes>, <6 bytes>, 0, 0, 0, 1]) -> 1, "
        "[1, <6 bytes>, <6 bytes>, 0, 0, 0, 1], S_OK",
        "::CallAsFunc(27, [1, empty, empty, empty, empty, empty]) -> 1, [1, 0, 0, 0, 1, <6 "
        "bytes>], "
        "S_OK",
        "::CallAsFunc(33, [<6 characters>, empty]) -> 1, [<6 characters>, <6 bytes>], S_OK",
        "::CallAsFunc(20, [-1, 96, 99, <6 bytes>]) -> -2147467259, [-1, 96, 99, <6 bytes>], "
        "S_FALSE",
        // Arguments that are no secret are shown as they are.
        "::CallAsFunc(21, [1, -1, 96, 0]) -> 1, [1, -1, 96, 0], S_OK",
    };
    for (const char* line : shown) {
      const std::string traced = AsStatementLine(line, path);
      EXPECT_NE(r.err.find(traced), std::string::npos) << traced << "\nnot in\n" << r.err;
    }
  }
}

// Five blocks over sectors 1 and 2 through an ACR122, whose keys the
// component keeps: the card goes after the second block. The write fails
// with an error (on this rig the driver answers the lost command with
// nothing at all, which no status word check lets pass), the object
// connects again once the card is back (the script retries, and proves the
// connection with a GET DATA, while the slot is empty or the service has
// not yet seen the card go), and the two blocks written before the pull are
// on the card.
TEST(ContactlessPull, ACardPulledInALongWriteFailsItAndTheObjectConnectsAgain) {
  const std::string script =
      "Карта = Новый(\"AddIn.PCSCCard_Mifare\");"
      "Карта.ИмяРидера = \"ACS ACR122U PICC Interface 00 00\";"
      "Карта.Подключиться();"
      "Карта.ЗагрузитьКлюч(0, 96, 0, \"FFFFFFFFFFFF\");"
      "Карта.Аутентификация(1, 0, 96, 0);"
      "Данные = \"\";"
      "Для Номер = 1 По 5 Цикл Данные = Данные + \"B\" + Номер + "
      "\"0102030405060708090A0B0C0D0E0F\"; КонецЦикла;"
      "Попытка Карта.ЗаписьФайла(\"0405060809\", 0, Данные); Сообщить(\"written\");"
      "Исключение Сообщить(\"pulled: \" + ОписаниеОшибки()); КонецПопытки;"
      "Подключена = Ложь; Попыток = 0;"
      "Пока НЕ Подключена И Попыток < 600 Цикл"
      "  Попытка Карта.Подключиться(); Карта.ПолучитьСерийныйНомер(UID); Подключена = Истина;"
      "  Исключение Ждать(50); Попыток = Попыток + 1; КонецПопытки;"
      "КонецЦикла;"
      "Сообщить(?(Подключена, \"connected again\", \"the card did not come back\"));"
      "Карта.ЗагрузитьКлюч(0, 96, 0, \"FFFFFFFFFFFF\");"
      "Карта.Аутентификация(1, 0, 96, 0);"
      "Карта.ЧтениеФайла(\"0405060809\", 0, 80);"
      "Сообщить(Карта.ОтветКарты);";
  setenv("PCSCLITE_CSOCK_NAME", rig::ProcessSocketPath().c_str(), 1);
  rig::Rig rig(rig::ParseConfig("reader \"ACS ACR122U PICC Interface\"\n"));
  rig.Start();
  const std::size_t slot = rig.FindSlot("ACS ACR122U PICC Interface 00 00");
  auto card = std::make_shared<PulledMidWrite>(
      vcard::CardRegistry::Builtin().Create("mifare1k", {{"reader", "acr122"}}), 2,
      [](const vcard::Bytes& command) { return command.size() > 1 && command[1] == 0xD6; });

  ProcessResult r;
  const bool pulled = RunThroughAPull(rig, slot, card, [&] {
    r = RunProcess(kHost, {"-e", script});
  });
  ASSERT_TRUE(pulled) << r.out << r.err;

  const std::string kept = "B10102030405060708090A0B0C0D0E0FB20102030405060708090A0B0C0D0E0F";
  const std::string lost(96, '0');
  const std::string before = "pulled: Ошибка при вызове метода контекста (ЗаписьФайла): ";
  ASSERT_EQ(r.out.rfind(before, 0), 0u) << r.out;
  const std::string rest = r.out.substr(before.size());
  EXPECT_EQ(rest.substr(rest.find('\n') + 1), "connected again\n" + kept + lost + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
}

// The contactless examples on the demo's rig with the two cards that
// tools/demo-session puts in its ACR1281U reader: each shows its one refusal
// through Попытка and ends clean.
TEST(ContactlessExamples, RunOnTheDemoRig) {
  std::ifstream demo(kExamples + "/demo-rig.conf");
  const ConfigFile config(std::string(std::istreambuf_iterator<char>(demo), {}) +
                          "card 0 mifare1k reader=acr128 uid=04C1D2E3\n"
                          "card 1 ultralight reader=acr128 uid=04A0B1C2D3E4F5 lock=4000\n");
  struct Example {
    const char* file;
    std::string out;
  };
  const std::string error = "caught: Ошибка при вызове метода контекста (";
  const Example examples[] = {
      {"mifare.1c",
       "card type 1, UID 04C1D2E3, 16 sectors, 47 data blocks\n"
       "80 bytes written from byte 16 and read back: the same\n"
       "blocks 4 and 5: 021112131415161718191A1B1C1D1E1F031112131415161718191A1B1C1D1E1F\n"
       "purse in block 6: 100 + 50 - 30 = 120\n"
       "sector 1 access conditions: 0 0 0 1\n" +
           error +
           "СчитатьДБлок): Token access denied\n"
           "block 8 after authenticating sector 2: 051112131415161718191A1B1C1D1E1F9000\n"},
      {"ultralight.1c",
       "card type 3, UID 04A0B1C2D3E4F5\n"
       "page 2 with the lock bytes: 004840009000\n"
       "pages 4 and 5: 00004F4B21210000\n"
       "page 7, the map's third page: 08090A0B\n" +
           error + "ЗаписатьСтраницу): Token access code is incorrect\n"},
  };
  for (const HostPath& path : HostPaths()) {
    for (const Example& example : examples) {
      const ProcessResult r = RunOnRig(config, path, {kExamples + "/" + example.file});
      EXPECT_EQ(r.out, example.out) << example.file << " " << path.name;
      EXPECT_EQ(r.err, "") << example.file << " " << path.name;
      EXPECT_EQ(r.exitCode, 0) << example.file << " " << path.name;
    }
  }
}

}  // namespace
}  // namespace pcsc1c::testing
