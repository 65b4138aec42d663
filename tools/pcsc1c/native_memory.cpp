#include "native_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pcsc1c::script {

namespace {

// How many freed addresses stay out of reuse: enough for every string of
// a few calls, so that a double free within them is caught, while a long
// run does not keep all it ever freed.
constexpr std::size_t kRetiredKept = 4096;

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

NativeMemory::~NativeMemory() {
  for (const auto& [address, block] : live_) std::free(address);
  for (void* address : retiredOrder_) std::free(address);
}

bool NativeMemory::AllocMemory(void** pMemory, unsigned long ulCountByte) {
  if (pMemory == nullptr) {
    faults_.Record("AllocMemory was given no place for the pointer");
    return false;
  }
  *pMemory = nullptr;
  void* block = std::malloc(ulCountByte == 0 ? 1 : ulCountByte);
  if (block == nullptr) return false;
  std::lock_guard lock(mutex_);
  retired_.erase(block);
  live_[block] = Block{ulCountByte, Owner::Module};
  ++counts_.moduleAllocations;
  *pMemory = block;
  return true;
}

void NativeMemory::FreeMemory(void** pMemory) {
  if (pMemory == nullptr || *pMemory == nullptr) return;
  void* address = *pMemory;
  *pMemory = nullptr;
  std::lock_guard lock(mutex_);
  if (auto it = live_.find(address); it != live_.end()) {
    if (it->second.owner == Owner::Host) {
      // The host frees it when the call is over; freeing it here too
      // would be the double free.
      faults_.Record("the module freed a string of the host's (block " + Address(address) + ")");
      return;
    }
    live_.erase(it);
    ++counts_.freedByModule;
    Retire(address);
    return;
  }
  if (retired_.contains(address)) {
    faults_.Record("the module freed block " + Address(address) + " a second time");
    return;
  }
  faults_.Record("the module freed block " + Address(address) +
                 ", which the memory manager never allocated");
}

native::WCHAR_T* NativeMemory::HostString(const std::u16string& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(native::WCHAR_T);
  auto* copy = static_cast<native::WCHAR_T*>(std::malloc(bytes));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, text.c_str(), bytes);
  std::lock_guard lock(mutex_);
  retired_.erase(copy);
  live_[copy] = Block{bytes, Owner::Host};
  ++counts_.hostBlocks;
  return copy;
}

void NativeMemory::FreeHostString(native::WCHAR_T* text) {
  std::lock_guard lock(mutex_);
  live_.erase(text);
  Retire(text);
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
  void* address = const_cast<native::WCHAR_T*>(text);
  const auto it = live_.find(address);
  if (it == live_.end() || it->second.owner != Owner::Module) {
    const char* whose = it != live_.end() ? "is a string of the host's own"
                        : retired_.contains(address)
                            ? "was already freed"
                            : "was not allocated through the memory manager";
    faults_.Record(std::string(what) + ": the string at " + Address(address) + " " + whose);
    return std::nullopt;
  }
  if (units > it->second.size / sizeof(native::WCHAR_T)) {
    faults_.Record(std::string(what) + ": " + std::to_string(units) +
                   " characters claimed in a block of " + std::to_string(it->second.size) +
                   " bytes");
    units = it->second.size / sizeof(native::WCHAR_T);
  }
  std::u16string copy(text, units);
  live_.erase(it);
  ++counts_.freedByHost;
  Retire(address);
  return copy;
}

std::optional<std::u16string> NativeMemory::TakeString(const native::WCHAR_T* text,
                                                       const char* what) {
  std::size_t units = 0;
  if (text != nullptr) {
    std::lock_guard lock(mutex_);
    // Look only inside the block, if it is one: a missing terminator must
    // not send the host past its end.
    const auto it = live_.find(const_cast<native::WCHAR_T*>(text));
    const std::size_t limit = it != live_.end() && it->second.owner == Owner::Module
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

void NativeMemory::CheckLeaks() {
  std::lock_guard lock(mutex_);
  std::size_t leaked = 0;
  std::size_t bytes = 0;
  for (const auto& [address, block] : live_) {
    if (block.owner != Owner::Module) continue;
    ++leaked;
    bytes += block.size;
  }
  if (leaked != 0) {
    faults_.Record(std::to_string(leaked) + " block(s) of the module's (" + std::to_string(bytes) +
                   " bytes) were never freed");
  }
}

void NativeMemory::Retire(void* address) {
  if (retired_.insert(address).second) retiredOrder_.push_back(address);
  while (retiredOrder_.size() > kRetiredKept) {
    void* oldest = retiredOrder_.front();
    retiredOrder_.pop_front();
    retired_.erase(oldest);
    std::free(oldest);
  }
}

}  // namespace pcsc1c::script
