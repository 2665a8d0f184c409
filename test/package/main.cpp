//===- main.cpp - A user of the installed Pelmo package -------------------===//
//
// Loads the amdgpu dialect, parses, verifies and prints a module, and builds
// one op through the C++ builders. Exits 0 only if all of it works.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"
#include "pelmo/Dialect/AllDialects.h"
#include "pelmo/Dialect/Func/FuncOps.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Parser/Parser.h"

#include "kesto/raw_ostream.h"

using namespace pelmo;

static const char *const kModule = R"(
func.func @load(%buffer: memref<64xf32>, %i: i32) -> f32 {
  %0 = amdgpu.raw_buffer_load %buffer[%i] : memref<64xf32>, i32 -> f32
  func.return %0 : f32
}
)";

int main() {
  PelmoContext context;
  // The amdgpu dialect loads rocdl, arith and gpu itself; the host loads the
  // other dialects its IR uses, here func and memref.
  loadAllDialects(context);
  context.getOrLoadDialect<amdgpu::AMDGPUDialect>();

  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(kModule, &context);
  if (!module || failed(verify(module.get().getOperation())))
    return 1;

  // Builds `amdgpu.fat_raw_buffer_cast %buffer` before the return.
  auto function = cast<func::FuncOp>(&module.get().getBody()->front());
  OpBuilder builder(function.front().getTerminator());
  auto cast = amdgpu::FatRawBufferCastOp::create(builder, builder.getUnknownLoc(),
                                                 function.getArgument(0));
  if (!cast || failed(verify(module.get().getOperation())))
    return 1;

  module.get().getOperation()->print(kesto::outs());
  kesto::outs() << "\n";
  kesto::outs().flush();
  return 0;
}
