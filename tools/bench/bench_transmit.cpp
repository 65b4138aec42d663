// One Transmit through the PCSCCard component, called as the script host
// calls it (module loaded with dlopen, FindMethod + CallAsFunc), against one
// raw SCardTransmit of the same APDU from a plain client, both to the same
// emulated card behind a private pcscd and vpcd, in the same run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <winscard.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bindings/script/entry.h"
#include "ratio_reporter.h"
#include "rig/rig.h"

namespace {

using namespace pcsc1c;

constexpr char kReader[] = "ACS ACR122U PICC Interface 00 00";
constexpr std::uint8_t kApdu[] = {0xFF, 0xCA, 0x00, 0x00, 0x00};

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "bench_transmit: %s\n", what);
  std::exit(1);
}

// Loads the module and leaves one connected card object ready for the timed loop. IInitDone::Init
// is not called on this path, so the component runs without a host connection object.
struct Component {
  void* module = nullptr;
  ILanguageExtender* card = nullptr;
  std::int32_t transmit = -1;

  Component() {
    module = dlopen(PCSC1C_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!module) Die(dlerror());
    auto create = reinterpret_cast<CreateObjectFn>(dlsym(module, entry_names::kCreateObject));
    void* out = nullptr;
    if (!create || create(u"AddIn.PCSCCard", &kIID_ILanguageExtender, &out) != kOk) {
      Die("cannot create AddIn.PCSCCard");
    }
    card = static_cast<ILanguageExtender*>(out);
    std::int32_t reader = -1;
    card->FindProp(u"ConnectionReader", &reader);
    // The reader has to be set first, because Connect is called with no arguments and has only
    // this property to name it.
    card->SetPropVal(reader, HostValue(u"ACS ACR122U PICC Interface 00 00"));
    std::int32_t connect = -1;
    card->FindMethod(u"Connect", &connect);
    HostValue result;
    std::vector<HostValue> none;
    if (card->CallAsFunc(connect, &result, none) != kOk) Die("Connect failed");
  }
  ~Component() {
    // Release before dlclose: the object's code and vtable live in the module, so the reverse
    // order would call into unmapped memory.
    card->Release();
    dlclose(module);
  }
};

struct RawClient {
  SCARDCONTEXT context = 0;
  SCARDHANDLE card = 0;
  DWORD protocol = 0;

  RawClient() {
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
      Die("no context");
    }
    // Shared mode, because the component already holds its own connection to this reader when this
    // client connects.
    if (SCardConnect(context, kReader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                     &card, &protocol) != SCARD_S_SUCCESS) {
      Die("raw connect failed");
    }
  }
  ~RawClient() {
    // Leaves the card without a reset, as the component is still connected: main destroys this
    // client first.
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
  }
};

// Benchmark functions receive only the State, so main passes both clients through these pointers,
// valid only inside its inner block.
Component* gComponent = nullptr;
RawClient* gRaw = nullptr;

// The name lookup and the refilling of the arguments are inside the loop, so the measured time
// covers them as well as the call.
void ThroughComponent(benchmark::State& state) {
  ILanguageExtender* card = gComponent->card;
  std::vector<HostValue> args(2);
  for (auto _ : state) {
    std::int32_t number = -1;
    card->FindMethod(u"Transmit", &number);
    // The same five bytes as kApdu, passed as hex text: FF CA 00 00 00.
    args[0] = std::u16string(u"FFCA000000");
    args[1] = std::int32_t{258};
    HostValue result;
    if (card->CallAsFunc(number, &result, args) != kOk) {
      state.SkipWithError("Transmit failed");
      break;
    }
  }
}
// Wall time counts the waiting on pcscd, which this thread's CPU time would miss. It also appends
// "/real_time" to the reported name, which main's ratio pair spells out.
BENCHMARK(ThroughComponent)->UseRealTime();

void RawSCardTransmit(benchmark::State& state) {
  const SCARD_IO_REQUEST* pci = gRaw->protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
  std::uint8_t response[258];
  for (auto _ : state) {
    // Reset on each pass: SCardTransmit overwrites the capacity with the answer's length, so a
    // 6-byte answer would leave the next pass only 6 bytes of room.
    DWORD length = sizeof response;
    if (SCardTransmit(gRaw->card, pci, kApdu, sizeof kApdu, nullptr, response, &length) !=
        SCARD_S_SUCCESS) {
      state.SkipWithError("SCardTransmit failed");
      break;
    }
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(RawSCardTransmit)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  rig::Rig rig(rig::ParseConfig("reader \"ACS ACR122U PICC Interface\"\ncard 0 generic\n"));
  rig.Start();
  {
    // The clients live in a block of their own so that they disconnect before the rig is
    // destroyed.
    Component component;
    RawClient raw;
    gComponent = &component;
    gRaw = &raw;
    // These names must match the reported ones exactly; a name with no recorded time yields 0 and
    // its ratio line is left out.
    pcsc1c::bench::RatioReporter reporter(
        "component Transmit / raw SCardTransmit time ratio (same APDU, same card)",
        {{"FF CA 00 00 00", "ThroughComponent/real_time", "RawSCardTransmit/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
  }
  benchmark::Shutdown();
  return 0;
}
