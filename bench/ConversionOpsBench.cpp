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

#include <map>
#include <string>
#include <utility>

using namespace pelmo;
using namespace pelmo::bench;

namespace {

enum ModuleKind : int64_t { kBuffer = 0, kConversion = 1 };

const std::string &getText(int64_t numOps, int64_t kind) {
  static std::map<std::pair<int64_t, int64_t>, std::string> texts;
  auto key = std::make_pair(numOps, kind);
  auto it = texts.find(key);
  if (it == texts.end())
    it = texts
             .emplace(key, kind == kConversion ? makeConversionModuleText(numOps)
                                               : makeBufferModuleText(numOps))
             .first;
  return it->second;
}

void sizes(benchmark::internal::Benchmark *benchmark) {
  for (int64_t numOps : {1000, 10000, 100000, 1000000})
    for (int64_t kind : {kBuffer, kConversion})
      benchmark->Args({numOps, kind});
  benchmark->ArgNames({"ops", "conversion"})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Parse<getText>)->Apply(sizes);
BENCHMARK(BM_Verify<getText>)->Apply(sizes);
BENCHMARK(BM_Print<getText>)->Apply(sizes);
BENCHMARK(BM_Canonicalize<getText>)->Apply(sizes);
BENCHMARK(BM_BytecodeWrite<getText>)->Apply(sizes);
BENCHMARK(BM_BytecodeRead<getText>)->Apply(sizes);
BENCHMARK(BM_Memory<getText>)->Apply(sizes)->Iterations(1);

BENCHMARK_MAIN();
