//===- BufferOps.h - amdgpu buffer operations -------------------*- C++ -*-===//
//
// amdgpu.fat_raw_buffer_cast, which re-types a memref as a view in the fat
// raw buffer address space, and the raw buffer load, store and atomic ops,
// which access a global memref through the buffer path.
//
//===----------------------------------------------------------------------===//

#ifndef AMDGPU_BUFFEROPS_H
#define AMDGPU_BUFFEROPS_H

#include "amdgpu/AMDGPUAttrs.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"

namespace pelmo {
class OpAsmParser;
class RewritePatternSet;
} // namespace pelmo

#include "amdgpu/ops/BufferOps.h.inc"

#endif // AMDGPU_BUFFEROPS_H
