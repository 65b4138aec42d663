// Cost of one host call through the module: the name lookup and the call
// frame of a small Crypto method, against the same conversions and cipher
// done directly in-process, so the ratio is what the frame adds; and the
// same call as pcsc1c --native makes it, through the Native API binding
// with the host's memory manager, against the script entry.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addin/hex.h"
#include "bindings/script/entry.h"
#include "console.h"
#include "crypto/crypto.h"
#include "host_objects.h"
#include "module_loader.h"
#include "native_connection.h"
#include "native_memory.h"
#include "ratio_reporter.h"
#include "trace.h"

namespace {

using namespace pcsc1c;

// One component object, created through the module's exported factory, serves both benchmarks that
// go through the module, while a third does the DES work in-process. The module is loaded on first
// use and stays loaded until the process exits. Each timed iteration looks the method up by name,
// fills the arguments and calls it by number. main then sets the English-name call against the
// direct work.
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
      // Exiting inside the constructor leaves the static object unfinished, so its destructor
      // never runs with a null ext.
      std::exit(1);
    }
    ext = static_cast<ILanguageExtender*>(out);
  }
  ~Module() {
    // The object's code lives in the module, so it must be released before the module is unloaded.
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

// 16 hex digits each for key and data, so 8 bytes: one DES key and one block.
const std::u16string kKey = u"133457799BBCDFF1";
const std::u16string kData = u"0123456789ABCDEF";

// The binding alone, as a platform with no bookkeeping drives it: the
// plain C allocator behind the memory manager.
class PlainMemory final : public native::IMemoryManager {
 public:
  bool AllocMemory(void** pMemory, unsigned long ulCountByte) override {
    *pMemory = std::malloc(ulCountByte);
    return *pMemory != nullptr;
  }
  void FreeMemory(void** pMemory) override {
    std::free(*pMemory);
    *pMemory = nullptr;
  }
};

struct BareBinding {
  PlainMemory memory;
  script::NativeFaults faults;
  script::NativeConnection connection{TheNativePath().connection, faults, TheNativePath().tracer,
                                      u"Crypto"};
  native::IComponentBase* object = nullptr;
  native::DestroyObjectFn destroy = nullptr;

  BareBinding() {
    void* handle = TheModule().handle;
    auto create = reinterpret_cast<native::GetClassObjectFn>(
        dlsym(handle, native::export_names::kGetClassObject));
    destroy = reinterpret_cast<native::DestroyObjectFn>(
        dlsym(handle, native::export_names::kDestroyObject));
    if (!create || !destroy || create(u"Crypto", &object) == 0) {
      std::fprintf(stderr, "cannot create Crypto through GetClassObject\n");
      std::exit(1);
    }
    object->setMemManager(&memory);
    object->Init(static_cast<native::IAddInDefBase*>(&connection));
    object->SetLocale(u"en_US");
  }
  ~BareBinding() {
    object->Done();
    destroy(&object);
  }
};

BareBinding& TheBareBinding() {
  static BareBinding binding;
  return binding;
}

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

void ThroughBareBinding(benchmark::State& state) {
  BareBinding& binding = TheBareBinding();
  native::IComponentBase* object = binding.object;
  // The platform's own strings, which the binding only reads.
  std::u16string key = kKey;
  std::u16string data = kData;
  std::u16string out;
  native::tVariant args[4];
  for (auto _ : state) {
    const long number = object->FindMethod(u"Des");
    std::memset(args, 0, sizeof args);
    args[0].vt = native::VTYPE_PWSTR;
    args[0].u.wstr = {key.data(), static_cast<std::uint32_t>(key.size())};
    args[1].vt = native::VTYPE_PWSTR;
    args[1].u.wstr = {data.data(), static_cast<std::uint32_t>(data.size())};
    args[2].vt = native::VTYPE_I4;
    args[2].u.lVal = -1;
    native::tVariant result;
    std::memset(&result, 0, sizeof result);
    object->CallAsFunc(number, &result, args, 4);
    benchmark::DoNotOptimize(args[3]);
    if (args[3].vt == native::VTYPE_PWSTR) {
      out.assign(args[3].u.wstr.pwstrVal, args[3].u.wstr.wstrLen);
      void* block = args[3].u.wstr.pwstrVal;
      binding.memory.FreeMemory(&block);
    }
  }
  if (out != u"85E813540F0AB405") state.SkipWithError("wrong result");
}
BENCHMARK(ThroughBareBinding);

void RussianNameThroughModule(benchmark::State& state) {
  ILanguageExtender* ext = TheModule().ext;
  // The last method's Russian name: the longest walk through the table.
  const std::u16string name = u"ХешMD5";
  std::vector<HostValue> args(2);
  for (auto _ : state) {
    std::int32_t number = -1;
    ext->FindMethod(name, &number);
    // Hex for the three bytes "abc".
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
    // Encrypts the block in place, so the same variable is then turned back into hex.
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
      "time ratios", {{"Des: host call / direct work", "ThroughModule", "Direct"},
                      {"Des: binding / script entry", "ThroughBareBinding", "ThroughModule"},
                      {"Des: --native / script entry", "ThroughNativeApi", "ThroughModule"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
