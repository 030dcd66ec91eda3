#pragma once
// What libxml2 and libxslt hold in memory, counted, and a bound on it: an
// allocation that would pass the bound fails as if memory had run out, which
// the engines report as an error, and the transformation then fails with a
// report that says the bound was reached. The count uses the allocator's own
// sizes, so memory allocated before the count began is freed safely.
#include <cstddef>

namespace korvel::libxml {

// Routes libxml2's allocations through the count; call before libxml2 is
// initialised. Once per process.
void CountLibxmlMemory();

// The most libxml2 and libxslt may hold at once; 0 for no bound.
void SetMemoryBound(std::size_t bytes);
std::size_t MemoryBound();

// Whether an allocation was refused for the bound since the last Reset.
bool MemoryBoundReached();
void ResetMemoryBoundReached();

}  // namespace korvel::libxml
