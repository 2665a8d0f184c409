//===- TensorDmaOps.h - amdgpu tensor data mover operations -----*- C++ -*-===//
//
// The tensor data mover ops: amdgpu.make_dma_base and
// amdgpu.make_gather_dma_base pair a global and an LDS address,
// amdgpu.make_dma_descriptor and amdgpu.make_gather_dma_descriptor describe
// a transfer from such a pair, and amdgpu.tensor_load_to_lds and
// amdgpu.tensor_store_from_lds start one.
//
//===----------------------------------------------------------------------===//

#ifndef AMDGPU_TENSORDMAOPS_H
#define AMDGPU_TENSORDMAOPS_H

#include "amdgpu/AMDGPUTypes.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"

namespace pelmo {
class OpAsmParser;
class RewritePatternSet;
} // namespace pelmo

#include "amdgpu/ops/TensorDmaOps.h.inc"

#endif // AMDGPU_TENSORDMAOPS_H
