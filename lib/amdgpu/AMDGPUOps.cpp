//===- AMDGPUOps.cpp - Helpers shared by the amdgpu op families -----------===//

#include "amdgpu/AMDGPUOps.h"

#include "pelmo/Dialect/GPU/GPUDialect.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/Operation.h"

#include <cstdint>

namespace pelmo {
namespace amdgpu {

// Gives the op classes their common index-count diagnostic, memory-space tests, checked
// attribute-dictionary parsing and operand-count narrowing. Custom parsers reach the dictionary
// code through parseCheckedAttrDict, which hands the op's own verifier to a local template and so
// reports bad attributes while the source position is still known. The memory-space tests accept
// either the gpu dialect's attribute or a plain integer, and treat a missing attribute as no
// match.
LogicalResult emitIndexCountError(Operation *op, StringRef role, int64_t rank, int64_t count) {
  return op->emitOpError("expected ") << rank << " " << role << " indices, got " << count;
}

/// Reads the optional dictionary; `verify` then checks its entries with an
/// emitter at the dictionary's start that writes the op prefix.
template <typename VerifyFn>
static ParseResult parseAttrDictAndVerify(OpAsmParser &parser, OperationState &state,
                                          VerifyFn verify) {
  // The position has to be taken before the dictionary is consumed; afterwards an error would
  // point behind the closing brace.
  SMLoc loc = parser.getCurrentLocation();
  if (failed(parser.parseOptionalAttrDict(state.attributes)))
    return failure();
  // Most ops are written without a dictionary: nothing to look up then.
  if (state.attributes.empty())
    return success();
  // The emitter is a callback, so a diagnostic is created just when the verifier asks for one.
  return verify([&]() -> InFlightDiagnostic {
    InFlightDiagnostic diag = parser.emitError(loc);
    diag << "'" << state.name.getStringRef() << "' op ";
    return diag;
  });
}

bool isWorkgroupMemorySpace(Attribute memorySpace) {
  if (!memorySpace)
    return false;
  if (auto gpuSpace = dyn_cast<gpu::AddressSpaceAttr>(memorySpace))
    return gpuSpace.getValue() == gpu::AddressSpace::Workgroup;
  // The integer spelling of workgroup memory is 3. The attribute's value alone is compared, not
  // its integer type, so 3 : i32 and 3 : i64 both match.
  if (auto intSpace = dyn_cast<IntegerAttr>(memorySpace))
    return intSpace.getValue() == 3;
  return false;
}

bool isGlobalAddressSpace(Attribute memorySpace) {
  if (!memorySpace)
    return false;
  if (auto gpuSpace = dyn_cast<gpu::AddressSpaceAttr>(memorySpace))
    return gpuSpace.getValue() == gpu::AddressSpace::Global;
  // Here the matching integer is 1; a missing memory space has already been answered with false,
  // so it does not count as global.
  if (auto intSpace = dyn_cast<IntegerAttr>(memorySpace))
    return intSpace.getValue() == 1;
  return false;
}

ParseResult parseCheckedAttrDict(OpAsmParser &parser, OperationState &state,
                                 InherentAttrVerifier verifyInherentAttrs) {
  return parseAttrDictAndVerify(parser, state, [&](function_ref<InFlightDiagnostic()> emitError) {
    return verifyInherentAttrs(state.name, state.attributes, emitError);
  });
}

ParseResult getSegmentSize(OpAsmParser &parser, size_t size, int32_t &segmentSize) {
  // The range check must come before the cast: 2147483648 operands do not fit in int32_t and would
  // turn into a wrong segment size.
  if (size > size_t(INT32_MAX))
    return parser.emitError(parser.getCurrentLocation(), "too many operands in one group");
  segmentSize = int32_t(size);
  return success();
}

} // namespace amdgpu
} // namespace pelmo
