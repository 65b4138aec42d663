// Cost of one host call through the module: the name lookup and the call
// frame of a small Crypto method, against the same conversions and cipher
// done directly in-process, so the ratio is what the frame adds; and the
// same call as pcsc1c --native makes it, through the Native API binding
// with the host's memory manager, against the script entry.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "addin/hex.h"
#include "bindings/script/entry.h"
#include "console.h"
#include "crypto/crypto.h"
#include "host_objects.h"
#include "module_loader.h"
#include "ratio_reporter.h"
#include "trace.h"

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

// The module as --native loads it: the host's own adapter over the Native
// API object, Init'ed with the host's connection, as the script host has it.
struct NativePath {
  script::Console console;
  script::Tracer tracer{console, false};
  script::Connection connection{console, tracer};
  script::Module module{PCSC1C_MODULE_PATH, tracer, script::NativeHost{connection, console}};
  IInitDone* init = nullptr;
  ILanguageExtender* ext = nullptr;

  NativePath() {
    void* out = nullptr;
    if (module.CreateObject(u"AddIn.Crypto", kIID_IInitDone, &out) != kOk) {
      std::fprintf(stderr, "cannot create Crypto through the Native API\n");
      std::exit(1);
    }
    init = static_cast<IInitDone*>(out);
    init->QueryInterface(kIID_ILanguageExtender, &out);
    ext = static_cast<ILanguageExtender*>(out);
    init->Init(connection.AsUnknown());
    std::u16string name;
    ext->RegisterExtensionAs(&name);
  }
  ~NativePath() {
    init->Done();
    ext->Release();
    init->Release();
    module.Unload();
  }
};

NativePath& TheNativePath() {
  static NativePath path;
  return path;
}

const std::u16string kKey = u"133457799BBCDFF1";
const std::u16string kData = u"0123456789ABCDEF";

void DesCalls(benchmark::State& state, ILanguageExtender* ext) {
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

void ThroughModule(benchmark::State& state) { DesCalls(state, TheModule().ext); }
BENCHMARK(ThroughModule);

void ThroughNativeApi(benchmark::State& state) { DesCalls(state, TheNativePath().ext); }
BENCHMARK(ThroughNativeApi);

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
  pcsc1c::bench::RatioReporter reporter(
      "time ratios",
      {{"Des: host call / direct work", "ThroughModule", "Direct"},
       {"Des: --native / script entry", "ThroughNativeApi", "ThroughModule"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
