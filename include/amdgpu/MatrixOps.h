//===- MatrixOps.h - amdgpu matrix operations -------------------*- C++ -*-===//
//
// The MFMA, WMMA and dot-product ops of the amdgpu dialect, and the MNK
// dimension-list syntax their parsers share.
//
//===----------------------------------------------------------------------===//

#ifndef AMDGPU_MATRIXOPS_H
#define AMDGPU_MATRIXOPS_H

#include "pelmo/Dialect/ROCDL/ROCDLDialect.h"
#include "pelmo/Rewrite/PatternMatch.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"

namespace pelmo {
class OpAsmParser;
class RewritePatternSet;
} // namespace pelmo

#include "amdgpu/ops/MatrixOps.h.inc"

namespace pelmo::amdgpu {

/// Reads `MxNxK` (static sizes, no trailing x) into three signless i32
/// attributes; leaves them untouched on failure. Sizes beyond 32 bits are
/// refused rather than truncated.
ParseResult parseMNKDimensionList(OpAsmParser &parser, IntegerAttr &m, IntegerAttr &n,
                                  IntegerAttr &k);

} // namespace pelmo::amdgpu

#endif // AMDGPU_MATRIXOPS_H
