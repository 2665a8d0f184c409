//===- PhaseInstructions.cpp - Instructions per op of every stage ---------===//
//
// Runs each stage once over a module of N ops, between callgrind client
// requests: parse, verify, print, bytecode write, bytecode read and
// canonicalise. Under valgrind (bench/phase-instructions.sh) every stage
// is dumped on its own, giving instruction counts that repeat from run to
// run, unlike times on a shared machine; outside it the requests do
// nothing and the program only checks that every stage succeeds.
//
//   pelmo-bench-phase-instructions <ops>
//       <barrier|buffer|buffer-inbounds|conversion|crosslane|simple|tensor-dma|transfer|wait-run>
//
// `buffer-inbounds` leaves out the statically out-of-bounds quarter of the
// buffer ops, so that the canonicaliser has nothing to rewrite; `conversion`
// is the module of small-float conversion ops; `transfer`
// is the module of LDS transfer ops, `tensor-dma` that of tensor data mover
// ops, with a few lists to fold; `barrier` the module of barrier and wait
// ops, `wait-run` one run of adjacent waits.
//
//===----------------------------------------------------------------------===//

#include "BarrierOpsModule.h"
#include "BufferOpsModule.h"
#include "ConversionOpsModule.h"
#include "CrossLaneOpsModule.h"
#include "SimpleOpModule.h"
#include "TensorDmaOpsModule.h"
#include "TestDialect.h"
#include "TransferOpsModule.h"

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

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pelmo;

namespace {

/// Runs `stage` with collection on and dumps its counts under `name`.
template <typename FnT> bool measure(const char *name, FnT &&stage) {
  CALLGRIND_ZERO_STATS;
  CALLGRIND_TOGGLE_COLLECT;
  bool ok = stage();
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT(name);
  if (!ok)
    std::fprintf(stderr, "stage '%s' failed\n", name);
  return ok;
}

/// The modules by the name the command line gives.
struct ModuleKind {
  const char *name;
  std::string (*make)(int64_t numOps);
};
const ModuleKind kModuleKinds[] = {
    {"barrier", bench::makeBarrierModuleText},
    {"buffer", [](int64_t numOps) { return bench::makeBufferModuleText(numOps, true); }},
    {"buffer-inbounds", [](int64_t numOps) { return bench::makeBufferModuleText(numOps, false); }},
    {"conversion", bench::makeConversionModuleText},
    {"crosslane", bench::makeCrossLaneModuleText},
    {"simple", bench::makeModuleText},
    {"tensor-dma", bench::makeTensorDmaModuleText},
    {"transfer", bench::makeTransferModuleText},
    {"wait-run", bench::makeWaitRunModuleText},
};

} // namespace

int main(int argc, char **argv) {
  std::string kind = argc == 3 ? argv[2] : "";
  std::string (*make)(int64_t) = nullptr;
  for (const ModuleKind &candidate : kModuleKinds)
    if (kind == candidate.name)
      make = candidate.make;
  if (!make) {
    std::fprintf(stderr,
                 "usage: %s <ops> <barrier|buffer|buffer-inbounds|conversion|crosslane|simple|"
                 "tensor-dma|transfer|wait-run>\n",
                 argv[0]);
    return 2;
  }
  int64_t numOps = std::atoll(argv[1]);
  if (numOps <= 0) {
    std::fprintf(stderr, "the op count must be positive\n");
    return 2;
  }
  std::string text = make(numOps);

  PelmoContext context;
  loadAllDialects(context);
  context.getOrLoadDialect<amdgpu::AMDGPUDialect>();
  test::loadTestDialect(context);
  FrozenRewritePatternSet patterns(getCanonicalizationPatterns(&context));
  // A first round uniques the types, attributes and names that every later
  // round finds, so that the counts show the steady state.
  {
    OwningOpRef<ModuleOp> warm = parseSourceString<ModuleOp>(text, &context, "warm.pelmo");
    if (!warm || failed(verify(warm.get().getOperation())))
      return 1;
  }

  OwningOpRef<ModuleOp> module;
  std::string printed, bytes;
  printed.reserve(text.size() + 64);
  OwningOpRef<ModuleOp> readBack;
  bool ok =
      measure("parse", [&] {
        module = parseSourceString<ModuleOp>(text, &context, "bench.pelmo");
        return bool(module);
      }) &&
      measure("verify", [&] { return succeeded(verify(module.get().getOperation())); }) &&
      measure("print", [&] {
        raw_string_ostream os(printed);
        module.get().getOperation()->print(os);
        os << "\n";
        os.flush();
        return printed == text;
      }) &&
      measure("bytecode-write", [&] {
        raw_string_ostream os(bytes);
        bool written = succeeded(writeBytecodeToFile(module.get().getOperation(), os));
        os.flush();
        return written;
      }) &&
      measure("bytecode-read", [&] {
        readBack = readBytecodeModule(bytes, &context, "bench.bc");
        return bool(readBack);
      }) &&
      measure("canonicalize", [&] {
        return succeeded(applyPatternsGreedily(module->getOperation(), patterns));
      });
  return ok ? 0 : 1;
}
