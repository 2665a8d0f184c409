//===- TransferOpsBench.cpp - amdgpu LDS transfer ops against buffer ops --===//
//
// Parse, verify, print, canonicalise and bytecode write/read over modules of
// 1k to 1M amdgpu LDS transfer ops (gathers and asynchronous loads into LDS,
// transpose loads and global prefetches; a quarter rewritten by the
// canonicaliser), each next to the same count of buffer ops. The `ops`
// argument names the count and `transfer` the module (1 transfer ops, 0
// buffer ops).
//
//   pelmo-bench-transfer-ops [--benchmark_filter=...]
//
//===----------------------------------------------------------------------===//

#include "BufferOpsModule.h"
#include "StageBenchmarks.h"
#include "TransferOpsModule.h"

#include <map>
#include <utility>

using namespace pelmo;
using namespace pelmo::bench;

namespace {
enum ModuleKind : int64_t { kBuffer = 0, kTransfer = 1 };
} // namespace

const std::string &pelmo::bench::getText(int64_t numOps, int64_t kind) {
  static std::map<std::pair<int64_t, int64_t>, std::string> texts;
  auto key = std::make_pair(numOps, kind);
  auto it = texts.find(key);
  if (it == texts.end())
    it = texts
             .emplace(key, kind == kTransfer ? makeTransferModuleText(numOps)
                                             : makeBufferModuleText(numOps))
             .first;
  return it->second;
}

namespace {

void sizes(benchmark::internal::Benchmark *benchmark) {
  for (int64_t numOps : {1000, 10000, 100000, 1000000})
    for (int64_t kind : {kBuffer, kTransfer})
      benchmark->Args({numOps, kind});
  benchmark->ArgNames({"ops", "transfer"})->Unit(benchmark::kMillisecond);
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
