//===- BufferOpsBench.cpp - amdgpu buffer ops against the simple op -------===//
//
// Parse, verify, print, canonicalise and bytecode write/read over modules of
// 1k to 1M amdgpu buffer ops (raw buffer loads, stores and atomics with and
// without indices, sgprOffset and properties; fat_raw_buffer_cast; a quarter
// statically out of bounds, for the canonicaliser), each next to the same
// count of test.add ops, the framework's simple op. Items are ops, so
// items_per_second is ops/s; the `ops` argument names the count and
// `buffer` the module (1 buffer ops, 0 test.add; for the canonicaliser also
// 2, the buffer ops without the out-of-bounds quarter).
//
//   pelmo-bench-buffer-ops [--benchmark_filter=...]
//
//===----------------------------------------------------------------------===//

#include "BufferOpsModule.h"
#include "SimpleOpModule.h"
#include "StageBenchmarks.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace pelmo;

namespace {

/// The in-bounds buffer module has nothing to rewrite, like the simple one.
enum ModuleKind : int64_t { kSimple = 0, kBuffer = 1, kBufferInBounds = 2 };

const std::string &getText(int64_t numOps, int64_t kind) {
  return bench::cachedModuleText(numOps, kind, [](int64_t numOps, int64_t kind) {
    return kind != kSimple ? bench::makeBufferModuleText(numOps, kind == kBuffer)
                           : bench::makeModuleText(numOps);
  });
}

void sizes(benchmark::internal::Benchmark *benchmark) {
  bench::opCountsAndKinds(benchmark, {kSimple, kBuffer}, "buffer");
}

/// The canonicaliser also over buffer ops it has nothing to rewrite in.
void canonicalizeSizes(benchmark::internal::Benchmark *benchmark) {
  sizes(benchmark);
  for (int64_t numOps : {1000, 10000, 100000, 1000000})
    benchmark->Args({numOps, kBufferInBounds});
}

} // namespace

PELMO_STAGE_BENCHMARK(BM_Parse, getText)->Apply(sizes);
PELMO_STAGE_BENCHMARK(BM_Verify, getText)->Apply(sizes);
PELMO_STAGE_BENCHMARK(BM_Print, getText)->Apply(sizes);
PELMO_STAGE_BENCHMARK(BM_Canonicalize, getText)->Apply(canonicalizeSizes);
PELMO_STAGE_BENCHMARK(BM_BytecodeWrite, getText)->Apply(sizes);
PELMO_STAGE_BENCHMARK(BM_BytecodeRead, getText)->Apply(sizes);
PELMO_STAGE_BENCHMARK(BM_Memory, getText)->Apply(sizes)->Iterations(1);

BENCHMARK_MAIN();
