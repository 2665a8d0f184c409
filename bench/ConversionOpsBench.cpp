//===- ConversionOpsBench.cpp - amdgpu conversion ops against buffer ops --===//
//
// Parse, verify, print, canonicalise and bytecode write/read over modules of
// 1k to 1M amdgpu small-float conversion ops (every op with and without its
// optional operands; one op in eight dead, for the canonicaliser), each next
// to the same count of raw buffer ops. Items are ops; the `ops` argument
// names the count and `conversion` the module (1 conversion ops, 0 buffer
// ops).
//
//   pelmo-bench-conversion-ops [--benchmark_filter=...]
//
//===----------------------------------------------------------------------===//

#include "BufferOpsModule.h"
#include "ConversionOpsModule.h"
#include "StageBenchmarks.h"

#include <cstdint>
#include <string>

using namespace pelmo;
using namespace pelmo::bench;

namespace {

enum ModuleKind : int64_t { kBuffer = 0, kConversion = 1 };

std::string makeText(int64_t numOps, int64_t kind) {
  return kind == kConversion ? makeConversionModuleText(numOps) : makeBufferModuleText(numOps);
}

} // namespace

const std::string &pelmo::bench::getText(int64_t numOps, int64_t kind) {
  return cachedText(numOps, kind, makeText);
}

namespace {

void sizes(benchmark::internal::Benchmark *benchmark) {
  applySizes(benchmark, "conversion", {kBuffer, kConversion});
}

} // namespace

PELMO_BENCH_EVERY_STAGE(sizes, sizes);

BENCHMARK_MAIN();
