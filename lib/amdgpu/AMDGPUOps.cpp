//===- AMDGPUOps.cpp - Helpers shared by the amdgpu op families -----------===//

#include "amdgpu/AMDGPUOps.h"

#include "pelmo/Dialect/GPU/GPUDialect.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Operation.h"

namespace pelmo {
namespace amdgpu {

LogicalResult emitIndexCountError(Operation *op, StringRef role, int64_t rank, int64_t count) {
  return op->emitOpError("expected ") << rank << " " << role << " indices, got " << count;
}

bool isWorkgroupMemorySpace(Attribute memorySpace) {
  if (!memorySpace)
    return false;
  if (auto gpuSpace = dyn_cast<gpu::AddressSpaceAttr>(memorySpace))
    return gpuSpace.getValue() == gpu::AddressSpace::Workgroup;
  if (auto intSpace = dyn_cast<IntegerAttr>(memorySpace))
    return intSpace.getInt() == 3;
  return false;
}

} // namespace amdgpu
} // namespace pelmo
