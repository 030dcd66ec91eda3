#include "platform/linux/xml/LibxmlMemory.h"

#include <libxml/xmlmemory.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace korvel::libxml {

namespace {

std::atomic<std::ptrdiff_t> in_use{0};
std::atomic<std::size_t> bound{0};
std::atomic<bool> reached{false};

// Whether `more` bytes may be taken now; marks the bound reached when not.
bool Allowed(std::size_t more) {
  const std::size_t limit = bound.load(std::memory_order_relaxed);
  if (limit == 0) return true;
  const std::ptrdiff_t now = in_use.load(std::memory_order_relaxed);
  if (now < 0 || static_cast<std::size_t>(now) + more <= limit) return true;
  reached.store(true, std::memory_order_relaxed);
  return false;
}

void Count(void* block, int sign) {
  if (block != nullptr) {
    in_use.fetch_add(sign * static_cast<std::ptrdiff_t>(malloc_usable_size(block)),
                     std::memory_order_relaxed);
  }
}

void* CountedMalloc(std::size_t size) {
  if (!Allowed(size)) return nullptr;
  void* block = std::malloc(size);
  Count(block, +1);
  return block;
}

void* CountedRealloc(void* old_block, std::size_t size) {
  const std::size_t old_size = old_block != nullptr ? malloc_usable_size(old_block) : 0;
  if (size > old_size && !Allowed(size - old_size)) return nullptr;
  void* block = std::realloc(old_block, size);
  if (block == nullptr) return nullptr;
  in_use.fetch_add(static_cast<std::ptrdiff_t>(malloc_usable_size(block)) -
                       static_cast<std::ptrdiff_t>(old_size),
                   std::memory_order_relaxed);
  return block;
}

void CountedFree(void* block) {
  Count(block, -1);
  std::free(block);
}

char* CountedStrdup(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(CountedMalloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

}  // namespace

void CountLibxmlMemory() {
  static std::once_flag once;
  std::call_once(once, [] { xmlMemSetup(CountedFree, CountedMalloc, CountedRealloc, CountedStrdup); });
}

void SetMemoryBound(std::size_t bytes) { bound.store(bytes, std::memory_order_relaxed); }
std::size_t MemoryBound() { return bound.load(std::memory_order_relaxed); }
bool MemoryBoundReached() { return reached.load(std::memory_order_relaxed); }
void ResetMemoryBoundReached() { reached.store(false, std::memory_order_relaxed); }

}  // namespace korvel::libxml
