// The whole data area of a Mifare Classic 1K card (47 blocks, 752 bytes)
// read and written through the PCSCCard_Mifare component, called as the
// script host calls it, against the same exchanges sent with SCardTransmit
// by a plain client, both to the same emulated card on a private pcscd, in
// the same run: behind an ACR128U with the key in a reader slot, and behind
// an ACR122U, which has no lasting slots, with the key in the component's
// cache. Also counts what the component sends for one whole-card read and
// write against the least the card needs: one authentication per sector
// touched and one exchange per block, and on the ACR122U one LOAD KEYS.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <winscard.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bindings/script/entry.h"
#include "ratio_reporter.h"
#include "raw_card.h"
#include "rig/rig.h"

namespace {

using namespace pcsc1c;

constexpr int kSectors = 16;
constexpr int kDataBlocks = 47;
constexpr int kDataBytes = kDataBlocks * 16;

// One reader under test: where the component keeps the transport key A,
// and how the raw client uses it.
struct Setup {
  const char* label;
  const char* reader;
  // The key in reader slot 0 A (-1), or in the component's cache (0), from
  // where the ACR122U takes it into its volatile slot 0.
  std::int32_t keyInReader;
  // The LOAD KEYS the raw client sends once per pass; empty when the key
  // stays in the reader.
  std::vector<std::uint8_t> loadKey;
  // The key number AUTHENTICATE names.
  std::uint8_t authenticationSlot;
};

const Setup kSetups[] = {
    {"ACR128U, key in the reader", "ACS ACR128U PICC Interface 00 00", -1, {}, 0x00},
    {"ACR122U, key in the cache",
     "ACS ACR122U PICC Interface 00 00",
     0,
     {0xFF, 0x82, 0x00, 0x00, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     0x00},
};

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "bench_mifare: %s\n", what);
  std::exit(1);
}

// The data blocks of a sector in the card's default order: block 0 and the
// trailers left out.
std::vector<std::uint8_t> DataBlocks(int sector) {
  std::vector<std::uint8_t> blocks;
  for (int b = sector * 4; b < sector * 4 + 3; ++b) {
    if (b != 0) blocks.push_back(static_cast<std::uint8_t>(b));
  }
  return blocks;
}

std::u16string Utf16(const char* ascii) { return std::u16string(ascii, ascii + strlen(ascii)); }

struct Component {
  void* module = nullptr;
  ILanguageExtender* card = nullptr;

  explicit Component(const Setup& setup) {
    module = dlopen(PCSC1C_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!module) Die(dlerror());
    auto create = reinterpret_cast<CreateObjectFn>(dlsym(module, entry_names::kCreateObject));
    void* out = nullptr;
    if (!create || create(u"AddIn.PCSCCard_Mifare", &kIID_ILanguageExtender, &out) != kOk) {
      Die("cannot create AddIn.PCSCCard_Mifare");
    }
    card = static_cast<ILanguageExtender*>(out);
    std::int32_t reader = -1;
    card->FindProp(u"ConnectionReader", &reader);
    card->SetPropVal(reader, HostValue(Utf16(setup.reader)));
    Call(u"Connect", {});
    // The transport key A as key 0 A, and sector 0 opened with it.
    Call(u"LoadKey",
         {setup.keyInReader, std::int32_t{0x60}, std::int32_t{0}, std::u16string(u"FFFFFFFFFFFF")});
    Call(u"Authenticate",
         {std::int32_t{0}, setup.keyInReader, std::int32_t{0x60}, std::int32_t{0}});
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
  bool WholeCard(bool write) const;
};

struct RawClient {
  const Setup& setup;
  bench::RawCard card;

  explicit RawClient(const Setup& s) : setup(s), card(s.reader) {}

  // What the component sends, in the same order, in one transaction: the
  // key loaded once where the reader needs it, each sector opened at its
  // first block, then its data blocks read or written.
  bool WholeCard(bool write) const {
    if (!card.Begin()) return false;
    const bool done = Exchanges(write);
    return card.End() && done;
  }

