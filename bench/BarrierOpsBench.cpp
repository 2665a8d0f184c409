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

#include <map>
#include <utility>

using namespace pelmo;
using namespace pelmo::bench;

namespace {
enum ModuleKind : int64_t { kBuffer = 0, kBarrier = 1, kWaitRun = 2 };
} // namespace

const std::string &pelmo::bench::getText(int64_t numOps, int64_t kind) {
  static std::map<std::pair<int64_t, int64_t>, std::string> texts;
  auto key = std::make_pair(numOps, kind);
  auto it = texts.find(key);
  if (it == texts.end())
    it = texts
             .emplace(key, kind == kBarrier   ? makeBarrierModuleText(numOps)
                           : kind == kWaitRun ? makeWaitRunModuleText(numOps)
                                              : makeBufferModuleText(numOps))
             .first;
  return it->second;
}

namespace {

void sizes(benchmark::internal::Benchmark *benchmark) {
  for (int64_t numOps : {1000, 10000, 100000, 1000000})
    for (int64_t kind : {kBuffer, kBarrier})
      benchmark->Args({numOps, kind});
  benchmark->ArgNames({"ops", "barrier"})->Unit(benchmark::kMillisecond);
}

void canonicalizeSizes(benchmark::internal::Benchmark *benchmark) {
  sizes(benchmark);
  for (int64_t numOps : {1000, 10000, 100000, 1000000})
    benchmark->Args({numOps, kWaitRun});
}

} // namespace

BENCHMARK(BM_Parse)->Apply(sizes);
BENCHMARK(BM_Verify)->Apply(sizes);
BENCHMARK(BM_Print)->Apply(sizes);
BENCHMARK(BM_Canonicalize)->Apply(canonicalizeSizes);
BENCHMARK(BM_BytecodeWrite)->Apply(sizes);
BENCHMARK(BM_BytecodeRead)->Apply(sizes);
BENCHMARK(BM_Memory)->Apply(sizes)->Iterations(1);

BENCHMARK_MAIN();
