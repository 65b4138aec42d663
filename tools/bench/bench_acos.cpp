// A 600-byte read and write of an ACOS3 binary file through the
// PCSCCard_ACOS component, called as the script host calls it, plain and
// under secure messaging, against the same exchanges sent with
// SCardTransmit by a plain client (which wraps and unwraps them itself under
// its own session for the secure runs), both to the same emulated card behind
// an ACR38 reader on a private pcscd, in the same run. Also counts what the
// component sends for one transfer against the least the file commands
// allow: the file's lookup (select it, select the file definition file, read
// its block, select it again) and a READ or WRITE BINARY for every 240 bytes,
// each wrapped command answered through GET RESPONSE.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <winscard.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/script/entry.h"
#include "crypto/cbc.h"
#include "crypto/des.h"
#include "crypto/mac.h"
#include "ratio_reporter.h"
#include "raw_card.h"
#include "rig/rig.h"

namespace {

using namespace pcsc1c;
using Bytes = std::vector<std::uint8_t>;
using Block = std::array<std::uint8_t, 8>;

constexpr char kReader[] = "ACS ACR38U-CCID 00 00";
constexpr char16_t kReader16[] = u"ACS ACR38U-CCID 00 00";
constexpr std::uint16_t kFile = 0x2001;
constexpr std::uint32_t kSize = 600;
constexpr std::uint32_t kChunk = 240;
constexpr std::size_t kBlockLength = 7;  // file definition blocks from version 324 on
constexpr Block kCardKey = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7};
constexpr Block kTerminalKey = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7};

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "bench_acos: %s\n", what);
  std::exit(1);
}

std::u16string Hex16(const Block& b) {
  const char16_t* digits = u"0123456789ABCDEF";
  std::u16string text;
  for (std::uint8_t v : b) {
    text += digits[v >> 4];
    text += digits[v & 0xF];
  }
  return text;
}

struct Component {
  void* module = nullptr;
  ILanguageExtender* card = nullptr;
  std::u16string data;

  Component() {
    module = dlopen(PCSC1C_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!module) Die(dlerror());
    auto create = reinterpret_cast<CreateObjectFn>(dlsym(module, entry_names::kCreateObject));
    void* out = nullptr;
    if (!create || create(u"AddIn.PCSCCard_ACOS", &kIID_ILanguageExtender, &out) != kOk) {
      Die("cannot create the ACOS component");
    }
    card = static_cast<ILanguageExtender*>(out);
    std::int32_t reader = -1;
    card->FindProp(u"ConnectionReader", &reader);
    card->SetPropVal(reader, HostValue(kReader16));
    // The card stays in its personalisation stage, where user files are
    // open: one binary file of 600 bytes under the issuer code.
    if (!Call(u"Connect", {}) ||
        !Call(u"Verify", {std::int32_t{7}, std::u16string(u"41434F5354455354"), std::int32_t{0}}) ||
        !Call(u"Personalize",
              {std::int32_t{0}, std::int32_t{0}, std::int32_t{1}, std::int32_t{0}}) ||
        !Call(u"WriteBinaryFileDefinitionBlock",
              {std::int32_t{0}, std::int32_t{kFile}, std::int32_t{kSize}, std::int32_t{0},
               std::int32_t{0}, std::int32_t{0}, std::int32_t{0}})) {
      Die("cannot set the card up through the component");
    }
    for (std::uint32_t i = 0; i < kSize; ++i) data += i % 2 ? u"A5" : u"5A";
  }
  ~Component() {
    card->Release();
    dlclose(module);
  }
  bool Call(const std::u16string& name, std::vector<HostValue> args) const {
    std::int32_t number = -1;
    card->FindMethod(name, &number);
    HostValue result;
    return card->CallAsFunc(number, &result, args) == kOk;
  }
  bool SecureMessaging(bool on) const {
    if (on &&
        !Call(u"MutualAuthenticate1", {Hex16(kCardKey), Hex16(kTerminalKey), std::u16string()})) {
      return false;
    }
    return Call(u"SMEnable", {std::int32_t{on ? -1 : 0}});
  }
  bool Read() const {
    return Call(u"ReadBinaryFile", {std::int32_t{kFile}, std::int32_t{0}, std::int32_t{kSize}});
  }
  bool Write() const {
    return Call(u"WriteBinaryFile", {std::int32_t{kFile}, std::int32_t{0}, data});
  }
};

