//===- ConversionOpsBench.cpp - amdgpu conversion ops against buffer ops --===//
//
// Parse, verify, print, canonicalise and bytecode write/read over modules of
// 1k to 1M amdgpu small-float conversion ops, each next to the same count of
// buffer ops, the family they are measured against. The `ops` argument
// names the count and `conversion` the module (1 conversion ops, 0 buffer
// ops).
//
//   pelmo-bench-conversion-ops [--benchmark_filter=...]
//
//===----------------------------------------------------------------------===//

#include "BufferOpsModule.h"
#include "ConversionOpsModule.h"
#include "ModuleBenchmarks.h"

#include <cstdint>
#include <string>

using namespace pelmo;
using namespace pelmo::bench;

namespace {

enum ModuleKind : int64_t { kBuffer = 0, kConversion = 1 };

std::string makeText(int64_t numOps, int64_t kind) {
  return kind == kConversion ? makeConversionModuleText(numOps) : makeBufferModuleText(numOps);
}
const std::string &getText(int64_t numOps, int64_t kind) {
  return cachedText(numOps, kind, makeText);
}

void sizes(benchmark::internal::Benchmark *benchmark) {
  addSizes(benchmark, {kBuffer, kConversion});
  benchmark->ArgNames({"ops", "conversion"})->Unit(benchmark::kMillisecond);
}

} // namespace

PELMO_BENCH_EVERY_STAGE(getText, sizes, sizes);

BENCHMARK_MAIN();
