//===- TensorDmaOpsBench.cpp - amdgpu tensor DMA ops against buffer ops ---===//
//
// Parse, verify, print, canonicalise and bytecode write/read over modules of
// 1k to 1M tensor data mover ops (bases, descriptors with and without their
// clauses, tensor loads and stores; one op in 32 with a list to fold), each
// next to the same count of raw buffer ops. The `ops` argument names the
// count and `tdm` the module (1 tensor DMA ops, 0 buffer ops); descriptor
// ops are longer than buffer ops, so compare per byte (bytes_per_second).
//
//   pelmo-bench-tensor-dma-ops [--benchmark_filter=...]
//
//===----------------------------------------------------------------------===//

#include "BufferOpsModule.h"
#include "StageBenchmarks.h"
#include "TensorDmaOpsModule.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace pelmo;

namespace {

enum ModuleKind : int64_t { kBuffer = 0, kTensorDma = 1 };

const std::string &getText(int64_t numOps, int64_t kind) {
  return bench::cachedModuleText(numOps, kind, [](int64_t numOps, int64_t kind) {
    return kind == kTensorDma ? bench::makeTensorDmaModuleText(numOps)
                              : bench::makeBufferModuleText(numOps);
  });
}

void sizes(benchmark::internal::Benchmark *benchmark) {
  bench::opCountsAndKinds(benchmark, {kBuffer, kTensorDma}, "tdm");
}

} // namespace

PELMO_STAGE_BENCHMARK(BM_Parse, getText)->Apply(sizes);
PELMO_STAGE_BENCHMARK(BM_Verify, getText)->Apply(sizes);
PELMO_STAGE_BENCHMARK(BM_Print, getText)->Apply(sizes);
PELMO_STAGE_BENCHMARK(BM_Canonicalize, getText)->Apply(sizes);
PELMO_STAGE_BENCHMARK(BM_BytecodeWrite, getText)->Apply(sizes);
PELMO_STAGE_BENCHMARK(BM_BytecodeRead, getText)->Apply(sizes);
PELMO_STAGE_BENCHMARK(BM_Memory, getText)->Apply(sizes)->Iterations(1);

BENCHMARK_MAIN();
