//===- BytecodeReaderFuzzer.cpp - libFuzzer target for the reader ---------===//
//
// Any input must either read as IR or end in a diagnostic. What reads must
// also verify or not without crashing, print as text that parses back to
// the same printout, and survive a second trip through the writer and
// reader unchanged (IR that did not verify may instead be refused on the
// second read, with a diagnostic).
//
//===----------------------------------------------------------------------===//

#include "pelmo/Bytecode/BytecodeReader.h"
#include "pelmo/Bytecode/BytecodeWriter.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Parser/Parser.h"

#if __has_include("pelmo/Dialect/AllDialects.h")
#include "pelmo/Dialect/AllDialects.h"
#define PELMO_FUZZ_HAS_ALL_DIALECTS 1
#else
#include "pelmo/Dialect/Func/FuncOps.h"
#endif
// The dialect's ops bring property records with bytecode hooks.
#if __has_include("amdgpu/AMDGPUDialect.h")
#include "amdgpu/AMDGPUDialect.h"
#define PELMO_FUZZ_HAS_AMDGPU 1
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pelmo;

static std::string printGeneric(Operation *op) {
  std::string text;
  raw_string_ostream os(text);
  op->print(os, OpPrintingFlags().printGenericOpForm().printDebugInfo());
  os.flush();
  return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A fresh context per input keeps uniqued storage from piling up.
  PelmoContext ctx;
#ifdef PELMO_FUZZ_HAS_ALL_DIALECTS
  loadAllDialects(ctx);
#else
  ctx.getOrLoadDialect<func::FuncDialect>();
#endif
#ifdef PELMO_FUZZ_HAS_AMDGPU
  ctx.getOrLoadDialect<amdgpu::AMDGPUDialect>();
#endif
  ctx.allowUnregisteredDialects();
  bool sawDiagnostic = false;
  std::string lastMessage;
  ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic &diag) {
    sawDiagnostic = true;
    lastMessage = diag.str();
    return success();
  });

  StringRef input(reinterpret_cast<const char *>(data), size);
  OwningOpRef<ModuleOp> module = readBytecodeModule(input, &ctx, "fuzz");
  if (!module.get()) {
    if (!sawDiagnostic) {
      std::fprintf(stderr, "reading failed without a diagnostic\n");
      std::abort();
    }
    return 0;
  }

  (void)verify(module.get().getOperation());
  std::string first = printGeneric(module.get().getOperation());
  // Text holds whatever bytecode holds.
  OwningOpRef<ModuleOp> parsed = parseSourceString<ModuleOp>(first, &ctx, "fuzz-printed");
  if (!parsed.get()) {
    std::fprintf(stderr, "what was read prints as text that does not parse:\n%s\n%s\n",
                 first.c_str(), lastMessage.c_str());
    std::abort();
  }
  if (printGeneric(parsed.get().getOperation()) != first) {
    std::fprintf(stderr, "what was read reads back differently from text:\n%s\n",
                 first.c_str());
    std::abort();
  }

  std::string bytes;
  raw_string_ostream os(bytes);
  if (failed(writeBytecodeToFile(module.get().getOperation(), os))) {
    std::fprintf(stderr, "writing what was read failed\n");
    std::abort();
  }
  os.flush();
  // What the writer wrote reads back, whether it verified or not.
  OwningOpRef<ModuleOp> again = readBytecodeModule(bytes, &ctx, "fuzz-again");
  if (!again.get() || printGeneric(again.get().getOperation()) != first) {
    std::fprintf(stderr, "a second trip changed the IR:\n%s\n", first.c_str());
    std::abort();
  }
  return 0;
}
