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
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <tuple>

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

/// The module of a benchmark's arguments, parsed in a context of its own;
/// the benchmark is skipped when it does not parse.
struct ParsedModule {
  ParsedModule(benchmark::State &state, ModuleText getText)
      : text(getText(state.range(0), state.range(1))), context(makeContext()),
        module(parse(text, context.get())) {
    if (!module)
      state.SkipWithError("the module does not parse");
  }

  const std::string &text;
  std::unique_ptr<PelmoContext> context;
  OwningOpRef<ModuleOp> module;
};

/// Times `read`, which makes a module, once per iteration; tearing the
/// module down is not timed.
template <typename ReadFn>
void timeReading(benchmark::State &state, ReadFn &&read, const char *failure) {
  for (auto _ : state) {
    OwningOpRef<ModuleOp> module = read();
    state.PauseTiming();
    if (!module)
      state.SkipWithError(failure);
    module = OwningOpRef<ModuleOp>();
    state.ResumeTiming();
  }
}

/// Parsing alone.
template <ModuleText GetText> void BM_Parse(benchmark::State &state) {
  const std::string &text = GetText(state.range(0), state.range(1));
  auto context = makeContext();
  timeReading(state, [&] { return parse(text, context.get()); }, "the module does not parse");
  setThroughput(state, text.size());
}

/// Verifying a parsed module; also counts the allocations of one
/// verification, which should be none beyond the simple op's.
template <ModuleText GetText> void BM_Verify(benchmark::State &state) {
  ParsedModule parsed(state, GetText);
  if (!parsed.module)
    return;
  const std::string &text = parsed.text;
  OwningOpRef<ModuleOp> &module = parsed.module;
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
  ParsedModule parsed(state, GetText);
  if (!parsed.module)
    return;
  const std::string &text = parsed.text;
  OwningOpRef<ModuleOp> &module = parsed.module;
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
  ParsedModule parsed(state, GetText);
  if (!parsed.module)
    return;
  OwningOpRef<ModuleOp> &module = parsed.module;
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

/// Reading the module's bytecode back.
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
  timeReading(state, [&] { return readBytecodeModule(bytes, context.get(), "bench.bc"); },
              "the bytecode does not read back");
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

/// The text of each (ops, kind) made once by `make` and kept for the run.
inline const std::string &cachedText(int64_t numOps, int64_t kind,
                                     std::string (*make)(int64_t numOps, int64_t kind)) {
  using Maker = std::string (*)(int64_t, int64_t);
  static std::map<std::tuple<Maker, int64_t, int64_t>, std::string> texts;
  auto key = std::make_tuple(make, numOps, kind);
  auto it = texts.find(key);
  if (it == texts.end())
    it = texts.emplace(key, make(numOps, kind)).first;
  return it->second;
}

/// The arguments (ops, kind) for 1k to 1M ops of each of `kinds`.
inline void addSizes(benchmark::internal::Benchmark *benchmark, std::initializer_list<int64_t> kinds) {
  for (int64_t numOps : {1000, 10000, 100000, 1000000})
    for (int64_t kind : kinds)
      benchmark->Args({numOps, kind});
}

} // namespace pelmo::bench

/// Registers every stage over GETTEXT's modules, with the arguments SIZES
/// gives (and CANONICALIZE_SIZES for the canonicaliser).
#define PELMO_BENCH_EVERY_STAGE(GETTEXT, SIZES, CANONICALIZE_SIZES)                              \
  BENCHMARK(pelmo::bench::BM_Parse<GETTEXT>)->Apply(SIZES);                                      \
  BENCHMARK(pelmo::bench::BM_Verify<GETTEXT>)->Apply(SIZES);                                     \
  BENCHMARK(pelmo::bench::BM_Print<GETTEXT>)->Apply(SIZES);                                      \
  BENCHMARK(pelmo::bench::BM_Canonicalize<GETTEXT>)->Apply(CANONICALIZE_SIZES);                  \
  BENCHMARK(pelmo::bench::BM_BytecodeWrite<GETTEXT>)->Apply(SIZES);                              \
  BENCHMARK(pelmo::bench::BM_BytecodeRead<GETTEXT>)->Apply(SIZES);                               \
  BENCHMARK(pelmo::bench::BM_Memory<GETTEXT>)->Apply(SIZES)->Iterations(1)

#endif // PELMO_BENCH_MODULEBENCHMARKS_H
