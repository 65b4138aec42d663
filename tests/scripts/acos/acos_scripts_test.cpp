// The ACOS scenarios of acos.1c through pcsc1c on the rig's ACOS3
// emulator, one run per scenario: each personalises a new card itself and
// must print exactly its story. The secure-messaging runs also look at what
// the card was sent, and one traced run looks for keys and codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script_host/process.h"

namespace pcsc1c::testing {
namespace {

const std::string kHost = PCSC1C_HOST;
const std::string kRig = PCSC1C_RIG;
const std::string kScripts = PCSC1C_ACOS_SCRIPTS;
const std::string kExamples = PCSC1C_EXAMPLES;
const std::string kReader = "ACS ACR38U-CCID 00 00";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A rig configuration in a file of its own for the life of the object.
class ConfigFile {
 public:
  explicit ConfigFile(const std::string& text) {
    char name[] = "/tmp/pcsc1c-acos-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    path_ = name;
    std::ofstream(path_) << text;
  }
  ~ConfigFile() { std::remove(path_.c_str()); }
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A new card in stage 1 with the issuer code ACOSTEST; `settings` adds to it.
std::string CardConfig(const std::string& settings) {
  return "reader \"ACS ACR38U-CCID\"\n"
         "card 0 acos3 version=324 serial=4143533300000001 " +
         settings + "\n";
}

std::string Script(const std::string& call) {
  return ReadFile(kScripts + "/acos.1c") + "\n" + call + ";\n";
}

std::string Failed(const std::string& method, const std::string& text) {
  return "Ошибка при вызове метода контекста (" + method + "): " + text;
}

std::string Hex(unsigned byte) {
  const char* digits = "0123456789ABCDEF";
  return {digits[byte >> 4 & 0xF], digits[byte & 0xF]};
}

// Length bytes counting up from `first`, as the script's Байты makes them.
std::string Counting(unsigned first, unsigned length) {
  std::string text;
  for (unsigned n = 0; n < length; ++n) text += Hex((first + n) % 256);
  return text;
}

const std::string kPersonalisationStory =
    "version 324, serial 4143533300000001, stage 1, speed 9600\n"
    "wrong issuer code: " +
    Failed("ПроверитьКодДоступа", "Token access code is incorrect") +
    "\n"
    // The ATR follows the card: TA1 96 for the new speed, the option
    // register, three files and stage 2 in the emulator's historical bytes.
    "after personalisation: stage 2, speed 223200, ATR 3BBE9600004101380318240003000000029000\n"
    "options 24, security options 0, files 3\n"
    "file 1001: records 4 x 16, binary 0, size 64, read 00, write 40, flags 00\n"
    "file 2001: records 0 x 0, binary 600, size 600, read 00, write 40, flags 80\n"
    "file 3001: records 2 x 8, binary 0, size 16, read 00, write 00, flags 60\n"
    "memory: 24576 bytes, 23896 free\n"
    "file 2001 has index 1\n"
    "write without the PIN: " +
    Failed("ЗаписьДвоичногоФайла", "Token access denied") +
    "\n"
    "600 bytes into file 2001: read back equal\n"
    "bytes 590-599: " +
    Counting(7 + 590, 10) +
    "\n"
    "file 1001 bytes 8-39: 00000000" +
    Counting(0xA0, 24) +
    "00000000\n"
    "record 1: " +
    Counting(0xA4, 16) +
    "9000\n"
    "plain read of file 3001: " +
    Failed("ПрочитатьЗапись", "Expected secure messaging data object is missing") +
    "\nread past the end: " + Failed("ЧтениеДвоичногоФайла", "Invalid parameter") +
    "\nsecurity file in stage 2: " + Failed("ПрочитатьЗапись", "Token access denied") + "\n";

std::string SessionLine(bool tripleDes) {
  return std::string("mutual authentication: session key of ") + (tripleDes ? "16" : "8") +
         " bytes\n";
}

std::string SecureMessagingStory(bool tripleDes) {
  return SessionLine(tripleDes) +
         "session key decrypts its own cryptogram to 0102030405060708\n"
         "secure messaging on: -1\n"
         "record 2: 5345435245542D5245434F52440000009000, status 36864\n"
         "file 3001 record 1: 00112233445566779000\n"
         "600 bytes into file 2001: read back equal\n"
         "bytes 300-304: " +
         Counting(17 + 300, 5) +
         "\n"
         "READ BINARY 300 sent through TransmitSM: " +
         Counting(17 + 300, 5) +
         "9000\n"
         "record 9 of file 3001: " +
         Failed("ПрочитатьЗапись", "Record does not exist") +
         "\n"
         "record 0 after the refusal: 00000000000000009000\n"
         "after Disconnect secure messaging on: 0\n";
}

std::string PurseLine(unsigned balance, unsigned transaction, unsigned type) {
  return "balance " + std::to_string(balance) + " of 100000, transaction " +
         std::to_string(transaction) + " type " + std::to_string(type) +
         ", account 12345678, terminals 11111111 22222222\n";
}

// Transaction types as the card reports them: 1 debit, 2 revoke, 3 credit.
std::string PurseStory(bool tripleDes, bool underSession) {
  std::string story;
  if (underSession) {
    // Without a session the card cannot seal its answer and refuses.
    story += "inquiry before authentication: " +
             Failed("ОпросКошелька", "Conditions of use are not satisfied") + "\n" +
             SessionLine(tripleDes);
  }
  const std::string invalid = "Invalid amount in CREDIT/DEBIT command";
  return story + PurseLine(1000, 0, 0) + PurseLine(1500, 1, 3) + PurseLine(1380, 2, 1) +
         PurseLine(1350, 3, 1) + PurseLine(1380, 4, 2) +
         "debit over the balance: " + Failed("СнятьСоСчета", invalid) +
         "\ncredit over the maximum: " + Failed("ЗачислитьНаСчет", invalid) + "\n" +
         PurseLine(1380, 4, 2);
}

std::string WrongKeysStory(bool tripleDes) {
  const std::string method = tripleDes ? "ВзаимнаяАутентификация3DES" : "ВзаимнаяАутентификацияDES";
  const std::string incorrect = "Token access code is incorrect";
  const std::string invalid = "Invalid parameter";
  const std::string signature = "Transaction signature is invalid";
  // The card refuses a wrong terminal key with its counter; a wrong card key
  // passes the card and fails the terminal's check of the card's answer.
  return "wrong terminal key: " + Failed(method, incorrect) +
         ", status 63C2\n"
         "wrong card key: " +
         Failed(method, incorrect) +
         ", status 9000\n"
         "session key after both: " +
         Failed("Зашифровать", "Mutual authentication has not been completed") +
         "\n"
         "session key text still empty: yes\n" +
         SessionLine(tripleDes) +
         "inquiry under the credit key: " + Failed("ОпросКошелька", signature) +
         "\ncredit under the debit key: " + Failed("ЗачислитьНаСчет", signature) +
         "\ndebit with an 8-byte key text: " + Failed("СнятьСоСчета", invalid) +
         "\nodd hex key: " + Failed("ВзаимнаяАутентификацияDES", invalid) +
         "\n16-byte key for DES: " + Failed("ВзаимнаяАутентификацияDES", invalid) + "\n" +
         PurseLine(1000, 0, 0);
}

// The third secure-messaging answer is the one the rig spoils: after the
// PIN and the record write, the first read.
const std::string kSpoiledMacStory =
    SessionLine(false) +
    "record 0: " + Failed("ПрочитатьЗапись", "The secure messaing MAC does not match the data") +
    "\n"
    "record 0 again: 4D4143000000000000000000000000009000\n"
    "bytes 0-2 through ReadBinaryFile: 4D4143\n";

const std::string kWrongPinStory = [] {
  const std::string incorrect = Failed("ПроверитьКодДоступа", "Token access code is incorrect");
  return "wrong PIN: " + incorrect +
         ", status 63C2\n"
         "PIN changed\n"
         "old PIN: " +
         incorrect +
         ", status 63C2\n"
         "new PIN presented\n"
         "wrong PIN 1: " +
         incorrect + ", status 63C2\nwrong PIN 2: " + incorrect +
         ", status 63C1\nwrong PIN 3: " + incorrect +
         ", status 63C0\nright PIN on the blocked card: " +
         Failed("ПроверитьКодДоступа", "Token access code is blocked") +
         ", status 6983\nwrite on the blocked card: " +
         Failed("ЗаписьДвоичногоФайла", "Token access denied") +
         "\ncode number 8: " + Failed("ПроверитьКодДоступа", "Invalid parameter") +
         "\nthe blocked card still reads: 00000000\n";
}();

struct Flow {
  const char* name;
  const char* call;  // R stands for the reader's name
  const char* settings;
  std::string out;
  bool secureMessaging;  // the card must have been sent wrapped commands only
};

void PrintTo(const Flow& flow, std::ostream* os) { *os << flow.name; }

const Flow kFlows[] = {
    {"Personalisation", "Персонализация(R)", "", kPersonalisationStory, false},
    {"SecureMessagingDes", "ЗащищённыйОбмен(R, Ложь)", "", SecureMessagingStory(false), true},
    {"SecureMessagingTripleDes", "ЗащищённыйОбмен(R, Истина)", "", SecureMessagingStory(true),
     true},
    {"PurseDes", "Кошелёк(R, Ложь, Ложь)", "", PurseStory(false, false), false},
    {"PurseTripleDesUnderSession", "Кошелёк(R, Истина, Истина)", "", PurseStory(true, true), false},
    // Manufacturer option 40: the inquiry MAC covers the terminal references.
    {"PurseDesUnderSessionLongInquiryMac", "Кошелёк(R, Ложь, Истина)", "manufacturer=64",
     PurseStory(false, true), false},
    {"WrongKeysDes", "НеверныеКлючи(R, Ложь)", "", WrongKeysStory(false), false},
    {"WrongKeysTripleDes", "НеверныеКлючи(R, Истина)", "", WrongKeysStory(true), false},
    {"SpoiledResponseMac", "ИспорченныйMAC(R)", "spoil=3", kSpoiledMacStory, false},
    {"WrongPinCountsDownAndBlocks", "НеверныйПИН(R)", "", kWrongPinStory, false},
};

std::string WithReader(std::string call) {
  const std::size_t at = call.find('R');
  return call.replace(at, 1, "\"" + kReader + "\"");
}

struct Apdu {
  std::string command;
  std::string response;
};

// The rig's `apdus` listing: "> command" and "< response" lines, then "ok".
std::vector<Apdu> ParseApdus(const std::string& text) {
  std::vector<Apdu> apdus;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("> ", 0) == 0) {
      apdus.push_back({line.substr(2), {}});
    } else if (line.rfind("< ", 0) == 0 && !apdus.empty()) {
      apdus.back().response = line.substr(2);
    }
  }
  return apdus;
}

// From the mutual authentication on, the record, binary and code commands
// reach the card wrapped (class 8C) and none of the data written or read
// crosses in clear.
void ExpectOnlyWrappedAfterAuthentication(const std::vector<Apdu>& apdus) {
  std::size_t from = apdus.size();
  for (std::size_t i = 0; i < apdus.size(); ++i) {
    if (apdus[i].command.rfind("808200", 0) == 0) from = i;
  }
  ASSERT_LT(from, apdus.size()) << "no mutual authentication recorded";
  int writes = 0;
  int reads = 0;
  const std::string clear[] = {"5345435245542D", "0011223344556677", Counting(17 + 100, 12),
                               Counting(17 + 500, 12)};
  for (std::size_t i = from + 1; i < apdus.size(); ++i) {
    const std::string& c = apdus[i].command;
    const std::string ins = c.substr(2, 2);
    if (ins == "B0" || ins == "B2" || ins == "D0" || ins == "D2" || ins == "20" || ins == "24") {
      EXPECT_EQ(c.substr(0, 2), "8C") << c;
      // The card answers a wrapped command with data waiting for GET RESPONSE.
      EXPECT_EQ(apdus[i].response.substr(0, 2), "61") << c << " answered " << apdus[i].response;
    }
    if (ins == "D0") ++writes;
    if (ins == "B0") ++reads;
    for (const std::string& data : clear) {
      EXPECT_EQ(c.find(data), std::string::npos) << data << " in " << c;
      EXPECT_EQ(apdus[i].response.find(data), std::string::npos) << data << " in answer to " << c;
    }
  }
  // 600 bytes go as 240, 240 and 120; the 5-byte read and the script's own
  // READ BINARY add one each.
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(reads, 5);
}

class AcosScenario : public ::testing::TestWithParam<Flow> {};

TEST_P(AcosScenario, TellsItsStory) {
  const Flow& flow = GetParam();
  const ConfigFile config(CardConfig(flow.settings));
  const std::string script = Script(WithReader(flow.call));
  for (const HostPath& path : HostPaths()) {
    SCOPED_TRACE(path.name);
    ProcessResult r;
    if (!flow.secureMessaging) {
      r = RunProcess(
          kRig, WithHost({"run", "--config", config.path(), "--"}, kHost, path, {"-e", script}));
      EXPECT_EQ(r.out, flow.out);
    } else {
      // pcsc1c runs the scenario, then the rig lists what the card was sent.
      const std::string session = "'" + kHost + "'" + ShellOptions(path) + " -e \"$0\" && '" +
                                  kRig + "' apdus '" + kReader + "'";
      r = RunProcess(kRig, {"run", "--config", config.path(), "--", "sh", "-c", session, script});
      const std::size_t listing = r.out.find("\n> ");
      ASSERT_NE(listing, std::string::npos) << r.out;
      EXPECT_EQ(r.out.substr(0, listing + 1), flow.out);
      ExpectOnlyWrappedAfterAuthentication(ParseApdus(r.out.substr(listing + 1)));
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Flows, AcosScenario, ::testing::ValuesIn(kFlows),
                         [](const ::testing::TestParamInfo<Flow>& p) {
                           return std::string(p.param.name);
                         });

// Every call that carries a key, a code or a PIN, traced: the trace shows
// them by size, and neither it nor an error text shows a value, also when
// the call fails.
TEST(AcosTrace, ShowsKeysAndCodesBySizeOnly) {
  const ConfigFile config(CardConfig(""));
  for (const HostPath& path : HostPaths()) {
    SCOPED_TRACE(path.name);
    const ProcessResult r =
        RunProcess(kRig, WithHost({"run", "--config", config.path(), "--"}, kHost, path,
                                  {"--trace", "-e", Script(WithReader("Секреты(R)"))}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              PurseStory(true, true) + SessionLine(true) +
                  "old PIN: " + Failed("ПроверитьКодДоступа", "Token access code is incorrect") +
                  "\nnine characters: " + Failed("СоздатьДвоичныйКод", "Access code is too long") +
                  "\nkeys swapped: " +
                  Failed("ВзаимнаяАутентификация3DES", "Token access code is incorrect") + "\n");
    const char* secrets[] = {
        // Card and terminal keys, both halves.
        "C0C1C2C3C4C5C6C7", "C8C9CACBCCCDCECF", "D0D1D2D3D4D5D6D7", "D8D9DADBDCDDDEDF",
        // Purse keys.
        "B0B1B2B3B4B5B6B7", "A0A1A2A3A4A5A6A7", "B8B9BABBBCBDBEBF", "A8A9AAABACADAEAF",
        "9091929394959697", "E0E1E2E3E4E5E6E7", "98999A9B9C9D9E9F", "E8E9EAEBECEDEEEF",
        // The PIN, the new PIN and the issuer code, as text and as codes.
        "Q7x2", "51377832FFFFFFFF", "N3w9", "4E337739FFFFFFFF", "ACOSTEST", "41434F5354455354",
        // The block run through the session key.
        "0102030405060708"};
    for (const char* secret : secrets) {
      EXPECT_EQ(r.err.find(secret), std::string::npos) << secret << " in the trace";
      EXPECT_EQ(r.out.find(secret), std::string::npos) << secret << " in the output";
    }
    const char* shown[] = {
        "::CallAsFunc(29, [1, <8 bytes>]) -> 1, [1, <8 bytes>], S_OK",
        "::CallAsFunc(30, [2, <16 bytes>]) -> 1, [2, <16 bytes>], S_OK",
        "::CallAsFunc(32, [3, <16 bytes>]) -> 1, [3, <16 bytes>], S_OK",
        "::CallAsFunc(34, [7, <8 bytes>, 0]) -> 1, [7, <8 bytes>, 0], S_OK",
        "::CallAsFunc(34, [6, <8 bytes>, 0]) -> -2147467259, [6, <8 bytes>, 0], S_FALSE",
        "::CallAsFunc(35, [<8 bytes>, 0]) -> 1, [<8 bytes>, 0], S_OK",
        "::CallAsFunc(36, [<4 characters>, <0 bytes>]) -> 1, [<4 characters>, <8 bytes>], S_OK",
        "::CallAsFunc(36, [<9 characters>, <8 bytes>]) -> -2147467259, [<9 characters>, <8 "
        "bytes>], "
        "S_FALSE",
        // The session key comes out by size too.
        "::CallAsFunc(38, [<16 bytes>, <16 bytes>, <0 bytes>]) -> 1, "
        "[<16 bytes>, <16 bytes>, <16 bytes>], S_OK",
        "::CallAsFunc(38, [<16 bytes>, <16 bytes>, <8 bytes>]) -> -2147467259, "
        "[<16 bytes>, <16 bytes>, <8 bytes>], S_FALSE",
        "::CallAsFunc(41, [<8 bytes>, <0 bytes>]) -> 1, [<8 bytes>, <8 bytes>], S_OK",
        "::CallAsFunc(42, [<8 bytes>, <0 bytes>]) -> 1, [<8 bytes>, <8 bytes>], S_OK",
        "::CallAsFunc(49, [<16 bytes>, 500]) -> 1, [<16 bytes>, 500], S_OK",
        "::CallAsFunc(50, [<16 bytes>, 120, -1]) -> 1, [<16 bytes>, 120, -1], S_OK",
        "::CallAsFunc(51, [<16 bytes>, 30]) -> 1, [<16 bytes>, 30], S_OK",
        // What is no secret shows as it is.
        "::CallAsFunc(48, [1, <16 bytes>, 0, 0, 0, 0, 0, 0, 0]) -> 1, "
        "[1, <16 bytes>, 1500, 100000, 1, 305419896, 286331153, 572662306, 3], S_OK",
        "::CallAsFunc(33, [305419896, 1000, 100000, 286331153, 572662306]) -> 1, "
        "[305419896, 1000, 100000, 286331153, 572662306], S_OK",
    };
    for (const char* line : shown) {
      const std::string traced = AsStatementLine(line, path);
      EXPECT_NE(r.err.find(traced), std::string::npos) << traced << "\nnot in\n" << r.err;
    }
  }
}

// The example as tools/demo-session runs it: the demo's rig, with a new
// card put into the ACR38 reader just before.
TEST(AcosExample, RunsOnTheDemoRig) {
  for (const HostPath& path : HostPaths()) {
    SCOPED_TRACE(path.name);
    const std::string session = "'" + kRig + "' insert '" + kReader + "' acos3 >/dev/null && '" +
                                kHost + "'" + ShellOptions(path) + " '" + kExamples + "/acos.1c'";
    const ProcessResult r = RunProcess(
        kRig, {"run", "--config", kExamples + "/demo-rig.conf", "--", "sh", "-c", session});
    EXPECT_EQ(r.out,
              "ACOS3 version 324, serial 4143533300000001, stage 1\n"
              "memory: 24576 bytes, 24212 free after 300 + 64\n"
              "stage after personalisation: 2\n"
              "caught: " +
                  Failed("ПроверитьКодДоступа", "Token access code is incorrect") +
                  " (status 25538)\n"
                  "record 0 under secure messaging: 48656C6C6F2C2041434F53219000\n"
                  "binary file bytes 248-255: 0000010203040500\n"
                  "purse: balance 1800 of 10000 after 2 transactions\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
  }
}

}  // namespace
}  // namespace pcsc1c::testing
