//===- StageBenchmarks.h - Every stage over a module of ops ----*- C++ -*-===//
//
// The stage benchmarks the dialect's op-family programs share: parse,
// verify, print, canonicalise, bytecode write and read, and the IR's memory,
// each over the module text that the including program's getText gives for
// (state.range(0) ops, state.range(1) kind). Items are ops, so
// items_per_second is ops/s. Include it once, in the program's source.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_BENCH_STAGEBENCHMARKS_H
#define PELMO_BENCH_STAGEBENCHMARKS_H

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
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace pelmo::bench {

/// The module text of `numOps` ops of `kind`, in the printer's own form;
/// defined by the including program.
const std::string &getText(int64_t numOps, int64_t kind);

/// The text of `numOps` ops of `kind`, made by `make(numOps, kind)` on first
/// use and kept for the later runs: what a program's getText needs.
template <typename MakeFn>
const std::string &cachedText(int64_t numOps, int64_t kind, MakeFn make) {
  static std::map<std::pair<int64_t, int64_t>, std::string> texts;
  auto key = std::make_pair(numOps, kind);
  auto it = texts.find(key);
  if (it == texts.end())
    it = texts.emplace(key, make(numOps, kind)).first;
  return it->second;
}

/// Runs a benchmark over 1k to 1M ops of each of `kinds`, in milliseconds,
/// its arguments named "ops" and `kindName`.
inline void applySizes(benchmark::internal::Benchmark *benchmark, const char *kindName,
                       std::initializer_list<int64_t> kinds) {
  for (int64_t numOps : {1000, 10000, 100000, 1000000})
    for (int64_t kind : kinds)
      benchmark->Args({numOps, kind});
  benchmark->ArgNames({"ops", kindName})->Unit(benchmark::kMillisecond);
}

namespace {

std::unique_ptr<PelmoContext> makeContext() {
  auto context = std::make_unique<PelmoContext>();
  loadAllDialects(*context);
  context->getOrLoadDialect<amdgpu::AMDGPUDialect>();
  test::loadTestDialect(*context);
  return context;
}

OwningOpRef<ModuleOp> parse(const std::string &text, PelmoContext *context) {
  return parseSourceString<ModuleOp>(text, context, "bench.pelmo");
}

void setThroughput(benchmark::State &state, size_t bytes) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  state.counters["B_per_op"] = double(bytes) / double(state.range(0));
}

/// The module of a benchmark's arguments, parsed before the timing starts;
/// the benchmark is skipped when it does not parse.
struct ParsedModule {
  explicit ParsedModule(benchmark::State &state)
      : text(getText(state.range(0), state.range(1))), context(makeContext()),
        module(parse(text, context.get())) {
    if (!module)
      state.SkipWithError("the module does not parse");
  }
  explicit operator bool() const { return bool(module); }
  Operation *op() { return module.get().getOperation(); }

  const std::string &text;
  std::unique_ptr<PelmoContext> context;
  OwningOpRef<ModuleOp> module;
};

//===----------------------------------------------------------------------===//
// Benchmarks
//===----------------------------------------------------------------------===//

/// Parsing alone; tearing the module down is not timed.
void BM_Parse(benchmark::State &state) {
  const std::string &text = getText(state.range(0), state.range(1));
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
void BM_Verify(benchmark::State &state) {
  ParsedModule parsed(state);
  if (!parsed)
    return;
  bool verified = true;
  int64_t allocations = bench::countAllocations(
      [&] { verified = succeeded(verify(parsed.op())); });
  if (!verified)
    return state.SkipWithError("the module does not verify");
  // The first verification may unique a type or attribute the parse did
  // not; later ones show the steady state.
  int64_t steadyAllocations =
      bench::countAllocations([&] { benchmark::DoNotOptimize(succeeded(verify(parsed.op()))); });
  for (auto _ : state)
    benchmark::DoNotOptimize(succeeded(verify(parsed.op())));
  setThroughput(state, parsed.text.size());
  state.counters["allocs_first_verify"] = double(allocations);
  state.counters["allocs_next_verify"] = double(steadyAllocations);
}

/// Printing into a string whose capacity is kept between iterations.
void BM_Print(benchmark::State &state) {
  ParsedModule parsed(state);
  if (!parsed)
    return;
  std::string out;
  out.reserve(parsed.text.size() + 64);
  for (auto _ : state) {
    out.clear();
    raw_string_ostream os(out);
    parsed.op()->print(os);
    os << "\n";
    os.flush();
  }
  if (out != parsed.text)
    state.SkipWithError("printing does not give the input back");
  setThroughput(state, parsed.text.size());
}

/// The greedy canonicaliser on a freshly parsed module each time (parsing
/// not timed): out-of-bounds accesses are rewritten, the rest is visited.
void BM_Canonicalize(benchmark::State &state) {
  const std::string &text = getText(state.range(0), state.range(1));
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
void BM_BytecodeWrite(benchmark::State &state) {
  ParsedModule parsed(state);
  if (!parsed)
    return;
  std::string out;
  for (auto _ : state) {
    out.clear();
    raw_string_ostream os(out);
    if (failed(writeBytecodeToFile(parsed.op(), os)))
      state.SkipWithError("the module does not write as bytecode");
    os.flush();
  }
  setThroughput(state, out.size());
}

/// Reading the module's bytecode back; tearing it down is not timed.
void BM_BytecodeRead(benchmark::State &state) {
  const std::string &text = getText(state.range(0), state.range(1));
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
void BM_Memory(benchmark::State &state) {
  if (!PELMO_BENCH_COUNTS_ALLOCATIONS) {
    state.SkipWithError("allocations are not counted under the address sanitizer");
    return;
  }
  const std::string &text = getText(state.range(0), state.range(1));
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

} // namespace
} // namespace pelmo::bench

/// Registers every stage with the arguments SIZES gives (CANONICALIZE_SIZES
/// for the canonicaliser): the whole benchmark list of a program.
#define PELMO_BENCH_EVERY_STAGE(SIZES, CANONICALIZE_SIZES)                                         \
  BENCHMARK(BM_Parse)->Apply(SIZES);                                                               \
  BENCHMARK(BM_Verify)->Apply(SIZES);                                                              \
  BENCHMARK(BM_Print)->Apply(SIZES);                                                               \
  BENCHMARK(BM_Canonicalize)->Apply(CANONICALIZE_SIZES);                                           \
  BENCHMARK(BM_BytecodeWrite)->Apply(SIZES);                                                       \
  BENCHMARK(BM_BytecodeRead)->Apply(SIZES);                                                        \
  BENCHMARK(BM_Memory)->Apply(SIZES)->Iterations(1)

#endif // PELMO_BENCH_STAGEBENCHMARKS_H
