#pragma once
// A bound on the memory the program holds while a transformation runs. A large
// allocation of libxml2 or libxslt that would take the program's resident
// memory past the bound fails as if memory had run out (the engines report
// that as an error); many small ones are caught by the transformation's watch
// (ResidentBytes, read by LibxmlLimits). Small allocations go straight to the
// C library, so a bound costs nothing where nothing is large.
#include <cstddef>

namespace korvel::libxml {

// Routes libxml2's allocations through the bound's check; call before libxml2
// is initialised. Once per process.
void BoundLibxmlMemory();

// The most the program may hold while it transforms; 0 for no bound.
void SetMemoryBound(std::size_t bytes);
std::size_t MemoryBound();

// Whether the bound was found passed since the last Reset (by a refused
// allocation or by the watch).
bool MemoryBoundReached();
void MarkMemoryBoundReached();
void ResetMemoryBoundReached();

// The program's resident memory now, in bytes; 0 when it cannot be read.
std::size_t ResidentBytes();

}  // namespace korvel::libxml