// The card's side of a secure-messaging session as a terminal keeps it: the
// DES session key and the sequence counter that every MAC and cryptogram
// starts from.
struct Session {
  Block key{};
  Block sequence{};

  void Step() {
    if (++sequence[7] == 0) ++sequence[6];
  }
  static void Pad(Bytes& data) {
    if (data.size() % 8 == 0) return;
    data.push_back(0x80);
    while (data.size() % 8 != 0) data.push_back(0);
  }
  Block Mac(Bytes input) const {
    Pad(input);
    Block chain = sequence;
    crypto::DesMac(key.data(), input.data(), input.size(), chain.data());
    return chain;
  }
  Bytes Cipher(Bytes data, bool encrypt) const {
    if (encrypt) Pad(data);
    Block chain = sequence;
    crypto::DesCbcCrypt(key.data(), chain.data(), data.data(), data.size(), data.data(), encrypt);
    return data;
  }
};

struct RawClient {
  bench::RawCard card{kReader, SCARD_PROTOCOL_T0};
  Session session;
  bool secure = false;
  Bytes data;

  RawClient() {
    for (std::uint32_t i = 0; i < kSize; ++i) data.push_back(i % 2 ? 0xA5 : 0x5A);
  }

  Bytes Transmit(const Bytes& apdu) const { return card.Transmit(apdu); }
  static bool Ok(const Bytes& r) {
    return r.size() >= 2 && (r[r.size() - 2] == 0x90 || r[r.size() - 2] == 0x91);
  }
  // The answer a 61xx announces.
  Bytes Pending(const Bytes& r) const {
    if (r.size() != 2 || r[0] != 0x61) return {};
    return Transmit({0x80, 0xC0, 0x00, 0x00, r[1]});
  }

  bool Authenticate() {
    Bytes challenge = Transmit({0x80, 0x84, 0x00, 0x00, 0x08});
    if (challenge.size() != 10) return false;
    Block rndc{};
    std::memcpy(rndc.data(), challenge.data(), 8);
    const Block rndt = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    Block proof = rndc;
    crypto::DesBlock(kTerminalKey.data(), proof.data(), true);
    Bytes command = {0x80, 0x82, 0x00, 0x00, 0x10};
    command.insert(command.end(), proof.begin(), proof.end());
    command.insert(command.end(), rndt.begin(), rndt.end());
    if (Pending(Transmit(command)).size() != 10) return false;
    Block key = rndc;
    crypto::DesBlock(kCardKey.data(), key.data(), true);
    for (std::size_t i = 0; i < 8; ++i) key[i] ^= rndt[i];
    crypto::DesBlock(kTerminalKey.data(), key.data(), true);
    session.key = key;
    session.sequence = {0, 0, 0, 0, 0, 0, rndc[6], rndc[7]};
    secure = true;
    return true;
  }

