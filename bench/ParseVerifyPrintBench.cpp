//===- ParseVerifyPrintBench.cpp - Text round-trip throughput -------------===//
//
// Parse, verify and print throughput over modules of 1k to 1M test.add ops
// (bytes/s, and ops/s as items_per_second), plus the memory the IR takes
// per op. Parsing is also timed over the generic form of modules of 1k to
// 1M small functions, where every func.func carries properties and a region
// (time per function must stay flat as the module grows). The memory figures come from counting every malloc and free of
// the process: this binary interposes the allocator, so allocations made
// inside the framework's shared libraries are counted too.
//
//   pelmo-bench-parse-verify-print [--benchmark_filter=...]
//
//===----------------------------------------------------------------------===//

#include "AllocationCounter.h"
#include "SimpleOpModule.h"
#include "TestDialect.h"

#include "pelmo/Dialect/Func/FuncOps.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Parser/Parser.h"

#include "kesto/raw_ostream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

//===----------------------------------------------------------------------===//
// Inputs
//===----------------------------------------------------------------------===//

using namespace pelmo;
using bench::liveBytes;
using bench::peakBytes;
using bench::makeModuleText;

namespace {

const std::string &getText(int64_t numOps) {
  static std::map<int64_t, std::string> texts;
  auto it = texts.find(numOps);
  if (it == texts.end())
    it = texts.emplace(numOps, makeModuleText(numOps)).first;
  return it->second;
}

std::unique_ptr<PelmoContext> makeContext();

/// `numFunctions` functions of one test.add each, in the generic form the
/// printer writes (`pelmo-opt --print-generic`).
const std::string &getGenericFunctionsText(int64_t numFunctions) {
  static std::map<int64_t, std::string> texts;
  auto it = texts.find(numFunctions);
  if (it != texts.end())
    return it->second;
  std::string custom = "module {\n";
  for (int64_t i = 0; i < numFunctions; ++i)
    custom += "  func.func @f" + std::to_string(i) +
              "(%arg0: i32) -> i32 {\n    %0 = test.add %arg0, %arg0 : i32\n"
              "    func.return %0 : i32\n  }\n";
  custom += "}\n";
  auto context = makeContext();
  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(custom, context.get(), "gen");
  std::string generic;
  raw_string_ostream os(generic);
  module.get().getOperation()->print(os, OpPrintingFlags().printGenericOpForm());
  os << "\n";
  os.flush();
  return texts.emplace(numFunctions, std::move(generic)).first->second;
}

std::unique_ptr<PelmoContext> makeContext() {
  auto context = std::make_unique<PelmoContext>();
  context->getOrLoadDialect<func::FuncDialect>();
  test::loadTestDialect(*context);
  return context;
}

OwningOpRef<ModuleOp> parse(const std::string &text, PelmoContext *context) {
  return parseSourceString<ModuleOp>(text, context, "bench.pelmo");
}

void setThroughput(benchmark::State &state, const std::string &text) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

//===----------------------------------------------------------------------===//
// Benchmarks
//===----------------------------------------------------------------------===//

/// Parsing alone; tearing the module down is not timed. One context serves
/// every iteration, as in a tool that reads many files.
void timeParsing(benchmark::State &state, const std::string &text) {
  auto context = makeContext();
  for (auto _ : state) {
    OwningOpRef<ModuleOp> module = parse(text, context.get());
    state.PauseTiming();
    if (!module)
      state.SkipWithError("the module does not parse");
    module = OwningOpRef<ModuleOp>();
    state.ResumeTiming();
  }
  setThroughput(state, text);
}

void BM_Parse(benchmark::State &state) { timeParsing(state, getText(state.range(0))); }

/// Parsing the generic form of many functions, each an op with properties
/// and a region; items are functions.
void BM_ParseGenericFunctions(benchmark::State &state) {
  timeParsing(state, getGenericFunctionsText(state.range(0)));
}

/// Verifying an already parsed module.
void BM_Verify(benchmark::State &state) {
  const std::string &text = getText(state.range(0));
  auto context = makeContext();
  OwningOpRef<ModuleOp> module = parse(text, context.get());
  for (auto _ : state)
    if (failed(verify(module.get().getOperation())))
      state.SkipWithError("the module does not verify");
  setThroughput(state, text);
}

/// What the driver does before transforming: parse, then verify.
void BM_ParseVerify(benchmark::State &state) {
  const std::string &text = getText(state.range(0));
  auto context = makeContext();
  for (auto _ : state) {
    OwningOpRef<ModuleOp> module = parse(text, context.get());
    if (!module || failed(verify(module.get().getOperation())))
      state.SkipWithError("the module does not parse and verify");
    state.PauseTiming();
    module = OwningOpRef<ModuleOp>();
    state.ResumeTiming();
  }
  setThroughput(state, text);
}

/// Printing into a string whose capacity is kept between iterations. The
/// printer verifies the module first, as the driver's does.
void BM_Print(benchmark::State &state) {
  const std::string &text = getText(state.range(0));
  auto context = makeContext();
  OwningOpRef<ModuleOp> module = parse(text, context.get());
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
  setThroughput(state, text);
}

/// Bytes the IR holds per op once parsed (`live_B_per_op`) and at the peak
/// of parsing and verifying (`peak_B_per_op`), beyond what was live before:
/// the input text and the context with its dialects are not counted.
void BM_Memory(benchmark::State &state) {
  if (!PELMO_BENCH_COUNTS_ALLOCATIONS) {
    state.SkipWithError("allocations are not counted under the address sanitizer");
    return;
  }
  const std::string &text = getText(state.range(0));
  auto context = makeContext();
  double live = 0, peak = 0;
  for (auto _ : state) {
    int64_t before = liveBytes.load();
    peakBytes.store(before);
    OwningOpRef<ModuleOp> module = parse(text, context.get());
    if (!module || failed(verify(module.get().getOperation())))
      state.SkipWithError("the module does not parse and verify");
    live = double(liveBytes.load() - before);
    peak = double(peakBytes.load() - before);
  }
  double ops = double(state.range(0));
  state.counters["live_B_per_op"] = live / ops;
  state.counters["peak_B_per_op"] = peak / ops;
}

void sizes(benchmark::internal::Benchmark *benchmark) {
  for (int64_t numOps : {1000, 10000, 100000, 1000000})
    benchmark->Arg(numOps);
  benchmark->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Parse)->Apply(sizes);
BENCHMARK(BM_ParseGenericFunctions)->Apply(sizes);
BENCHMARK(BM_Verify)->Apply(sizes);
BENCHMARK(BM_ParseVerify)->Apply(sizes);
BENCHMARK(BM_Print)->Apply(sizes);
BENCHMARK(BM_Memory)->Apply(sizes)->Iterations(1);

BENCHMARK_MAIN();
