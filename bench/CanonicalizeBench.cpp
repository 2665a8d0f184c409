//===- CanonicalizeBench.cpp - Greedy canonicaliser throughput ------------===//
//
// Canonicalises one function of 1k to 1M testrw ops: a chain of adds that
// nothing rewrites, with every k-th op a `testrw.sub %x, %c` that a pattern
// turns into an add of the negated constant (the second argument is the
// percentage of such ops). Parsing is not timed. Reported: ops/s (items),
// and the heap allocations the canonicaliser makes per op; this binary
// counts every malloc of the process to get them.
//
//   pelmo-bench-canonicalize [--benchmark_filter=...]
//
//===----------------------------------------------------------------------===//

#include "rewrite/TestRewriteDialect.h"

#include "pelmo/Dialect/Func/FuncOps.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/Parser/Parser.h"
#include "pelmo/Rewrite/GreedyPatternRewriteDriver.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

//===----------------------------------------------------------------------===//
// Allocation counting
//===----------------------------------------------------------------------===//

#if defined(__SANITIZE_ADDRESS__)
#define PELMO_BENCH_COUNTS_ALLOCATIONS 0
#else
#define PELMO_BENCH_COUNTS_ALLOCATIONS 1
#endif

namespace {
std::atomic<int64_t> numAllocations{0};
} // namespace

#if PELMO_BENCH_COUNTS_ALLOCATIONS
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *malloc(size_t size) {
  numAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
  numAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void *realloc(void *pointer, size_t size) {
  numAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}
}
#endif

using namespace pelmo;

namespace {

/// `numOps` ops in one function; every op whose index is a multiple of
/// 100 / percent (when percent > 0) is a rewritable sub.
std::string makeModuleText(int64_t numOps, int64_t percent) {
  int64_t every = percent > 0 ? 100 / percent : 0;
  std::string text;
  text.reserve(size_t(numOps) * 48 + 256);
  text += "func.func @bench(%arg0: i32, %arg1: i32) -> i32 {\n"
          "  %c = testrw.constant 7 : i32\n";
  std::string previous = "%arg0";
  for (int64_t i = 0; i < numOps; ++i) {
    std::string name = "%" + std::to_string(i);
    bool rewritable = every > 0 && i % every == every - 1;
    text += "  " + name + (rewritable ? " = testrw.sub " + previous + ", %c : i32\n"
                                      : " = testrw.add " + previous + ", %arg1 : i32\n");
    previous = name;
  }
  text += "  func.return " + previous + " : i32\n}\n";
  return text;
}

const std::string &getText(int64_t numOps, int64_t percent) {
  static std::map<std::pair<int64_t, int64_t>, std::string> texts;
  auto key = std::make_pair(numOps, percent);
  auto it = texts.find(key);
  if (it == texts.end())
    it = texts.emplace(key, makeModuleText(numOps, percent)).first;
  return it->second;
}

void BM_Canonicalize(benchmark::State &state) {
  int64_t numOps = state.range(0), percent = state.range(1);
  const std::string &text = getText(numOps, percent);
  PelmoContext context;
  context.getOrLoadDialect<func::FuncDialect>();
  test::loadRewriteTestDialect(context);
  // Collected once, as a driver run over many inputs would.
  FrozenRewritePatternSet patterns(getCanonicalizationPatterns(&context));

  int64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(text, &context, "bench");
    if (!module) {
      state.SkipWithError("the module does not parse");
      break;
    }
    int64_t before = numAllocations.load(std::memory_order_relaxed);
    state.ResumeTiming();

    bool ok = succeeded(applyPatternsGreedily(module->getOperation(), patterns));

    state.PauseTiming();
    allocations += numAllocations.load(std::memory_order_relaxed) - before;
    if (!ok)
      state.SkipWithError("canonicalisation failed");
    module = OwningOpRef<ModuleOp>();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * numOps);
  state.counters["allocs_per_op"] =
      benchmark::Counter(double(allocations) / double(numOps * int64_t(state.iterations())));
}

BENCHMARK(BM_Canonicalize)
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {0, 2}})
    ->ArgNames({"ops", "percent"})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
