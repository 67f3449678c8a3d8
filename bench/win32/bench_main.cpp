// The entry point of the Windows builds' benchmark programs; on Linux the library's
// benchmark_main supplies it.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
