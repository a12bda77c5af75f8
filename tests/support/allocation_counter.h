// A count of the global operator new calls of the whole program, for tests and benchmarks that
// check what a call allocates. Linking the target qel_allocation_counter replaces the global
// allocation functions with counting ones (malloc and free underneath), so link it only into
// programs that want every allocation counted.
#pragma once

#include <cstdint>

namespace qel_test {

// The number of operator new (and new[]) calls since the program started, from any thread.
uint64_t AllocationCount();

}  // namespace qel_test