  // A record or binary command: plain, or wrapped with its answer checked
  // and unwrapped. Returns the answer's data and status, or nothing.
  Bytes Exchange(const Bytes& apdu) {
    if (!secure) {
      const Bytes r = Transmit(apdu);
      return Ok(r) ? r : Bytes{};
    }
    session.Step();
    const Bytes header = {0x89, 0x04, 0x8C, apdu[1], apdu[2], apdu[3]};
    Bytes objects;
    if (apdu.size() == 5) {
      objects = {0x97, 0x01, apdu[4]};
    } else {
      const Bytes y = session.Cipher(Bytes(apdu.begin() + 5, apdu.end()), true);
      objects = {0x87, static_cast<std::uint8_t>(y.size() + 1),
                 static_cast<std::uint8_t>(y.size() - (apdu.size() - 5))};
      objects.insert(objects.end(), y.begin(), y.end());
    }
    Bytes input = header;
    input.insert(input.end(), objects.begin(), objects.end());
    const Block mac = session.Mac(input);
    Bytes wrapped = {0x8C, apdu[1], apdu[2], apdu[3],
                     static_cast<std::uint8_t>(objects.size() + 6)};
    wrapped.insert(wrapped.end(), objects.begin(), objects.end());
    wrapped.insert(wrapped.end(), {0x8E, 0x04, mac[0], mac[1], mac[2], mac[3]});
    const Bytes r = Pending(Transmit(wrapped));
    // 87 (optional), 99 with the inner status, 8E with the MAC; 90 00.
    if (r.size() < 2 + 4 + 6) return {};
    session.Step();
    std::size_t at = 0;
    Bytes cryptogram;
    if (r[0] == 0x87) {
      cryptogram.assign(r.begin() + 2, r.begin() + 2 + r[1]);
      at = 2 + r[1];
    }
    if (at + 10 > r.size() || r[at] != 0x99 || r[at + 4] != 0x8E) return {};
    input = header;
    input.insert(input.end(), r.begin(), r.begin() + static_cast<std::ptrdiff_t>(at + 4));
    const Block expected = session.Mac(input);
    if (std::memcmp(expected.data(), &r[at + 6], 4) != 0) return {};
    Bytes answer;
    if (!cryptogram.empty()) {
      answer = session.Cipher(Bytes(cryptogram.begin() + 1, cryptogram.end()), false);
      answer.resize(answer.size() - cryptogram[0]);
    }
    answer.insert(answer.end(), {r[at + 2], r[at + 3]});
    return Ok(answer) ? answer : Bytes{};
  }

  bool Select(std::uint16_t id) const {
    return Ok(Transmit({0x80, 0xA4, 0x00, 0x00, 0x02, static_cast<std::uint8_t>(id >> 8),
                        static_cast<std::uint8_t>(id)}));
  }
  // The file's lookup as the component makes it: select it, read its
  // definition block, select it again.
  bool Lookup() {
    return Select(kFile) && Select(0xFF04) &&
           Exchange({0x80, 0xB2, 0x00, 0x00, kBlockLength}).size() == kBlockLength + 2 &&
           Select(kFile);
  }
  bool Read() {
    if (!Lookup()) return false;
    for (std::uint32_t at = 0; at < kSize; at += kChunk) {
      const auto n = static_cast<std::uint8_t>(std::min(kChunk, kSize - at));
      const Bytes r = Exchange(
          {0x80, 0xB0, static_cast<std::uint8_t>(at >> 8), static_cast<std::uint8_t>(at), n});
      if (r.size() != n + 2u) return false;
    }
    return true;
  }
  bool Write() {
    if (!Lookup()) return false;
    for (std::uint32_t at = 0; at < kSize; at += kChunk) {
      const auto n = static_cast<std::uint8_t>(std::min(kChunk, kSize - at));
      Bytes apdu = {0x80, 0xD0, static_cast<std::uint8_t>(at >> 8), static_cast<std::uint8_t>(at),
                    n};
      apdu.insert(apdu.end(), data.begin() + at, data.begin() + at + n);
      if (Exchange(apdu).empty()) return false;
    }
    return true;
  }
};

Component* gComponent;
RawClient* gRaw;

