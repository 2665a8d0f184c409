//===- TextParserFuzzer.cpp - libFuzzer target for the text parser --------===//
//
// Any input must either parse or end in a diagnostic. What parses is pushed
// through the rest of the pipeline the driver offers (verification, both
// printed forms, canonicalisation, a bytecode round trip); each stage may
// refuse the IR, but only with a diagnostic. IR that verified must read back
// from both printed forms to the same printout, before and after the
// canonicaliser; any IR must read back from bytecode.
//
//===----------------------------------------------------------------------===//

#include "pelmo/Bytecode/BytecodeReader.h"
#include "pelmo/Bytecode/BytecodeWriter.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/IR/OwningOpRef.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Parser/Parser.h"
#include "pelmo/Rewrite/GreedyPatternRewriteDriver.h"

#include "pelmo/Dialect/AllDialects.h"
#if __has_include("amdgpu/AMDGPUDialect.h")
#include "amdgpu/AMDGPUDialect.h"
#define PELMO_FUZZ_HAS_AMDGPU 1
#endif
#if defined(PELMO_FUZZ_HAS_TEST_DIALECT)
#include "TestDialect.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pelmo;

namespace {
// Counts errors so that a failing stage without one is caught.
struct ErrorCounter {
  unsigned errors = 0;
  bool stageFailed(const char *stage, unsigned before) const {
    if (errors != before)
      return true;
    std::fprintf(stderr, "%s failed without a diagnostic\n", stage);
    std::abort();
  }
};
} // namespace

static std::string print(Operation *op, bool generic) {
  std::string text;
  raw_string_ostream os(text);
  OpPrintingFlags flags;
  flags.printGenericOpForm(generic).printDebugInfo();
  op->print(os, flags);
  os.flush();
  return text;
}

/// Stops unless the `generic` or custom printout of `op` parses and prints
/// the same again.
static void checkReadsBack(Operation *op, bool generic, PelmoContext &ctx,
                           const char *stage) {
  std::string text = print(op, generic);
  std::string errors;
  OwningOpRef<ModuleOp> again;
  {
    ScopedDiagnosticHandler collect(&ctx, [&](Diagnostic &diag) {
      errors += diag.str() + "\n";
      return success();
    });
    again = parseSourceString<ModuleOp>(text, &ctx, "fuzz-printed");
  }
  if (!again.get()) {
    std::fprintf(stderr, "the %s %s form does not parse:\n%s\n%s", stage,
                 generic ? "generic" : "custom", text.c_str(), errors.c_str());
    std::abort();
  }
  std::string reprinted = print(again.get().getOperation(), generic);
  if (reprinted != text) {
    std::fprintf(stderr, "the %s %s form reads back differently:\n%s\nas:\n%s\n",
                 stage, generic ? "generic" : "custom", text.c_str(),
                 reprinted.c_str());
    std::abort();
  }
}

/// Stops unless `op`, written as bytecode, reads back to its generic
/// printout `generic`; writing may refuse with a diagnostic.
static void checkBytecodeTrip(Operation *op, const std::string &generic, PelmoContext &ctx,
                              const ErrorCounter &counter) {
  std::string bytes;
  raw_string_ostream os(bytes);
  unsigned before = counter.errors;
  if (failed(writeBytecodeToFile(op, os)) && counter.stageFailed("writing bytecode", before))
    return;
  os.flush();
  OwningOpRef<ModuleOp> again = readBytecodeModule(bytes, &ctx, "fuzz-again");
  if (!again.get()) {
    std::fprintf(stderr, "reading back what was written failed:\n%s\n", generic.c_str());
    std::abort();
  }
  if (print(again.get().getOperation(), /*generic=*/true) != generic) {
    std::fprintf(stderr, "a bytecode round trip changed the IR:\n%s\n", generic.c_str());
    std::abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A fresh context per input keeps uniqued storage from piling up.
  PelmoContext ctx;
  loadAllDialects(ctx);
#ifdef PELMO_FUZZ_HAS_AMDGPU
  ctx.getOrLoadDialect<amdgpu::AMDGPUDialect>();
#endif
#ifdef PELMO_FUZZ_HAS_TEST_DIALECT
  test::loadTestDialect(ctx);
#endif
  ctx.allowUnregisteredDialects();
  ErrorCounter counter;
  ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic &diag) {
    if (diag.getSeverity() == DiagnosticSeverity::Error)
      ++counter.errors;
    return success();
  });

  StringRef input(reinterpret_cast<const char *>(data), size);
  unsigned before = counter.errors;
  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(input, &ctx, "fuzz");
  if (!module.get()) {
    counter.stageFailed("parsing", before);
    return 0;
  }
  Operation *op = module.get().getOperation();

  before = counter.errors;
  bool verified = succeeded(verify(op));
  if (!verified)
    counter.stageFailed("verification", before);
  // The printer falls back to the generic form for IR that did not verify.
  if (!verified) {
    (void)print(op, /*generic=*/false);
    checkBytecodeTrip(op, print(op, /*generic=*/true), ctx, counter);
    return 0;
  }
  checkReadsBack(op, /*generic=*/true, ctx, "parsed");
  checkReadsBack(op, /*generic=*/false, ctx, "parsed");

  before = counter.errors;
  if (failed(canonicalize(op)) && counter.stageFailed("canonicalization", before))
    return 0;
  // Patterns may break what verified; the driver verifies again after them.
  before = counter.errors;
  if (failed(verify(op)) && counter.stageFailed("verification after canonicalization", before))
    return 0;
  checkReadsBack(op, /*generic=*/true, ctx, "canonicalized");
  checkReadsBack(op, /*generic=*/false, ctx, "canonicalized");
  checkBytecodeTrip(op, print(op, /*generic=*/true), ctx, counter);
  return 0;
}
