// The whole data area of a Mifare Classic 1K card (47 blocks, 752 bytes)
// read and written through the PCSCCard_Mifare component, called as the
// script host calls it, against the same exchanges sent with SCardTransmit
// by a plain client, both to the same emulated card behind an ACR128U on a
// private pcscd, in the same run. Also counts what the component sends for
// one whole-card read and write against the least the card needs: one
// authentication per sector touched and one exchange per block.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <winscard.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bindings/script/entry.h"
#include "ratio_reporter.h"
#include "raw_card.h"
#include "rig/rig.h"

namespace {

using namespace pcsc1c;

constexpr char kReader[] = "ACS ACR128U PICC Interface 00 00";
constexpr char16_t kReader16[] = u"ACS ACR128U PICC Interface 00 00";
constexpr int kSectors = 16;
constexpr int kDataBlocks = 47;
constexpr int kDataBytes = kDataBlocks * 16;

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

struct Component {
  void* module = nullptr;
  ILanguageExtender* card = nullptr;

  Component() {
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
    card->SetPropVal(reader, HostValue(kReader16));
    Call(u"Connect", {});
    // The transport key A into reader slot 0 A, and sector 0 opened with it.
    Call(u"LoadKey",
         {std::int32_t{-1}, std::int32_t{0x60}, std::int32_t{0}, std::u16string(u"FFFFFFFFFFFF")});
    Call(u"Authenticate", {std::int32_t{0}, std::int32_t{-1}, std::int32_t{0x60}, std::int32_t{0}});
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
};

struct RawClient {
  bench::RawCard card{kReader};

  // What the component sends, in the same order: each sector opened with
  // slot 0 A at its first block, then its data blocks read or written.
  bool WholeCard(bool write) const {
    for (int sector = 0; sector < kSectors; ++sector) {
      if (!card.Succeeds({0xFF, 0x88, 0x00, static_cast<std::uint8_t>(sector * 4), 0x60, 0x00})) {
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

Component* gComponent = nullptr;
RawClient* gRaw = nullptr;

const std::u16string& WholeCardHex() {
  static const std::u16string hex = [] {
    std::u16string text;
    for (int i = 0; i < kDataBytes; ++i) text += i % 2 ? u"A5" : u"5A";
    return text;
  }();
  return hex;
}

void ComponentReadWholeCard(benchmark::State& state) {
  for (auto _ : state) {
    if (!gComponent->Call(u"ReadBinaryLong",
                          {std::u16string(), std::int32_t{0}, std::int32_t{kDataBytes}})) {
      state.SkipWithError("ReadBinaryLong failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kDataBytes);
}
BENCHMARK(ComponentReadWholeCard)->UseRealTime();

void RawReadWholeCard(benchmark::State& state) {
  for (auto _ : state) {
    if (!gRaw->WholeCard(false)) {
      state.SkipWithError("raw read failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kDataBytes);
}
BENCHMARK(RawReadWholeCard)->UseRealTime();

void ComponentWriteWholeCard(benchmark::State& state) {
  for (auto _ : state) {
    if (!gComponent->Call(u"WriteBinaryLong",
                          {std::u16string(), std::int32_t{0}, WholeCardHex()})) {
      state.SkipWithError("WriteBinaryLong failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kDataBytes);
}
BENCHMARK(ComponentWriteWholeCard)->UseRealTime();

void RawWriteWholeCard(benchmark::State& state) {
  for (auto _ : state) {
    if (!gRaw->WholeCard(true)) {
      state.SkipWithError("raw write failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kDataBytes);
}
BENCHMARK(RawWriteWholeCard)->UseRealTime();

// Exchanges that reach the card during one call, and how many of them
// authenticate.
struct Count {
  std::size_t exchanges = 0;
  std::size_t authentications = 0;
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
  }
  return count;
}

void PrintCount(const char* what, const Count& count) {
  const int minimum = kSectors + kDataBlocks;
  std::printf("  %-20s %zu exchanges, %zu of them authentications (minimum %d: %d + %d)\n", what,
              count.exchanges, count.authentications, minimum, kSectors, kDataBlocks);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  rig::Rig rig(
      rig::ParseConfig("reader \"ACS ACR128U PICC Interface\"\ncard 0 mifare1k reader=acr128\n"));
  rig.Start();
  const std::size_t slot = rig.FindSlot(kReader);
  {
    Component component;
    RawClient raw;
    gComponent = &component;
    gRaw = &raw;

    // A long operation starts wherever the last one left the
    // authentication; after one whole-card pass that is the last sector, as
    // in the timed loops.
    gComponent->Call(u"ReadBinaryLong",
                     {std::u16string(), std::int32_t{0}, std::int32_t{kDataBytes}});
    std::printf("Exchanges for the whole 1K data area (%d bytes):\n", kDataBytes);
    PrintCount("component read", CountExchanges(rig, slot, [] {
                 gComponent->Call(u"ReadBinaryLong",
                                  {std::u16string(), std::int32_t{0}, std::int32_t{kDataBytes}});
               }));
    PrintCount(
        "component write", CountExchanges(rig, slot, [] {
          gComponent->Call(u"WriteBinaryLong", {std::u16string(), std::int32_t{0}, WholeCardHex()});
        }));
    PrintCount("raw read", CountExchanges(rig, slot, [] { gRaw->WholeCard(false); }));
    rig.CardIn(slot)->Clear();

    pcsc1c::bench::RatioReporter reporter(
        "component / raw SCardTransmit time ratio (same exchanges, same card)",
        {{"whole-card read", "ComponentReadWholeCard/real_time", "RawReadWholeCard/real_time"},
         {"whole-card write", "ComponentWriteWholeCard/real_time", "RawWriteWholeCard/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
  }
  benchmark::Shutdown();
  return 0;
}
