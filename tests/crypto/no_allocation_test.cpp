// The primitives run inside the host process on its thread, often on small
// buffers in tight card protocols: they must never touch the heap.  This
// binary counts global operator new calls around each primitive.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "crypto/crypto.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// Out of line so the compiler does not pair the malloc and free it would
// otherwise see through inlining and warn about a new/free mismatch.
#define PCSC1C_TEST_NOINLINE __attribute__((noinline))

PCSC1C_TEST_NOINLINE void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
PCSC1C_TEST_NOINLINE void* operator new[](std::size_t size) { return ::operator new(size); }
PCSC1C_TEST_NOINLINE void operator delete(void* p) noexcept { std::free(p); }
PCSC1C_TEST_NOINLINE void operator delete[](void* p) noexcept { std::free(p); }
PCSC1C_TEST_NOINLINE void operator delete(void* p, std::size_t) noexcept { std::free(p); }
PCSC1C_TEST_NOINLINE void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace pcsc1c::crypto {
namespace {

template <class F>
long AllocationsDuring(F&& f) {
  const long before = g_allocations.load();
  f();
  return g_allocations.load() - before;
}

TEST(NoAllocation, CountingWorks) {
  // Guards the guard: a heap allocation must be seen.  A direct call, since
  // the compiler may elide a new-expression paired with its delete.
  EXPECT_GT(AllocationsDuring([] { ::operator delete(::operator new(16)); }), 0);
}

TEST(NoAllocation, PrimitivesDoNotAllocate) {
  std::uint8_t key[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                          13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  std::uint8_t data[200] = {};
  std::uint8_t out[200];
  std::uint8_t iv[8] = {};
  std::uint8_t digest[16];

  const long count = AllocationsDuring([&] {
    DesBlock(key, data, true);
    Des2Block(key, key + 8, data, false);
    Des3Block(key, data, true);
    DesCbcCrypt(key, iv, data, 192, out, true);
    Des2CbcCrypt(key, key + 8, iv, data, 192, out, false);
    Des3CbcCrypt(key, iv, data, 192, out, true);
    DesMac(key, data, 197, iv);
    Des2Mac(key, key + 8, data, 197, iv);
    Des3Mac(key, data, 197, iv);
    DesMacZeroIV(key, data, 13, iv);
    Des2MacZeroIV(key, key + 8, data, 13, iv);
    Des3MacZeroIV(key, data, 13, iv);
    Md5Digest(data, sizeof data, digest);
    Md5 md5;
    md5.Update(data, 70);
    md5.Final(digest);
    const Des3Key scheduled(key);
    scheduled.CbcEncrypt(iv, data, 64, out);
  });
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace pcsc1c::crypto
