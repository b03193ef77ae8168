// Heap allocation count of the whole program, for the benchmarks. Linking
// bench/alloc_count.cpp replaces the global operator new and delete with
// versions that count every allocation (aligned and nothrow forms included).
#pragma once

// Calls of operator new since the program started.
long long allocationCount();
