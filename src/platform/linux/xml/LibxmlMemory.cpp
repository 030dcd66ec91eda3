#include "platform/linux/xml/LibxmlMemory.h"

#include <fcntl.h>
#include <libxml/xmlmemory.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace korvel::libxml {

namespace {

// Allocations from this size on are checked against the bound; below it a
// check would cost more than the allocation.
constexpr std::size_t kLarge = std::size_t{1} << 20;

std::atomic<std::size_t> bound{0};
std::atomic<bool> reached{false};

// Only for a large size: the small ones never get here.
[[gnu::noinline]] bool LargeAllowed(std::size_t size) {
  const std::size_t limit = bound.load(std::memory_order_relaxed);
  if (limit == 0 || ResidentBytes() + size <= limit) return true;
  reached.store(true, std::memory_order_relaxed);
  return false;
}

// Millions of small allocations pass here: one comparison, then the C library.
void* BoundedMalloc(std::size_t size) {
  if (size < kLarge) [[likely]] return std::malloc(size);
  return LargeAllowed(size) ? std::malloc(size) : nullptr;
}

void* BoundedRealloc(void* block, std::size_t size) {
  if (size < kLarge) [[likely]] return std::realloc(block, size);
  return LargeAllowed(size) ? std::realloc(block, size) : nullptr;
}

void PlainFree(void* block) { std::free(block); }

char* BoundedStrdup(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(BoundedMalloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

}  // namespace

void BoundLibxmlMemory() {
  static std::once_flag once;
  std::call_once(once, [] { xmlMemSetup(PlainFree, BoundedMalloc, BoundedRealloc, BoundedStrdup); });
}

void SetMemoryBound(std::size_t bytes) { bound.store(bytes, std::memory_order_relaxed); }
std::size_t MemoryBound() { return bound.load(std::memory_order_relaxed); }
bool MemoryBoundReached() { return reached.load(std::memory_order_relaxed); }
void MarkMemoryBoundReached() { reached.store(true, std::memory_order_relaxed); }
void ResetMemoryBoundReached() { reached.store(false, std::memory_order_relaxed); }

std::size_t ResidentBytes() {
  // "size resident shared text lib data dt", in pages.
  const int file = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  char text[128];
  const ssize_t got = ::read(file, text, sizeof text - 1);
  ::close(file);
  if (got <= 0) return 0;
  text[got] = '\0';
  const char* resident = std::strchr(text, ' ');
  if (resident == nullptr) return 0;
  return static_cast<std::size_t>(std::strtoull(resident + 1, nullptr, 10)) *
         static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace korvel::libxml
