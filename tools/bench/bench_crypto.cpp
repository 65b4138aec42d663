// Throughput of the crypto primitives next to OpenSSL's libcrypto, over the
// same 64 KiB buffer in the same process.  Key scheduling is part of every
// iteration on both sides, as it is for the library's one-shot functions.
//
// After the usual report, the ours/OpenSSL time ratio of each pair is
// printed (median over repetitions when --benchmark_repetitions is given).

#include <benchmark/benchmark.h>
#include <openssl/des.h>
#include <openssl/md5.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "ratio_reporter.h"

namespace {

namespace crypto = pcsc1c::crypto;

// A table of three operation pairs, DES-CBC, 3DES-CBC and MD5, drives the program. main first runs
// both sides of each pair once over a shared pseudo-random input and exits with 1 if any result
// differs. It then registers both sides under names built from the table, with one timing loop
// serving them all, and gives the same names to the reporter, which prints the ratios once the run
// is over.
constexpr std::size_t kBufferSize = 64 * 1024;

// Three different 8-byte DES keys, each the previous one rotated by a byte. Equal neighbours would
// cancel out in encrypt-decrypt-encrypt and leave single DES. The single-DES pair passes the same
// array, and OpenSSL reads just its first 8 bytes.
constexpr std::uint8_t kKey24[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                     0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01,
                                     0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23};
constexpr std::uint8_t kIv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};

const std::vector<std::uint8_t>& Input() {
  // Built once, on the first call. The fixed seed gives every run the same bytes, the low 8 bits
  // of each generator output.
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> v(kBufferSize);
    std::mt19937 rng(20240611);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
  }();
  return data;
}

// OpenSSL's const_DES_cblock is not actually const-qualified.
const_DES_cblock* AsCblock(const std::uint8_t* key8) {
  return reinterpret_cast<const_DES_cblock*>(const_cast<std::uint8_t*>(key8));
}

// --- The measured operations, each writing its result to `out`. ----------

void OursDesCbc(const std::uint8_t* in, std::uint8_t* out) {
  std::uint8_t iv[8];
  std::memcpy(iv, kIv, 8);
  crypto::DesCbcCrypt(kKey24, iv, in, kBufferSize, out, true);
}

void OpensslDesCbc(const std::uint8_t* in, std::uint8_t* out) {
  DES_key_schedule ks;
  // The unchecked call skips the parity and weak-key tests, so key setup is the schedule alone.
  DES_set_key_unchecked(AsCblock(kKey24), &ks);
  DES_cblock iv;
  // DES_ncbc_encrypt writes the last ciphertext block back into its IV, so each call starts from a
  // fresh copy of kIv.
  std::memcpy(iv, kIv, 8);
  // 65536 / 8 = 8192 whole blocks, so nothing is padded and the output exactly fills a buffer of
  // kBufferSize.
  DES_ncbc_encrypt(in, out, kBufferSize, &ks, &iv, DES_ENCRYPT);
}

void OursDes3Cbc(const std::uint8_t* in, std::uint8_t* out) {
  std::uint8_t iv[8];
  std::memcpy(iv, kIv, 8);
  crypto::Des3CbcCrypt(kKey24, iv, in, kBufferSize, out, true);
}

void OpensslDes3Cbc(const std::uint8_t* in, std::uint8_t* out) {
  DES_key_schedule ks1, ks2, ks3;
  DES_set_key_unchecked(AsCblock(kKey24), &ks1);
  DES_set_key_unchecked(AsCblock(kKey24 + 8), &ks2);
  DES_set_key_unchecked(AsCblock(kKey24 + 16), &ks3);
  DES_cblock iv;
  std::memcpy(iv, kIv, 8);
  DES_ede3_cbc_encrypt(in, out, kBufferSize, &ks1, &ks2, &ks3, &iv, DES_ENCRYPT);
}

void OursMd5(const std::uint8_t* in, std::uint8_t* out) { crypto::Md5Digest(in, kBufferSize, out); }

void OpensslMd5(const std::uint8_t* in, std::uint8_t* out) { MD5(in, kBufferSize, out); }

using Operation = void (*)(const std::uint8_t*, std::uint8_t*);

struct Pair {
  const char* name;
  Operation ours;
  Operation openssl;
  // Bytes of `out` that hold the result: the whole buffer for the ciphers, 16 for an MD5 digest.
  std::size_t output_size;
};

constexpr Pair kPairs[] = {
    {"DES-CBC", OursDesCbc, OpensslDesCbc, kBufferSize},
    {"3DES-CBC", OursDes3Cbc, OpensslDes3Cbc, kBufferSize},
    {"MD5", OursMd5, OpensslMd5, 16},
};

constexpr const char* kOursSuffix = "/ours";
constexpr const char* kOpensslSuffix = "/openssl";

void Measure(benchmark::State& state, Operation op) {
  // The input and the output buffer are prepared before the loop, so neither is timed.
  const auto& in = Input();
  std::vector<std::uint8_t> out(kBufferSize);
  for (auto _ : state) {
    op(in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the output as read, so it cannot drop the writes.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kBufferSize));
}

// A timing comparison means nothing if the two sides compute different
// things, so check that first.
bool OutputsAgree() {
  bool ok = true;
  for (const Pair& p : kPairs) {
    std::vector<std::uint8_t> a(kBufferSize), b(kBufferSize);
    p.ours(Input().data(), a.data());
    p.openssl(Input().data(), b.data());
    if (std::memcmp(a.data(), b.data(), p.output_size) != 0) {
      std::fprintf(stderr, "%s: output differs from OpenSSL\n", p.name);
      // The loop goes on, so one run names every pair that differs.
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Removes the benchmark flags from argv, so the next check sees only what is left.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!OutputsAgree()) return 1;

  for (const Pair& p : kPairs) {
    benchmark::RegisterBenchmark((std::string(p.name) + kOursSuffix).c_str(), Measure, p.ours);
    benchmark::RegisterBenchmark((std::string(p.name) + kOpensslSuffix).c_str(), Measure,
                                 p.openssl);
  }

  std::vector<pcsc1c::bench::RatioPair> ratios;
  for (const Pair& p : kPairs) {
    // These strings must equal the registered names, for example "MD5/ours" and "MD5/openssl".
    ratios.push_back(
        {p.name, std::string(p.name) + kOursSuffix, std::string(p.name) + kOpensslSuffix});
  }
  pcsc1c::bench::RatioReporter reporter("ours / OpenSSL time ratio (64 KiB, key setup included)",
                                        std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
