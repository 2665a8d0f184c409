//===- TensorDmaOpsBench.cpp - amdgpu tensor DMA ops against buffer ops ---===//
//
// Parse, verify, print, canonicalise and bytecode write/read over modules of
// 1k to 1M tensor data mover ops (bases, descriptors with and without their
// clauses, tensor loads and stores; one op in 32 with a list to fold), each
// next to the same count of raw buffer ops. Items are ops; the `ops`
// argument names the count and `tdm` the module (1 tensor DMA ops, 0 buffer
// ops). Descriptor ops are longer than buffer ops: compare per byte
// (bytes_per_second, B_per_op).
//
//   pelmo-bench-tensor-dma-ops [--benchmark_filter=...]
//
//===----------------------------------------------------------------------===//

#include "BufferOpsModule.h"
#include "StageBenchmarks.h"
#include "TensorDmaOpsModule.h"

#include <cstdint>
#include <string>

using namespace pelmo;
using namespace pelmo::bench;

namespace {
enum ModuleKind : int64_t { kBuffer = 0, kTensorDma = 1 };
} // namespace

const std::string &pelmo::bench::getText(int64_t numOps, int64_t kind) {
  return cachedText(numOps, kind, [](int64_t n, int64_t k) {
    return k == kTensorDma ? makeTensorDmaModuleText(n) : makeBufferModuleText(n);
  });
}

namespace {
void sizes(benchmark::internal::Benchmark *benchmark) {
  applySizes(benchmark, "tdm", {kBuffer, kTensorDma});
}
} // namespace

PELMO_BENCH_EVERY_STAGE(sizes, sizes);

BENCHMARK_MAIN();
