//===- BarrierOpsBench.cpp - amdgpu barrier ops against buffer ops --------===//
//
// Parse, verify, print, canonicalise and bytecode write/read over modules of
// 1k to 1M amdgpu barrier and wait ops (the in-LDS barrier ops and state
// accessors, LDS and scheduling barriers, memory-counter waits, with runs of
// waits and barriers for the canonicaliser to merge), each next to the same
// count of buffer ops. The `ops` argument names the count and `barrier` the
// module (1 barrier ops, 0 buffer ops; for the canonicaliser also 2, one run
// of adjacent waits, whose merging must take time linear in its length).
//
//   pelmo-bench-barrier-ops [--benchmark_filter=...]
//
//===----------------------------------------------------------------------===//

#include "BarrierOpsModule.h"
#include "BufferOpsModule.h"
#include "StageBenchmarks.h"

using namespace pelmo;
using namespace pelmo::bench;

namespace {
enum ModuleKind : int64_t { kBuffer = 0, kBarrier = 1, kWaitRun = 2 };
} // namespace

const std::string &pelmo::bench::getText(int64_t numOps, int64_t kind) {
  return cachedText(numOps, kind, [](int64_t n, int64_t k) {
    return k == kBarrier ? makeBarrierModuleText(n)
           : k == kWaitRun ? makeWaitRunModuleText(n)
                           : makeBufferModuleText(n);
  });
}

namespace {
void sizes(benchmark::internal::Benchmark *benchmark) {
  applySizes(benchmark, "barrier", {kBuffer, kBarrier});
}
/// Also one run of adjacent waits, merged into one.
void canonicalizeSizes(benchmark::internal::Benchmark *benchmark) {
  applySizes(benchmark, "barrier", {kBuffer, kBarrier, kWaitRun});
}
} // namespace

PELMO_BENCH_EVERY_STAGE(sizes, canonicalizeSizes);

BENCHMARK_MAIN();
