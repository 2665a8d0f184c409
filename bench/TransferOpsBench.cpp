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

#include <cstdint>
#include <string>

using namespace pelmo;
using namespace pelmo::bench;

namespace {
enum ModuleKind : int64_t { kBuffer = 0, kTransfer = 1 };

std::string makeText(int64_t numOps, int64_t kind) {
  return kind == kTransfer ? makeTransferModuleText(numOps) : makeBufferModuleText(numOps);
}
} // namespace

const std::string &pelmo::bench::getText(int64_t numOps, int64_t kind) {
  return cachedText(numOps, kind, makeText);
}

namespace {

void sizes(benchmark::internal::Benchmark *benchmark) {
  applySizes(benchmark, "transfer", {kBuffer, kTransfer});
}

} // namespace

PELMO_BENCH_EVERY_STAGE(sizes, sizes);

BENCHMARK_MAIN();