// Each run opens its own session first: the card keeps one, and the other
// client's last run has replaced it.
void Through(benchmark::State& state, bool secure, bool write) {
  if (!gComponent->SecureMessaging(secure)) {
    state.SkipWithError("cannot set secure messaging up");
    return;
  }
  for (auto _ : state) {
    if (!(write ? gComponent->Write() : gComponent->Read())) {
      state.SkipWithError("the component's transfer failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}

void Raw(benchmark::State& state, bool secure, bool write) {
  gRaw->secure = false;
  if (secure && !gRaw->Authenticate()) {
    state.SkipWithError("raw authentication failed");
    return;
  }
  for (auto _ : state) {
    if (!(write ? gRaw->Write() : gRaw->Read())) {
      state.SkipWithError("the raw transfer failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}

BENCHMARK_CAPTURE(Through, read_plain, false, false)->UseRealTime();
BENCHMARK_CAPTURE(Raw, read_plain, false, false)->UseRealTime();
BENCHMARK_CAPTURE(Through, write_plain, false, true)->UseRealTime();
BENCHMARK_CAPTURE(Raw, write_plain, false, true)->UseRealTime();
BENCHMARK_CAPTURE(Through, read_sm, true, false)->UseRealTime();
BENCHMARK_CAPTURE(Raw, read_sm, true, false)->UseRealTime();
BENCHMARK_CAPTURE(Through, write_sm, true, true)->UseRealTime();
BENCHMARK_CAPTURE(Raw, write_sm, true, true)->UseRealTime();

// Exchanges that reach the card during one transfer.
template <class Run>
std::size_t CountExchanges(rig::Rig& rig, Run&& run) {
  const auto card = rig.CardIn(rig.FindSlot(kReader));
  card->Clear();
  run();
  const std::size_t count = card->Commands().size();
  card->Clear();
  return count;
}

// The least the file commands allow, which the raw client sends: the
// lookup's four exchanges and one per chunk, and under secure messaging a
// GET RESPONSE after each wrapped command (the block read and every chunk).
void PrintCounts(rig::Rig& rig, bool secure) {
  if (!gComponent->SecureMessaging(secure)) Die("cannot set secure messaging up");
  const std::size_t read = CountExchanges(rig, [] { gComponent->Read(); });
  const std::size_t write = CountExchanges(rig, [] { gComponent->Write(); });
  gRaw->secure = false;
  if (secure && !gRaw->Authenticate()) Die("raw authentication failed");
  const std::size_t rawRead = CountExchanges(rig, [] { gRaw->Read(); });
  const std::size_t rawWrite = CountExchanges(rig, [] { gRaw->Write(); });
  const std::size_t chunks = (kSize + kChunk - 1) / kChunk;
  const std::size_t lookup = secure ? 5 : 4;
  const std::size_t data = secure ? 2 * chunks : chunks;
  std::printf(
      "  %s: read %zu exchanges, write %zu; minimum %zu (%zu for the lookup, %zu for %zu "
      "chunks), sent raw: read %zu, write %zu\n",
      secure ? "secure messaging" : "plain", read, write, lookup + data, lookup, data, chunks,
      rawRead, rawWrite);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  rig::Rig rig(
      rig::ParseConfig("reader \"ACS ACR38U-CCID\"\n"
                       "card 0 acos3 version=324 kc=C0C1C2C3C4C5C6C7 kt=D0D1D2D3D4D5D6D7\n"));
  rig.Start();
  {
    Component component;
    RawClient raw;
    gComponent = &component;
    gRaw = &raw;

    std::printf("Exchanges for one 600-byte transfer through the component:\n");
    PrintCounts(rig, false);
    PrintCounts(rig, true);

    pcsc1c::bench::RatioReporter reporter(
        "component / raw SCardTransmit time ratio (same exchanges, same card)",
        {{"600-byte read", "Through/read_plain/real_time", "Raw/read_plain/real_time"},
         {"600-byte write", "Through/write_plain/real_time", "Raw/write_plain/real_time"},
         {"600-byte read, SM", "Through/read_sm/real_time", "Raw/read_sm/real_time"},
         {"600-byte write, SM", "Through/write_sm/real_time", "Raw/write_sm/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
  }
  benchmark::Shutdown();
  return 0;
}