 private:
  bool Exchanges(bool write) const {
    if (!setup.loadKey.empty() && !card.Succeeds(setup.loadKey)) return false;
    for (int sector = 0; sector < kSectors; ++sector) {
      if (!card.Succeeds({0xFF, 0x88, 0x00, static_cast<std::uint8_t>(sector * 4), 0x60,
                          setup.authenticationSlot})) {
        return false;
      }
      for (const std::uint8_t block : DataBlocks(sector)) {
        std::vector<std::uint8_t> apdu = {0xFF, write ? std::uint8_t{0xD6} : std::uint8_t{0xB0},
                                          0x00, block, 0x10};
        if (write) apdu.insert(apdu.end(), 16, block);
        if (!card.Succeeds(apdu)) return false;
      }
    }
    return true;
  }
};

const std::u16string& WholeCardHex() {
  static const std::u16string hex = [] {
    std::u16string text;
    for (int i = 0; i < kDataBytes; ++i) text += i % 2 ? u"A5" : u"5A";
    return text;
  }();
  return hex;
}

bool Component::WholeCard(bool write) const {
  if (write) return Call(u"WriteBinaryLong", {std::u16string(), std::int32_t{0}, WholeCardHex()});
  return Call(u"ReadBinaryLong", {std::u16string(), std::int32_t{0}, std::int32_t{kDataBytes}});
}

template <class Client>
void WholeCardPasses(benchmark::State& state, const Client* client, bool write) {
  for (auto _ : state) {
    if (!client->WholeCard(write)) {
      state.SkipWithError("whole-card pass failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kDataBytes);
}

// Exchanges that reach the card during one call, and how many of them
// authenticate or load a key.
struct Count {
  std::size_t exchanges = 0;
  std::size_t authentications = 0;
  std::size_t keyLoads = 0;
};

template <class Run>
Count CountExchanges(rig::Rig& rig, std::size_t slot, Run&& run) {
  const auto card = rig.CardIn(slot);
  card->Clear();
  run();
  Count count;
  for (const auto& command : card->Commands()) {
    ++count.exchanges;
    if (command.size() > 1 && command[1] == 0x88) ++count.authentications;
    if (command.size() > 1 && command[1] == 0x82) ++count.keyLoads;
  }
  return count;
}

void PrintCount(const char* what, const Count& count, bool loadsKey) {
  const int loads = loadsKey ? 1 : 0;
  const int minimum = kSectors + kDataBlocks + loads;
  std::printf(
      "  %-20s %zu exchanges, %zu authentications, %zu key loads (minimum %d: %d + %d + %d)\n",
      what, count.exchanges, count.authentications, count.keyLoads, minimum, kSectors, kDataBlocks,
      loads);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  rig::Rig rig(
      rig::ParseConfig("reader \"ACS ACR128U PICC Interface\"\ncard 0 mifare1k reader=acr128\n"
                       "reader \"ACS ACR122U PICC Interface\"\ncard 0 mifare1k reader=acr122\n"));
  rig.Start();
  {
    std::vector<std::unique_ptr<Component>> components;
    std::vector<std::unique_ptr<RawClient>> raws;
    std::vector<bench::RatioPair> pairs;
    for (const Setup& setup : kSetups) {
      const std::size_t slot = rig.FindSlot(setup.reader);
      const Component* component = components.emplace_back(new Component(setup)).get();
      const RawClient* raw = raws.emplace_back(new RawClient(setup)).get();
      const bool loadsKey = !setup.loadKey.empty();

      // A long operation starts wherever the last one left the
      // authentication; after one whole-card pass that is the last sector,
      // as in the timed loops.
      component->WholeCard(false);
      std::printf("Exchanges for the whole 1K data area (%d bytes), %s:\n", kDataBytes,
                  setup.label);
      PrintCount("component read", CountExchanges(rig, slot, [&] { component->WholeCard(false); }),
                 loadsKey);
      PrintCount("component write", CountExchanges(rig, slot, [&] { component->WholeCard(true); }),
                 loadsKey);
      PrintCount("raw read", CountExchanges(rig, slot, [&] { raw->WholeCard(false); }), loadsKey);
      rig.CardIn(slot)->Clear();

      for (const bool write : {false, true}) {
        const std::string what = std::string(write ? "write " : "read ") + setup.label;
        const std::string componentName = "Component whole-card " + what;
        const std::string rawName = "Raw whole-card " + what;
        benchmark::RegisterBenchmark(componentName.c_str(), WholeCardPasses<Component>, component,
                                     write)
            ->UseRealTime();
        benchmark::RegisterBenchmark(rawName.c_str(), WholeCardPasses<RawClient>, raw, write)
            ->UseRealTime();
        pairs.push_back(
            {"whole-card " + what, componentName + "/real_time", rawName + "/real_time"});
      }
    }
    pcsc1c::bench::RatioReporter reporter(
        "component / raw SCardTransmit time ratio (same exchanges, same card)", pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
  }
  benchmark::Shutdown();
  return 0;
}
