//===- MatrixOpsBench.cpp - amdgpu matrix ops: parse, verify, print, canon -===//
//
// One function of N amdgpu ops, either matrix ops (mfma, wmma, dot and a
// scaled_mfma whose scales the canonicaliser packs, in turn) or raw buffer
// loads for comparison. Each stage is timed alone on a module parsed
// outside the timing; items are ops.
//
//   pelmo-bench-matrix-ops [--benchmark_filter=...]
//
//===----------------------------------------------------------------------===//

#include "AllocationCounter.h"

#include "amdgpu/AMDGPUDialect.h"

#include "pelmo/Dialect/AllDialects.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Parser/Parser.h"
#include "pelmo/Rewrite/FrozenRewritePatternSet.h"
#include "pelmo/Rewrite/GreedyPatternRewriteDriver.h"

#include "kesto/raw_ostream.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

using namespace pelmo;

namespace {

// Times four stages over generated IR text: a function of N ops is written as text, cached by
// count and kind, then parsed, verified, printed or canonicalised. The two benchmark arguments
// reach each stage as range(0), the op count, and range(1), one of these enum values. Each stage
// declares its context before its module, so the IR is destroyed first. Verifying and printing
// reuse one module, while parsing and canonicalising need a new one per iteration and pause the
// clock around the untimed work.
enum ModuleKind : int64_t { kMatrix = 0, kBuffer = 1 };

// Any kind other than kBuffer gives the matrix module. Results are named after the loop index, so
// they stay unique, and a count of zero leaves just the return.
std::string makeModuleText(int64_t numOps, int64_t kind) {
  std::string text;
  // The reservation is an estimate averaged over the cycle of four, whose last case writes three
  // lines; exceeding it only makes the string grow.
  text.reserve(size_t(numOps) * 170 + 512);
  if (kind == kBuffer) {
    text += "func.func @bench(%buf: memref<64xf32>, %i: i32) {\n";
    for (int64_t n = 0; n < numOps; ++n)
      text += "  %" + std::to_string(n) +
              " = amdgpu.raw_buffer_load %buf[%i] : memref<64xf32>, i32 -> f32\n";
    text += "  func.return\n}\n";
    return text;
  }
  text += "func.func @bench(%h: vector<4xf16>, %acc: vector<16xf32>, %w: vector<16xf16>, "
          "%wacc: vector<8xf32>, %d: vector<2xf16>, %f: f32, %v: vector<8xf8E8M0FNU>, "
          "%dst: vector<4xf8E8M0FNU>, %a: vector<32xf8E4M3FN>, %c: vector<4xf32>) {\n";
  for (int64_t n = 0; n < numOps; ++n) {
    std::string name = "%" + std::to_string(n);
    switch (n % 4) {
    case 0:
      text += "  " + name + " = amdgpu.mfma 32x32x8 %h * %h + %acc blgp = none : vector<4xf16>, "
                            "vector<4xf16>, vector<16xf32>\n";
      break;
    case 1:
      text += "  " + name + " = amdgpu.wmma 16x16x16 %w * %w + %wacc : vector<16xf16>, "
                            "vector<16xf16>, vector<8xf32>\n";
      break;
    case 2:
      text += "  " + name + " = amdgpu.dot %d * %d + %f {clamp} : vector<2xf16>, vector<2xf16>, f32\n";
      break;
    default:
      // This case writes three ops for one index. With n = 3, %3e takes element 5 of %v, %3s puts
      // it at position 0 of %dst, and %3 reads that position for both scales. A count of 10000
      // therefore gives 15000 ops before the return, while the item count stays 10000.
      text += "  " + name + "e = vector.extract %v[5] : f8E8M0FNU from vector<8xf8E8M0FNU>\n";
      text += "  " + name + "s = vector.insert " + name +
              "e, %dst[0] : f8E8M0FNU into vector<4xf8E8M0FNU>\n";
      text += "  " + name + " = amdgpu.scaled_mfma 16x16x128 (" + name + "s[0] * %a) * (" + name +
              "s[0] * %a) + %c : vector<4xf8E8M0FNU>, vector<32xf8E4M3FN>, "
              "vector<4xf8E8M0FNU>, vector<32xf8E4M3FN>, vector<4xf32>\n";
      break;
    }
  }
  text += "  func.return\n}\n";
  return text;
}

// The returned reference stays valid as later texts are added, because std::map does not move its
// elements. The map has no lock, so callers must share one thread.
const std::string &getText(int64_t numOps, int64_t kind) {
  static std::map<std::pair<int64_t, int64_t>, std::string> texts;
  auto key = std::make_pair(numOps, kind);
  auto it = texts.find(key);
  if (it == texts.end())
    it = texts.emplace(key, makeModuleText(numOps, kind)).first;
  return it->second;
}

// Dialects are loaded on construction, so the context is ready before the first parse.
struct Loaded {
  PelmoContext context;
  Loaded() {
    loadAllDialects(context);
    context.getOrLoadDialect<amdgpu::AMDGPUDialect>();
  }
};

void BM_Parse(benchmark::State &state) {
  const std::string &text = getText(state.range(0), state.range(1));
  Loaded loaded;
  for (auto _ : state) {
    OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(text, &loaded.context, "bench");
    if (!module) {
      // SkipWithError does not leave the loop, hence the break.
      state.SkipWithError("the module does not parse");
      break;
    }
    state.PauseTiming();
    // Emptying the module here keeps its teardown off the clock; left to the end of the scope, it
    // would be timed.
    module = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Verify(benchmark::State &state) {
  Loaded loaded;
  OwningOpRef<ModuleOp> module =
      parseSourceString<ModuleOp>(getText(state.range(0), state.range(1)), &loaded.context, "bench");
  if (!module)
    return state.SkipWithError("the module does not parse");
  // The op verifiers should allocate nothing on success.
  bool verified = true;
  // This run both checks the module and counts, ahead of the timed loop.
  int64_t allocations =
      bench::countAllocations([&] { verified = succeeded(verify(module->getOperation())); });
  if (!verified)
    return state.SkipWithError("the module does not verify");
  // The first verification may unique a type or attribute the parse did
  // not; later ones show the steady state.
  int64_t steadyAllocations =
      bench::countAllocations([&] { benchmark::DoNotOptimize(succeeded(verify(module->getOperation()))); });
  for (auto _ : state)
    benchmark::DoNotOptimize(succeeded(verify(module->getOperation())));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // Both counters are totals for one verification of the whole module, not per op.
  state.counters["allocs_first_verify"] = double(allocations);
  state.counters["allocs_next_verify"] = double(steadyAllocations);
}

void BM_Print(benchmark::State &state) {
  Loaded loaded;
  OwningOpRef<ModuleOp> module =
      parseSourceString<ModuleOp>(getText(state.range(0), state.range(1)), &loaded.context, "bench");
  if (!module)
    return state.SkipWithError("the module does not parse");
  for (auto _ : state) {
    // The string starts empty each time, so growing and freeing it is part of the measured cost.
    std::string out;
    kesto::raw_string_ostream os(out);
    module->getOperation()->print(os);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Canonicalize(benchmark::State &state) {
  const std::string &text = getText(state.range(0), state.range(1));
  Loaded loaded;
  // The patterns are built once, outside the timing, and reused by every iteration.
  FrozenRewritePatternSet patterns(getCanonicalizationPatterns(&loaded.context));
  for (auto _ : state) {
    state.PauseTiming();
    // Rewriting changes the module, so a second pass over the same one would find the work already
    // done.
    OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(text, &loaded.context, "bench");
    if (!module) {
      state.SkipWithError("the module does not parse");
      break;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(succeeded(applyPatternsGreedily(module->getOperation(), patterns)));
    state.PauseTiming();
    module = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void sizes(benchmark::internal::Benchmark *b) {
  // Gives (10000, 0), (1000000, 0), (10000, 1) and (1000000, 1); the order within a pair must
  // match range(0) and range(1).
  for (int64_t kind : {kMatrix, kBuffer})
    for (int64_t n : {10000, 1000000})
      b->Args({n, kind});
  b->ArgNames({"ops", "buffer"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Parse)->Apply(sizes);
BENCHMARK(BM_Verify)->Apply(sizes);
BENCHMARK(BM_Print)->Apply(sizes);
// A fixed single iteration stops the library from repeating the untimed parse to reach its minimum
// measuring time.
BENCHMARK(BM_Canonicalize)->Apply(sizes)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
