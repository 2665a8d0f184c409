//===- BytecodeBench.cpp - Text parsing against bytecode reading ----------===//
//
// One module of a million ops is printed as text and written as bytecode;
// the benchmarks then build it again from each form, every iteration in a
// fresh context. The closing summary gives the time ratio and the sizes.
//
//   pelmo-bytecode-bench [--benchmark_...]   (PELMO_BENCH_OPS=N to resize)
//
//===----------------------------------------------------------------------===//

#include "pelmo/Bytecode/BytecodeReader.h"
#include "pelmo/Bytecode/BytecodeWriter.h"
#include "pelmo/Dialect/Func/FuncOps.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/Parser/Parser.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pelmo;

namespace {

// The variable is read again at each call, so the generated text and the reported counts agree
// only while it stays unchanged. Input that does not start with a number gives 0.
size_t getNumOps() {
  if (const char *env = std::getenv("PELMO_BENCH_OPS"))
    return std::strtoull(env, nullptr, 10);
  return 1000000;
}

// Shared by the context that writes the bytecode and those that rebuild the module. The `bench.*`
// ops have no dialect loaded here, so unregistered ones must be allowed.
void setUpContext(PelmoContext &ctx) {
  ctx.getOrLoadDialect<func::FuncDialect>();
  ctx.allowUnregisteredDialects();
}

/// A chain of arithmetic-like ops over a few values, with the attributes,
/// types and operand counts typical of lowered code.
std::string makeModuleText(size_t numOps) {
  std::string text;
  text.reserve(numOps * 72);
  text += "func.func @bench(%a: i32, %b: i32, %p: memref<64xf32>) -> i32 {\n";
  // Written ahead of the loop because each later op reads the value numbered one below its own.
  text +=
      "  %v0 = \"bench.add\"(%a, %b) {flags = 0 : i32} : (i32, i32) -> i32\n";
  // The first op and the return take two of the count: for 5 ops the loop writes %v1 to %v3.
  // Adding to `i` instead of subtracting from the unsigned `numOps` keeps a count of 0 from
  // wrapping.
  for (size_t i = 1; i + 1 < numOps; ++i) {
    std::string n = std::to_string(i), prev = std::to_string(i - 1);
    switch (i % 4) {
    case 0:
      text += "  %v" + n + " = \"bench.add\"(%v" + prev +
              ", %b) {flags = 1 : i32} : (i32, i32) -> i32\n";
      break;
    case 1:
      text += "  %v" + n + " = \"bench.mul\"(%v" + prev + ", %v" + prev +
              ") : (i32, i32) -> i32\n";
      break;
    case 2:
      text += "  %v" + n + " = \"bench.load\"(%p, %v" + prev +
              ") {nontemporal = true} : (memref<64xf32>, i32) -> i32\n";
      break;
    default:
      text += "  %v" + n + " = \"bench.select\"(%v" + prev + ", %a, %b) " +
              "{kind = \"slt\"} : (i32, i32, i32) -> i32\n";
      break;
    }
  }
  // The last value defined is numOps - 2, so %v3 for 5 ops. Counts of 0 and 1 both return %v0,
  // which always exists.
  text += "  func.return %v" + std::to_string(numOps >= 2 ? numOps - 2 : 0) +
          " : i32\n}\n";
  return text;
}

struct Inputs {
  std::string text;
  std::string bytecode;
};

const Inputs &getInputs() {
  // Built once, on the first call. The benchmarks make that call while passing arguments to
  // `runBuild`, so generating, parsing and writing stay outside the timed loop.
  static const Inputs inputs = [] {
    Inputs result;
    result.text = makeModuleText(getNumOps());
    // Declared before the module so that it is destroyed after it.
    PelmoContext ctx;
    setUpContext(ctx);
    OwningOpRef<ModuleOp> module =
        parseSourceString<ModuleOp>(result.text, &ctx, "bench.pelmo");
    if (!module.get()) {
      std::fprintf(stderr, "the generated module does not parse\n");
      std::exit(1);
    }
    raw_string_ostream os(result.bytecode);
    if (failed(writeBytecodeToFile(module.get().getOperation(), os))) {
      std::fprintf(stderr, "the generated module does not write\n");
      std::exit(1);
    }
    // Pushes out whatever the stream still holds before the string is handed over.
    os.flush();
    return result;
  }();
  return inputs;
}

/// Builds the module from `input` once per iteration; context set-up and
/// tear-down of the IR are not timed.
template <typename BuildFn>
void runBuild(benchmark::State &state, const std::string &input,
              BuildFn build) {
  for (auto _ : state) {
    state.PauseTiming();
    auto ctx = std::make_unique<PelmoContext>();
    setUpContext(*ctx);
    state.ResumeTiming();
    OwningOpRef<ModuleOp> module = build(input, ctx.get());
    state.PauseTiming();
    if (!module.get())
      state.SkipWithError("building the module failed");
    // The IR must go before the context it was built in, hence this explicit reset ahead of
    // `ctx.reset()`.
    module = OwningOpRef<ModuleOp>();
    ctx.reset();
    state.ResumeTiming();
  }
  // Bytes are those of each form's own input, so the byte rates of the two benchmarks do not
  // compare directly; their times do, as both build the same ops.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
  state.counters["ops"] = double(getNumOps());
  state.counters["input_bytes"] = double(input.size());
}

void BM_ParseText(benchmark::State &state) {
  runBuild(state, getInputs().text,
           [](const std::string &text, PelmoContext *ctx) {
             return parseSourceString<ModuleOp>(text, ctx, "bench.pelmo");
           });
}

void BM_ReadBytecode(benchmark::State &state) {
  runBuild(state, getInputs().bytecode,
           [](const std::string &bytes, PelmoContext *ctx) {
             return readBytecodeModule(bytes, ctx, "bench.bc");
           });
}

BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadBytecode)->Unit(benchmark::kMillisecond)->Iterations(3);

/// The console report, then one line comparing the two forms.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
  // Names are matched by prefix because the library appends settings such as the iteration count.
  // A later matching run overwrites an earlier one.
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      std::string name = run.benchmark_name();
      if (name.find("BM_ParseText") == 0)
        textTime = run.GetAdjustedRealTime();
      else if (name.find("BM_ReadBytecode") == 0)
        bytecodeTime = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // A time still at zero means that benchmark did not run, for instance because a filter left it
    // out, and there is no ratio to print.
    if (textTime <= 0 || bytecodeTime <= 0)
      return;
    const Inputs &inputs = getInputs();
    // Both times are in milliseconds per iteration, so the unit cancels: 900 against 300 prints
    // 3.00x.
    std::printf("ops: %zu  text: %zu bytes  bytecode: %zu bytes (%.2f of the "
                "text)  bytecode read is %.2fx faster than text parse\n",
                getNumOps(), inputs.text.size(), inputs.bytecode.size(),
                double(inputs.bytecode.size()) / double(inputs.text.size()),
                textTime / bytecodeTime);
  }

private:
  double textTime = 0, bytecodeTime = 0;
};

} // namespace

int main(int argc, char **argv) {
  // Removes the flags the library knows from `argv`, so whatever is left counts as unrecognized
  // below.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
