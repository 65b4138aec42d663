// Cost of one host call through the module: the name lookup and the call
// frame of a small Crypto method, against the same conversions and cipher
// done directly in-process, so the ratio is what the frame adds.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "addin/hex.h"
#include "bindings/script/entry.h"
#include "crypto/crypto.h"
#include "ratio_reporter.h"

namespace {

using namespace pcsc1c;

struct Module {
  void* handle = nullptr;
  ILanguageExtender* ext = nullptr;

  Module() {
    handle = dlopen(PCSC1C_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "cannot load %s: %s\n", PCSC1C_MODULE_PATH, dlerror());
      std::exit(1);
    }
    auto create = reinterpret_cast<CreateObjectFn>(dlsym(handle, entry_names::kCreateObject));
    void* out = nullptr;
    if (!create || create(u"AddIn.Crypto", &kIID_ILanguageExtender, &out) != kOk) {
      std::fprintf(stderr, "cannot create AddIn.Crypto\n");
      std::exit(1);
    }
    ext = static_cast<ILanguageExtender*>(out);
  }
  ~Module() {
    ext->Release();
    dlclose(handle);
  }
};

Module& TheModule() {
  static Module module;
  return module;
}

const std::u16string kKey = u"133457799BBCDFF1";
const std::u16string kData = u"0123456789ABCDEF";

void ThroughModule(benchmark::State& state) {
  ILanguageExtender* ext = TheModule().ext;
  const std::u16string name = u"Des";
  std::vector<HostValue> args(4);
  for (auto _ : state) {
    std::int32_t number = -1;
    ext->FindMethod(name, &number);
    args[0] = kKey;
    args[1] = kData;
    args[2] = std::int32_t{-1};
    args[3] = HostValue();
    HostValue result;
    ext->CallAsFunc(number, &result, args);
    benchmark::DoNotOptimize(args[3]);
  }
  if (args[3] != HostValue(u"85E813540F0AB405")) state.SkipWithError("wrong result");
}
BENCHMARK(ThroughModule);

void RussianNameThroughModule(benchmark::State& state) {
  ILanguageExtender* ext = TheModule().ext;
  // The last method's Russian name: the longest walk through the table.
  const std::u16string name = u"ХешMD5";
  std::vector<HostValue> args(2);
  for (auto _ : state) {
    std::int32_t number = -1;
    ext->FindMethod(name, &number);
    args[0] = std::u16string(u"616263");
    args[1] = HostValue();
    HostValue result;
    ext->CallAsFunc(number, &result, args);
    benchmark::DoNotOptimize(args[1]);
  }
}
BENCHMARK(RussianNameThroughModule);

void Direct(benchmark::State& state) {
  HostValue out;
  for (auto _ : state) {
    const Bytes key = Hex2Bin(kKey, 8);
    Bytes block = Hex2Bin(kData, 8);
    crypto::DesBlock(key.data(), block.data(), true);
    out = Bin2Hex(block);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(Direct);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  pcsc1c::bench::RatioReporter reporter("host call / direct work time ratio",
                                        {{"Des by English name", "ThroughModule", "Direct"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
