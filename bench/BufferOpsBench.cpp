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
#include "ModuleBenchmarks.h"
#include "SimpleOpModule.h"

#include <map>
#include <string>
#include <utility>

using namespace pelmo;
using namespace pelmo::bench;

namespace {

/// The in-bounds buffer module has nothing to rewrite, like the simple one.
enum ModuleKind : int64_t { kSimple = 0, kBuffer = 1, kBufferInBounds = 2 };

const std::string &getText(int64_t numOps, int64_t kind) {
  static std::map<std::pair<int64_t, int64_t>, std::string> texts;
  auto key = std::make_pair(numOps, kind);
  auto it = texts.find(key);
  if (it == texts.end())
    it = texts
             .emplace(key, kind != kSimple ? bench::makeBufferModuleText(numOps, kind == kBuffer)
                                           : bench::makeModuleText(numOps))
             .first;
  return it->second;
}

void sizes(benchmark::internal::Benchmark *benchmark) {
  for (int64_t numOps : {1000, 10000, 100000, 1000000})
    for (int64_t kind : {kSimple, kBuffer})
      benchmark->Args({numOps, kind});
  benchmark->ArgNames({"ops", "buffer"})->Unit(benchmark::kMillisecond);
}

/// The canonicaliser also over buffer ops it has nothing to rewrite in.
void canonicalizeSizes(benchmark::internal::Benchmark *benchmark) {
  sizes(benchmark);
  for (int64_t numOps : {1000, 10000, 100000, 1000000})
    benchmark->Args({numOps, kBufferInBounds});
}

} // namespace

BENCHMARK(BM_Parse<getText>)->Apply(sizes);
BENCHMARK(BM_Verify<getText>)->Apply(sizes);
BENCHMARK(BM_Print<getText>)->Apply(sizes);
BENCHMARK(BM_Canonicalize<getText>)->Apply(canonicalizeSizes);
BENCHMARK(BM_BytecodeWrite<getText>)->Apply(sizes);
BENCHMARK(BM_BytecodeRead<getText>)->Apply(sizes);
BENCHMARK(BM_Memory<getText>)->Apply(sizes)->Iterations(1);

BENCHMARK_MAIN();
