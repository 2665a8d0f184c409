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

#include <cstdint>
#include <string>

using namespace pelmo;
using namespace pelmo::bench;

namespace {
enum ModuleKind : int64_t { kBuffer = 0, kCrossLane = 1 };

std::string makeText(int64_t numOps, int64_t kind) {
  return kind == kCrossLane ? makeCrossLaneModuleText(numOps) : makeBufferModuleText(numOps);
}
} // namespace

const std::string &pelmo::bench::getText(int64_t numOps, int64_t kind) {
  return cachedText(numOps, kind, makeText);
}

namespace {

void sizes(benchmark::internal::Benchmark *benchmark) {
  applySizes(benchmark, "crosslane", {kBuffer, kCrossLane});
}

} // namespace

PELMO_BENCH_EVERY_STAGE(sizes, sizes);

BENCHMARK_MAIN();
