//===- BarrierOps.h - amdgpu barrier and wait operations --------*- C++ -*-===//
//
// The in-LDS barrier ops (init, poll, arrive, asynchronous arrive) over a
// memref of barrier states in the LDS, the accessors of a barrier state, the
// LDS barrier, the scheduling barrier and the memory-counter wait.
//
//===----------------------------------------------------------------------===//

#ifndef AMDGPU_BARRIEROPS_H
#define AMDGPU_BARRIEROPS_H

#include "amdgpu/AMDGPUTypes.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"

namespace pelmo {
class OpAsmParser;
class RewritePatternSet;
} // namespace pelmo

#include "amdgpu/ops/BarrierOps.h.inc"

#endif // AMDGPU_BARRIEROPS_H
