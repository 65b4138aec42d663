/*
 * Tracks the blocks that pass between host and module, and collects the breaches found on the way.
 * A block enters the map with its size and owner when it is allocated; freeing it by either side
 * goes through Retire, which marks it and delays the real free. Strings from the module are
 * checked against the map before a character is read. Breaches go to NativeFaults, which has its
 * own mutex and calls nothing back, so recording while the memory mutex is held cannot deadlock.
 */
#include "native_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pcsc1c::script {

namespace {

// How many freed addresses stay out of reuse: enough for every string of
// a few calls, so that a double free within them is caught, while a long
// run does not keep all it ever freed.
constexpr std::size_t kRetiredKept = 1024;

std::string Address(const void* address) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", address);
  return text;
}

}  // namespace

void NativeFaults::Record(std::string fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

// Faults stay in the list for All; only the reported_ index moves. After three faults the first
// call returns them as "a; b; c" and the next returns none, while a fourth fault later comes back
// alone.
std::optional<std::string> NativeFaults::TakeNew() {
  std::lock_guard lock(mutex_);
  if (reported_ == faults_.size()) return std::nullopt;
  std::string message;
  for (; reported_ < faults_.size(); ++reported_) {
    if (!message.empty()) message += "; ";
    message += faults_[reported_];
  }
  return message;
}

std::vector<std::string> NativeFaults::All() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

// The map holds retired blocks as well as live ones, so this frees both; retired_ only repeats
// addresses and must not be freed from again.
NativeMemory::~NativeMemory() {
  for (const auto& [address, block] : blocks_) std::free(address);
}

std::unordered_map<void*, NativeMemory::Block>::iterator NativeMemory::Live(const void* address) {
  const auto it = blocks_.find(const_cast<void*>(address));
  return it != blocks_.end() && !it->second.freed ? it : blocks_.end();
}

bool NativeMemory::AllocMemory(void** pMemory, unsigned long ulCountByte) {
  if (pMemory == nullptr) {
    faults_.Record("AllocMemory was given no place for the pointer");
    return false;
  }
  *pMemory = nullptr;
  // A request for 0 bytes still gets an address of its own to track, but its recorded size stays
  // 0, so no characters are ever read from it.
  void* block = std::malloc(ulCountByte == 0 ? 1 : ulCountByte);
  if (block == nullptr) return false;
  std::lock_guard lock(mutex_);
  blocks_[block] = Block{ulCountByte, Owner::Module};
  ++counts_.moduleAllocations;
  *pMemory = block;
  return true;
}

// The caller's pointer is cleared whatever the outcome, so a second free shows up only through
// another copy of the pointer. A block that TakeString has already taken is retired too, and
// freeing it here counts as a second time.
void NativeMemory::FreeMemory(void** pMemory) {
  if (pMemory == nullptr || *pMemory == nullptr) return;
  void* address = *pMemory;
  *pMemory = nullptr;
  std::lock_guard lock(mutex_);
  const auto it = blocks_.find(address);
  if (it == blocks_.end()) {
    faults_.Record("the module freed block " + Address(address) +
                   ", which the memory manager never allocated");
  } else if (it->second.freed) {
    faults_.Record("the module freed block " + Address(address) + " a second time");
  } else if (it->second.owner == Owner::Host) {
    // The host frees it when the call is over; freeing it here too would
    // be the double free.
    faults_.Record("the module freed a string of the host's (block " + Address(address) + ")");
  } else {
    ++counts_.freedByModule;
    Retire(it);
  }
}

native::WCHAR_T* NativeMemory::HostString(const std::u16string& text) {
  // The terminator is counted: "abc" takes 8 bytes.
  const std::size_t bytes = (text.size() + 1) * sizeof(native::WCHAR_T);
  auto* copy = static_cast<native::WCHAR_T*>(std::malloc(bytes));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, text.c_str(), bytes);
  std::lock_guard lock(mutex_);
  blocks_[copy] = Block{bytes, Owner::Host};
  ++counts_.hostBlocks;
  return copy;
}

// A null, unknown or already retired pointer is ignored, with no fault recorded.
void NativeMemory::FreeHostString(native::WCHAR_T* text) {
  std::lock_guard lock(mutex_);
  const auto it = Live(text);
  if (it != blocks_.end()) Retire(it);
}

std::optional<std::u16string> NativeMemory::TakeString(const native::WCHAR_T* text,
                                                       std::size_t units, const char* what) {
  if (text == nullptr) {
    if (units == 0) return std::u16string();
    faults_.Record(std::string(what) + ": a null string of " + std::to_string(units) +
                   " characters");
    return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  const auto known = blocks_.find(const_cast<native::WCHAR_T*>(text));
  if (known == blocks_.end() || known->second.freed || known->second.owner != Owner::Module) {
    const char* whose = known == blocks_.end() ? "was not allocated through the memory manager"
                        : known->second.freed  ? "was already freed"
                                               : "is a string of the host's own";
    faults_.Record(std::string(what) + ": the string at " + Address(text) + " " + whose);
    return std::nullopt;
  }
  // An overlong claim is recorded and then cut to the block: 8 characters claimed in 10 bytes
  // yield 5. The caller still gets a string, and the fault remains for the next Check.
  if (units > known->second.size / sizeof(native::WCHAR_T)) {
    faults_.Record(std::string(what) + ": " + std::to_string(units) +
                   " characters claimed in a block of " + std::to_string(known->second.size) +
                   " bytes");
    units = known->second.size / sizeof(native::WCHAR_T);
  }
  std::u16string copy(text, units);
  ++counts_.freedByHost;
  Retire(known);
  return copy;
}

std::optional<std::u16string> NativeMemory::TakeString(const native::WCHAR_T* text,
                                                       const char* what) {
  std::size_t units = 0;
  if (text != nullptr) {
    // The lock ends with this scope because the overload called below locks the same non-recursive
    // mutex. For an address that is not a live block of the module's the limit is 0, so nothing is
    // read from it, and that overload records the fault.
    std::lock_guard lock(mutex_);
    // Look only inside the block, if it is one: a missing terminator must
    // not send the host past its end.
    const auto it = Live(text);
    const std::size_t limit = it != blocks_.end() && it->second.owner == Owner::Module
                                  ? it->second.size / sizeof(native::WCHAR_T)
                                  : 0;
    while (units < limit && text[units] != 0) ++units;
  }
  return TakeString(text, units, what);
}

NativeMemory::Counts NativeMemory::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

// Blocks are only counted, neither freed nor marked, so a second call would record the same leak
// again. Host strings still live are left out.
void NativeMemory::CheckLeaks() {
  std::lock_guard lock(mutex_);
  std::size_t leaked = 0;
  std::size_t bytes = 0;
  for (const auto& [address, block] : blocks_) {
    if (block.freed || block.owner != Owner::Module) continue;
    ++leaked;
    bytes += block.size;
  }
  if (leaked != 0) {
    faults_.Record(std::to_string(leaked) + " block(s) of the module's (" + std::to_string(bytes) +
                   " bytes) were never freed");
  }
}

// The caller must hold mutex_. The 1025th retirement is the first to return a block to the C
// library, and its map entry goes with it; from then on another free of that address counts as
// never allocated, or hits whatever block reuses it.
void NativeMemory::Retire(std::unordered_map<void*, Block>::iterator block) {
  block->second.freed = true;
  retired_.push_back(block->first);
  if (retired_.size() <= kRetiredKept) return;
  void* oldest = retired_.front();
  retired_.pop_front();
  blocks_.erase(oldest);
  std::free(oldest);
}

}  // namespace pcsc1c::script
