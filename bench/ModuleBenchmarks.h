//===- ModuleBenchmarks.h - Every stage over one kind of module -*- C++ -*-===//
//
// The stage benchmarks the op-family programs share: parse, verify, print,
// canonicalise, bytecode write and read, and the memory the IR holds, each
// over the module text a program's getter gives for (ops, kind). Items are
// ops, so items_per_second is ops/s.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_BENCH_MODULEBENCHMARKS_H
#define PELMO_BENCH_MODULEBENCHMARKS_H

#include "AllocationCounter.h"
#include "TestDialect.h"

#include "amdgpu/AMDGPUDialect.h"

#include "pelmo/Bytecode/BytecodeReader.h"
#include "pelmo/Bytecode/BytecodeWriter.h"
#include "pelmo/Dialect/AllDialects.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Parser/Parser.h"
#include "pelmo/Rewrite/FrozenRewritePatternSet.h"
#include "pelmo/Rewrite/GreedyPatternRewriteDriver.h"

#include "kesto/raw_ostream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace pelmo::bench {

/// The module text of `numOps` ops of one kind, kept for the program's run.
using ModuleText = const std::string &(*)(int64_t numOps, int64_t kind);

inline std::unique_ptr<PelmoContext> makeContext() {
  auto context = std::make_unique<PelmoContext>();
  loadAllDialects(*context);
  context->getOrLoadDialect<amdgpu::AMDGPUDialect>();
  test::loadTestDialect(*context);
  return context;
}

inline OwningOpRef<ModuleOp> parse(const std::string &text, PelmoContext *context) {
  return parseSourceString<ModuleOp>(text, context, "bench.pelmo");
}

inline void setThroughput(benchmark::State &state, size_t bytes) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  state.counters["B_per_op"] = double(bytes) / double(state.range(0));
}

//===----------------------------------------------------------------------===//
// Benchmarks
//===----------------------------------------------------------------------===//

/// Parsing alone; tearing the module down is not timed.
template <ModuleText GetText> void BM_Parse(benchmark::State &state) {
  const std::string &text = GetText(state.range(0), state.range(1));
  auto context = makeContext();
  for (auto _ : state) {
    OwningOpRef<ModuleOp> module = parse(text, context.get());
    state.PauseTiming();
    if (!module)
      state.SkipWithError("the module does not parse");
    module = OwningOpRef<ModuleOp>();
    state.ResumeTiming();
  }
  setThroughput(state, text.size());
}

/// Verifying a parsed module; also counts the allocations of one
/// verification, which should be none beyond the simple op's.
template <ModuleText GetText> void BM_Verify(benchmark::State &state) {
  const std::string &text = GetText(state.range(0), state.range(1));
  auto context = makeContext();
  OwningOpRef<ModuleOp> module = parse(text, context.get());
  if (!module)
    return state.SkipWithError("the module does not parse");
  bool verified = true;
  int64_t allocations = bench::countAllocations(
      [&] { verified = succeeded(verify(module.get().getOperation())); });
  if (!verified)
    return state.SkipWithError("the module does not verify");
  // The first verification may unique a type or attribute the parse did
  // not; later ones show the steady state.
  int64_t steadyAllocations =
      bench::countAllocations([&] { benchmark::DoNotOptimize(succeeded(verify(module.get().getOperation()))); });
  for (auto _ : state)
    benchmark::DoNotOptimize(succeeded(verify(module.get().getOperation())));
  setThroughput(state, text.size());
  state.counters["allocs_first_verify"] = double(allocations);
  state.counters["allocs_next_verify"] = double(steadyAllocations);
}

/// Printing into a string whose capacity is kept between iterations.
template <ModuleText GetText> void BM_Print(benchmark::State &state) {
  const std::string &text = GetText(state.range(0), state.range(1));
  auto context = makeContext();
  OwningOpRef<ModuleOp> module = parse(text, context.get());
  if (!module)
    return state.SkipWithError("the module does not parse");
  std::string out;
  out.reserve(text.size() + 64);
  for (auto _ : state) {
    out.clear();
    raw_string_ostream os(out);
    module.get().getOperation()->print(os);
    os << "\n";
    os.flush();
  }
  if (out != text)
    state.SkipWithError("printing does not give the input back");
  setThroughput(state, text.size());
}

