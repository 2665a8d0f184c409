//===- StageBenchmarks.h - Every stage over one module text ---------------===//
//
// The bodies of the per-stage benchmarks that the op-family programs share:
// parse, verify, print, canonicalise, bytecode write and read, and the IR's
// memory, each over a module text the program makes. Items are ops, so
// items_per_second is ops/s; the first argument of a run is the op count.
// A program that includes this header includes AllocationCounter.h first.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_BENCH_STAGEBENCHMARKS_H
#define PELMO_BENCH_STAGEBENCHMARKS_H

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

#include <memory>
#include <string>

namespace pelmo::bench {

/// A context with every dialect a module of the benchmarks may use.
inline std::unique_ptr<PelmoContext> makeStageContext() {
  auto context = std::make_unique<PelmoContext>();
  loadAllDialects(*context);
  context->getOrLoadDialect<amdgpu::AMDGPUDialect>();
  test::loadTestDialect(*context);
  return context;
}

inline OwningOpRef<ModuleOp> parseStageModule(const std::string &text, PelmoContext *context) {
  return parseSourceString<ModuleOp>(text, context, "bench.pelmo");
}

inline void setThroughput(benchmark::State &state, size_t bytes) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  state.counters["B_per_op"] = double(bytes) / double(state.range(0));
}

/// Parsing alone; tearing the module down is not timed.
inline void runParse(benchmark::State &state, const std::string &text) {
  auto context = makeStageContext();
  for (auto _ : state) {
    OwningOpRef<ModuleOp> module = parseStageModule(text, context.get());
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
inline void runVerify(benchmark::State &state, const std::string &text) {
  auto context = makeStageContext();
  OwningOpRef<ModuleOp> module = parseStageModule(text, context.get());
  if (!module)
    return state.SkipWithError("the module does not parse");
  bool verified = true;
  int64_t allocations = countAllocations(
      [&] { verified = succeeded(verify(module.get().getOperation())); });
  if (!verified)
    return state.SkipWithError("the module does not verify");
  // The first verification may unique a type or attribute the parse did
  // not; later ones show the steady state.
  int64_t steadyAllocations = countAllocations(
      [&] { benchmark::DoNotOptimize(succeeded(verify(module.get().getOperation()))); });
  for (auto _ : state)
    benchmark::DoNotOptimize(succeeded(verify(module.get().getOperation())));
  setThroughput(state, text.size());
  state.counters["allocs_first_verify"] = double(allocations);
  state.counters["allocs_next_verify"] = double(steadyAllocations);
}

/// Printing into a string whose capacity is kept between iterations.
inline void runPrint(benchmark::State &state, const std::string &text) {
  auto context = makeStageContext();
  OwningOpRef<ModuleOp> module = parseStageModule(text, context.get());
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
/// not timed).
inline void runCanonicalize(benchmark::State &state, const std::string &text) {
  auto context = makeStageContext();
  FrozenRewritePatternSet patterns(getCanonicalizationPatterns(context.get()));
  for (auto _ : state) {
    state.PauseTiming();
    OwningOpRef<ModuleOp> module = parseStageModule(text, context.get());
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
inline void runBytecodeWrite(benchmark::State &state, const std::string &text) {
  auto context = makeStageContext();
  OwningOpRef<ModuleOp> module = parseStageModule(text, context.get());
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
inline void runBytecodeRead(benchmark::State &state, const std::string &text) {
  auto context = makeStageContext();
  std::string bytes;
  {
    OwningOpRef<ModuleOp> module = parseStageModule(text, context.get());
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
inline void runMemory(benchmark::State &state, const std::string &text) {
  if (!PELMO_BENCH_COUNTS_ALLOCATIONS) {
    state.SkipWithError("allocations are not counted under the address sanitizer");
    return;
  }
  auto context = makeStageContext();
  double live = 0, peak = 0;
  for (auto _ : state) {
    int64_t before = liveBytes.load();
    peakBytes.store(before);
    OwningOpRef<ModuleOp> module = parseStageModule(text, context.get());
    if (!module || failed(verify(module.get().getOperation())))
      state.SkipWithError("the module does not parse and verify");
    live = double(liveBytes.load() - before);
    peak = double(peakBytes.load() - before);
  }
  double ops = double(state.range(0));
  state.counters["live_B_per_op"] = live / ops;
  state.counters["peak_B_per_op"] = peak / ops;
}

} // namespace pelmo::bench

/// Defines BM_Parse, BM_Verify, BM_Print, BM_Canonicalize, BM_BytecodeWrite,
/// BM_BytecodeRead and BM_Memory over the text `GET_TEXT(ops, kind)`, where
/// ops and kind are a run's two arguments.
#define PELMO_DEFINE_STAGE_BENCHMARKS(GET_TEXT)                                            \
  PELMO_STAGE_BENCHMARK(BM_Parse, runParse, GET_TEXT)                                      \
  PELMO_STAGE_BENCHMARK(BM_Verify, runVerify, GET_TEXT)                                    \
  PELMO_STAGE_BENCHMARK(BM_Print, runPrint, GET_TEXT)                                      \
  PELMO_STAGE_BENCHMARK(BM_Canonicalize, runCanonicalize, GET_TEXT)                        \
  PELMO_STAGE_BENCHMARK(BM_BytecodeWrite, runBytecodeWrite, GET_TEXT)                      \
  PELMO_STAGE_BENCHMARK(BM_BytecodeRead, runBytecodeRead, GET_TEXT)                        \
  PELMO_STAGE_BENCHMARK(BM_Memory, runMemory, GET_TEXT)
#define PELMO_STAGE_BENCHMARK(NAME, RUN, GET_TEXT)                                         \
  void NAME(benchmark::State &state) {                                                     \
    ::pelmo::bench::RUN(state, GET_TEXT(state.range(0), state.range(1)));                  \
  }

#endif // PELMO_BENCH_STAGEBENCHMARKS_H
