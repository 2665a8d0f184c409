//===- ConversionOps.h - amdgpu small-float conversion operations -*- C++ -*-===//
//
// The packed small-float conversions of the amdgpu dialect: fp8 to f32
// extension (amdgpu.ext_packed_fp8), scaled fp8 and fp4 extension, plain and
// in whole matrix fragments (amdgpu.scaled_ext_packed,
// amdgpu.scaled_ext_packed_matrix), and the truncations into packed fp8 and
// fp4 words (amdgpu.packed_trunc_2xfp8, amdgpu.packed_stoch_round_fp8,
// amdgpu.packed_scaled_trunc). All of them are pure.
//
//===----------------------------------------------------------------------===//

#ifndef AMDGPU_CONVERSIONOPS_H
#define AMDGPU_CONVERSIONOPS_H

#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"

namespace pelmo {
class OpAsmParser;
} // namespace pelmo

#include "amdgpu/ops/ConversionOps.h.inc"

#endif // AMDGPU_CONVERSIONOPS_H