/// The greedy canonicaliser on a freshly parsed module each time (parsing
/// not timed): out-of-bounds accesses are rewritten, the rest is visited.
template <ModuleText GetText> void BM_Canonicalize(benchmark::State &state) {
  const std::string &text = GetText(state.range(0), state.range(1));
  auto context = makeContext();
  FrozenRewritePatternSet patterns(getCanonicalizationPatterns(context.get()));
  for (auto _ : state) {
    state.PauseTiming();
    OwningOpRef<ModuleOp> module = parse(text, context.get());
    if (!module) {
      state.SkipWithError("the module does not parse");
      break;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(succeeded(applyPatternsGreedily(module->getOperation(), patterns)));
    state.PauseTiming();
    module = OwningOpRef<ModuleOp>();
    state.ResumeTiming();
  }
  setThroughput(state, text.size());
}

/// Writing bytecode into a string whose capacity is kept; B_per_op is the
/// bytecode's size.
template <ModuleText GetText> void BM_BytecodeWrite(benchmark::State &state) {
  const std::string &text = GetText(state.range(0), state.range(1));
  auto context = makeContext();
  OwningOpRef<ModuleOp> module = parse(text, context.get());
  if (!module)
    return state.SkipWithError("the module does not parse");
  std::string out;
  for (auto _ : state) {
    out.clear();
    raw_string_ostream os(out);
    if (failed(writeBytecodeToFile(module.get().getOperation(), os)))
      state.SkipWithError("the module does not write as bytecode");
    os.flush();
  }
  setThroughput(state, out.size());
}

/// Reading the module's bytecode back; tearing it down is not timed.
template <ModuleText GetText> void BM_BytecodeRead(benchmark::State &state) {
  const std::string &text = GetText(state.range(0), state.range(1));
  auto context = makeContext();
  std::string bytes;
  {
    OwningOpRef<ModuleOp> module = parse(text, context.get());
    raw_string_ostream os(bytes);
    if (!module || failed(writeBytecodeToFile(module.get().getOperation(), os)))
      return state.SkipWithError("the module does not write as bytecode");
    os.flush();
  }
  for (auto _ : state) {
    OwningOpRef<ModuleOp> module = readBytecodeModule(bytes, context.get(), "bench.bc");
    state.PauseTiming();
    if (!module)
      state.SkipWithError("the bytecode does not read back");
    module = OwningOpRef<ModuleOp>();
    state.ResumeTiming();
  }
  setThroughput(state, bytes.size());
}

/// Bytes the IR holds per op once parsed, and at the peak of parsing and
/// verifying, beyond what was live before.
template <ModuleText GetText> void BM_Memory(benchmark::State &state) {
  if (!PELMO_BENCH_COUNTS_ALLOCATIONS) {
    state.SkipWithError("allocations are not counted under the address sanitizer");
    return;
  }
  const std::string &text = GetText(state.range(0), state.range(1));
  auto context = makeContext();
  double live = 0, peak = 0;
  for (auto _ : state) {
    int64_t before = bench::liveBytes.load();
    bench::peakBytes.store(before);
    OwningOpRef<ModuleOp> module = parse(text, context.get());
    if (!module || failed(verify(module.get().getOperation())))
      state.SkipWithError("the module does not parse and verify");
    live = double(bench::liveBytes.load() - before);
    peak = double(bench::peakBytes.load() - before);
  }
  double ops = double(state.range(0));
  state.counters["live_B_per_op"] = live / ops;
  state.counters["peak_B_per_op"] = peak / ops;
}

} // namespace pelmo::bench

#endif // PELMO_BENCH_MODULEBENCHMARKS_H
