//===- CrossLaneOpsBench.cpp - amdgpu cross-lane ops against buffer ops ---===//
//
// Parse, verify, print, canonicalise and bytecode write/read over modules of
// 1k to 1M mixed cross-lane ops (DPP of several kinds, permlane swap and
// var, swizzle bitmode; nothing dead, so the canonicaliser only visits),
// each next to the same count of raw buffer ops. Items are ops; the `ops`
// argument names the count and `crosslane` the module (1 cross-lane ops, 0
// buffer ops).
//
//   pelmo-bench-crosslane-ops [--benchmark_filter=...]
//
//===----------------------------------------------------------------------===//

#include "BufferOpsModule.h"
#include "CrossLaneOpsModule.h"
#include "StageBenchmarks.h"

#include <map>
#include <utility>

using namespace pelmo;
using namespace pelmo::bench;

namespace {
enum ModuleKind : int64_t { kBuffer = 0, kCrossLane = 1 };
} // namespace

const std::string &pelmo::bench::getText(int64_t numOps, int64_t kind) {
  static std::map<std::pair<int64_t, int64_t>, std::string> texts;
  auto key = std::make_pair(numOps, kind);
  auto it = texts.find(key);
  if (it == texts.end())
    it = texts
             .emplace(key, kind == kCrossLane ? makeCrossLaneModuleText(numOps)
                                              : makeBufferModuleText(numOps))
             .first;
  return it->second;
}

namespace {

void sizes(benchmark::internal::Benchmark *benchmark) {
  for (int64_t numOps : {1000, 10000, 100000, 1000000})
    for (int64_t kind : {kBuffer, kCrossLane})
      benchmark->Args({numOps, kind});
  benchmark->ArgNames({"ops", "crosslane"})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Parse)->Apply(sizes);
BENCHMARK(BM_Verify)->Apply(sizes);
BENCHMARK(BM_Print)->Apply(sizes);
BENCHMARK(BM_Canonicalize)->Apply(sizes);
BENCHMARK(BM_BytecodeWrite)->Apply(sizes);
BENCHMARK(BM_BytecodeRead)->Apply(sizes);
BENCHMARK(BM_Memory)->Apply(sizes)->Iterations(1);

BENCHMARK_MAIN();
