//===- AMDGPUOps.h - Helpers shared by the amdgpu op families ---*- C++ -*-===//
//
// Checks that the verifiers of several op families state the same way, the
// attribute-dictionary step their custom parsers share, and the type test
// their printers make before writing operands without their types.
//
//===----------------------------------------------------------------------===//

#ifndef AMDGPU_AMDGPUOPS_H
#define AMDGPU_AMDGPUOPS_H

#include "pelmo/IR/Attributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/OperationSupport.h"
#include "pelmo/IR/Support.h"
#include "pelmo/IR/ValueRange.h"

#include <cstddef>
#include <cstdint>

namespace pelmo {
class Operation;

namespace amdgpu {

/// Reports the op error "expected <rank> <role> indices, got <count>".
LogicalResult emitIndexCountError(Operation *op, StringRef role, int64_t rank, int64_t count);

/// Fails with the op error "expected <rank> <role> indices, got <count>"
/// unless `count` is the rank of `memrefType`. `role` names the memref
/// ("buffer", "source", "global", "atomic barrier", ...). Runs for every
/// buffer op verified: the comparison is inline, the report a call.
inline LogicalResult verifyIndexCount(Operation *op, StringRef role, MemRefType memrefType,
                                      int64_t count) {
  int64_t rank = memrefType.getRank();
  return count == rank ? success() : emitIndexCountError(op, role, rank, count);
}

/// Whether a memory space is the LDS: the gpu workgroup address space or the
/// integer 3. False for no memory space.
bool isWorkgroupMemorySpace(Attribute memorySpace);

/// Whether a memory space is global memory: the gpu global address space or
/// the integer 1. False for no memory space (which the buffer ops, on their
/// own terms, count as global).
bool isGlobalAddressSpace(Attribute memorySpace);

/// An op class's static verifyInherentAttrs.
using InherentAttrVerifier = LogicalResult (*)(OperationName, NamedAttrList &,
                                               function_ref<InFlightDiagnostic()>);

/// Reads the optional attribute dictionary of a custom op form into
/// `state.attributes` and checks the properties written in it at once, so
/// that a bad one is reported at the dictionary's start (with the op prefix
/// a verifier would give) even when the rest of the text is wrong too.
ParseResult parseCheckedAttrDict(OpAsmParser &parser, OperationState &state,
                                 InherentAttrVerifier verifyInherentAttrs);

/// The size of a parsed operand group as a segment size; refused, at the
/// parser's current place, when it does not fit 32 bits.
ParseResult getSegmentSize(OpAsmParser &parser, size_t size, int32_t &segmentSize);

/// Whether every value of `values` has `fixedType`, the type a custom parser
/// gives operands written without one. Where a constraint admits more types
/// than the syntax fixes, a printer that finds another type falls back to the
/// generic form: its custom text would not read back.
inline bool hasFixedType(ValueRange values, Type fixedType) {
  for (Value value : values)
    if (value.getType() != fixedType)
      return false;
  return true;
}

} // namespace amdgpu
} // namespace pelmo

#endif // AMDGPU_AMDGPUOPS_H
