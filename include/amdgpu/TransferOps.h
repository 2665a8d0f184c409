//===- TransferOps.h - amdgpu LDS transfer operations -----------*- C++ -*-===//
//
// The ops that move data between global memory and the LDS: the gather and
// the asynchronous load into LDS, the transpose loads from LDS and from
// global memory, and the global prefetch.
//
//===----------------------------------------------------------------------===//

#ifndef AMDGPU_TRANSFEROPS_H
#define AMDGPU_TRANSFEROPS_H

#include "amdgpu/AMDGPUAttrs.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"

namespace pelmo {
class OpAsmParser;
class RewritePatternSet;
} // namespace pelmo

#include "amdgpu/ops/TransferOps.h.inc"

#endif // AMDGPU_TRANSFEROPS_H
