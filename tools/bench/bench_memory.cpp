// A whole-card read and write of an SLE4442 (256 bytes) and of an SLE4428
// (its 1021 data bytes) through the PCSCCard_SLE4442 and PCSCCard_SLE4428
// components, called as the script host calls them, against the same
// pseudo-APDUs sent with SCardTransmit by a plain client, both to the same
// emulated cards behind an ACS CCID reader on a private pcscd, in the same
// run. Also counts what the components send for one whole-card read and
// write against the least the ACS chunking allows: an SLE4442 answers at
// most 128 bytes a command for a whole-card transfer, an SLE4428 moves at
// most 255.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <winscard.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/script/entry.h"
#include "ratio_reporter.h"
#include "raw_card.h"
#include "rig/rig.h"

namespace {

using namespace pcsc1c;

constexpr char kReader4442[] = "ACS CCID USB Reader 00 00";
constexpr char kReader4428[] = "ACS CCID USB Reader 00 01";

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "bench_memory: %s\n", what);
  std::exit(1);
}

// The card as the benchmark sees it: where it sits, how much data it has,
// and the chunks the ACS commands split a whole-card transfer into, in the
// order the component sends them.
struct Chunk {
  std::uint32_t address;
  std::uint32_t length;
};

struct CardProfile {
  const char* progId;
  const char* reader;
  const char16_t* reader16;
  const char16_t* pin;
  std::uint32_t size;
  std::vector<Chunk> reads;
  std::vector<Chunk> writes;
};

// SLE4442: the upper half is read first, the lower half written first.
const CardProfile kSle4442 = {
    "AddIn.PCSCCard_SLE4442", kReader4442,           u"ACS CCID USB Reader 00 00", u"FFFFFF", 256,
    {{128, 128}, {0, 128}},   {{0, 128}, {128, 128}}};
const CardProfile kSle4428 = {"AddIn.PCSCCard_SLE4428",
                              kReader4428,
                              u"ACS CCID USB Reader 00 01",
                              u"FFFF",
                              1021,
                              {{0, 255}, {255, 255}, {510, 255}, {765, 255}, {1020, 1}},
                              {{0, 255}, {255, 255}, {510, 255}, {765, 255}, {1020, 1}}};

std::u16string Widen(const char* text) { return std::u16string(text, text + std::strlen(text)); }

struct Component {
  void* module = nullptr;
  ILanguageExtender* card = nullptr;
  std::u16string data;

