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

#include <cstdint>
#include <string>

using namespace pelmo;
using namespace pelmo::bench;

namespace {
/// The in-bounds buffer module has nothing to rewrite, like the simple one.
enum ModuleKind : int64_t { kSimple = 0, kBuffer = 1, kBufferInBounds = 2 };

std::string makeText(int64_t numOps, int64_t kind) {
  return kind != kSimple ? makeBufferModuleText(numOps, kind == kBuffer) : makeModuleText(numOps);
}
} // namespace

const std::string &pelmo::bench::getText(int64_t numOps, int64_t kind) {
  return cachedText(numOps, kind, makeText);
}

namespace {

void sizes(benchmark::internal::Benchmark *benchmark) {
  applySizes(benchmark, "buffer", {kSimple, kBuffer});
}

/// The canonicaliser also over buffer ops it has nothing to rewrite in.
void canonicalizeSizes(benchmark::internal::Benchmark *benchmark) {
  applySizes(benchmark, "buffer", {kSimple, kBuffer, kBufferInBounds});
}

} // namespace

PELMO_BENCH_EVERY_STAGE(sizes, canonicalizeSizes);

BENCHMARK_MAIN();
