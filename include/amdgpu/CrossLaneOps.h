//===- CrossLaneOps.h - amdgpu cross-lane operations ------------*- C++ -*-===//
//
// The ops that move data between the lanes of a wave: amdgpu.dpp with its
// twelve permutation kinds, amdgpu.permlane_swap, amdgpu.permlane_var and
// amdgpu.swizzle_bitmode. All four are pure and type their result like the
// value they move.
//
//===----------------------------------------------------------------------===//

#ifndef AMDGPU_CROSSLANEOPS_H
#define AMDGPU_CROSSLANEOPS_H

#include "amdgpu/AMDGPUAttrs.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"

namespace pelmo {
class OpAsmParser;
class RewritePatternSet;
} // namespace pelmo

#include "amdgpu/ops/CrossLaneOps.h.inc"

#endif // AMDGPU_CROSSLANEOPS_H