  explicit Component(const CardProfile& profile) {
    module = dlopen(PCSC1C_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!module) Die(dlerror());
    auto create = reinterpret_cast<CreateObjectFn>(dlsym(module, entry_names::kCreateObject));
    void* out = nullptr;
    if (!create || create(Widen(profile.progId).c_str(), &kIID_ILanguageExtender, &out) != kOk) {
      Die("cannot create the memory-card component");
    }
    card = static_cast<ILanguageExtender*>(out);
    std::int32_t reader = -1;
    card->FindProp(u"ConnectionReader", &reader);
    card->SetPropVal(reader, HostValue(profile.reader16));
    // The CCID firmware serves the card once Connect has selected its type.
    if (!Call(u"AdjustReaderMode", {}) || !Call(u"Connect", {}) ||
        !Call(u"PresentPIN", {std::u16string(profile.pin)})) {
      Die("cannot connect the memory-card component");
    }
    for (std::uint32_t i = 0; i < profile.size; ++i) data += i % 2 ? u"A5" : u"5A";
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
  bench::RawCard card;

  explicit RawClient(const char* reader) : card(reader) {}
  // The component's commands for the chunks: FF B0 or FF D0, the address
  // high and low, the length, and for a write the data.
  bool WholeCard(const std::vector<Chunk>& chunks, bool write) const {
    for (const Chunk& c : chunks) {
      std::vector<std::uint8_t> apdu = {0xFF, write ? std::uint8_t{0xD0} : std::uint8_t{0xB0},
                                        static_cast<std::uint8_t>(c.address >> 8),
                                        static_cast<std::uint8_t>(c.address),
                                        static_cast<std::uint8_t>(c.length)};
      // The component's data: 5A A5 repeated from address 0.
      for (std::uint32_t i = 0; write && i < c.length; ++i) {
        apdu.push_back((c.address + i) % 2 ? 0xA5 : 0x5A);
      }
      if (!card.Succeeds(apdu)) return false;
    }
    return true;
  }
};

struct Pair {
  const CardProfile* profile;
  Component* component;
  RawClient* raw;
};
Pair g4442;
Pair g4428;

void ComponentRead(benchmark::State& state, const Pair* p) {
  for (auto _ : state) {
    if (!p->component->Call(u"Read",
                            {std::int32_t{0}, static_cast<std::int32_t>(p->profile->size)})) {
      state.SkipWithError("Read failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * p->profile->size);
}

void RawRead(benchmark::State& state, const Pair* p) {
  for (auto _ : state) {
    if (!p->raw->WholeCard(p->profile->reads, false)) {
      state.SkipWithError("raw read failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * p->profile->size);
}

void ComponentWrite(benchmark::State& state, const Pair* p) {
  for (auto _ : state) {
    if (!p->component->Call(u"Write", {std::int32_t{0}, p->component->data})) {
      state.SkipWithError("Write failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * p->profile->size);
}

void RawWrite(benchmark::State& state, const Pair* p) {
  for (auto _ : state) {
    if (!p->raw->WholeCard(p->profile->writes, true)) {
      state.SkipWithError("raw write failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * p->profile->size);
}

BENCHMARK_CAPTURE(ComponentRead, sle4442, &g4442)->UseRealTime();
BENCHMARK_CAPTURE(RawRead, sle4442, &g4442)->UseRealTime();
BENCHMARK_CAPTURE(ComponentWrite, sle4442, &g4442)->UseRealTime();
BENCHMARK_CAPTURE(RawWrite, sle4442, &g4442)->UseRealTime();
BENCHMARK_CAPTURE(ComponentRead, sle4428, &g4428)->UseRealTime();
BENCHMARK_CAPTURE(RawRead, sle4428, &g4428)->UseRealTime();
BENCHMARK_CAPTURE(ComponentWrite, sle4428, &g4428)->UseRealTime();
BENCHMARK_CAPTURE(RawWrite, sle4428, &g4428)->UseRealTime();

// Exchanges that reach the card during one call.
template <class Run>
std::size_t CountExchanges(rig::Rig& rig, const char* reader, Run&& run) {
  const auto card = rig.CardIn(rig.FindSlot(reader));
  card->Clear();
  run();
  const std::size_t count = card->Commands().size();
  card->Clear();
  return count;
}

void PrintCounts(rig::Rig& rig, const char* name, const Pair& p) {
  const std::size_t read = CountExchanges(rig, p.profile->reader, [&] {
    p.component->Call(u"Read", {std::int32_t{0}, static_cast<std::int32_t>(p.profile->size)});
  });
  const std::size_t write = CountExchanges(rig, p.profile->reader, [&] {
    p.component->Call(u"Write", {std::int32_t{0}, p.component->data});
  });
  std::printf("  %s, %u bytes: read %zu exchanges (minimum %zu), write %zu (minimum %zu)\n", name,
              p.profile->size, read, p.profile->reads.size(), write, p.profile->writes.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  rig::Rig rig(rig::ParseConfig(
      "reader \"ACS CCID USB Reader\"\ncard 0 sle4442 reader=ccid\ncard 1 sle4428 reader=ccid\n"));
  rig.Start();
  {
    Component c4442(kSle4442);
    Component c4428(kSle4428);
    RawClient r4442(kReader4442);
    RawClient r4428(kReader4428);
    g4442 = {&kSle4442, &c4442, &r4442};
    g4428 = {&kSle4428, &c4428, &r4428};

    std::printf("Exchanges for one whole-card transfer through the component:\n");
    PrintCounts(rig, "SLE4442", g4442);
    PrintCounts(rig, "SLE4428", g4428);

    pcsc1c::bench::RatioReporter reporter(
        "component / raw SCardTransmit time ratio (same exchanges, same card)",
        {{"SLE4442 whole-card read", "ComponentRead/sle4442/real_time",
          "RawRead/sle4442/real_time"},
         {"SLE4442 whole-card write", "ComponentWrite/sle4442/real_time",
          "RawWrite/sle4442/real_time"},
         {"SLE4428 whole-card read", "ComponentRead/sle4428/real_time",
          "RawRead/sle4428/real_time"},
         {"SLE4428 whole-card write", "ComponentWrite/sle4428/real_time",
          "RawWrite/sle4428/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
  }
  benchmark::Shutdown();
  return 0;
}
