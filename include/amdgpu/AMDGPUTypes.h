//===- AMDGPUTypes.h - Types of the amdgpu dialect --------------*- C++ -*-===//
//
//   !amdgpu.tdm_base<f32>               base addresses of a tensor DMA transfer
//   !amdgpu.tdm_gather_base<f16, i32>   the same for a gather, with its index type
//   !amdgpu.tdm_descriptor              a tensor DMA descriptor
//   !amdgpu.ds_barrier_state            the state of an in-LDS barrier (may be
//                                       a memref element)
//
//===----------------------------------------------------------------------===//

#ifndef AMDGPU_AMDGPUTYPES_H
#define AMDGPU_AMDGPUTYPES_H

#include "pelmo/IR/BuiltinTypeInterfaces.h"
#include "pelmo/IR/TypeSupport.h"
#include "pelmo/IR/Types.h"

namespace pelmo {
class AsmParser;
class AsmPrinter;
class InFlightDiagnostic;

namespace amdgpu {
namespace detail {
struct TDMBaseTypeStorage;
struct TDMGatherBaseTypeStorage;
} // namespace detail

/// Pair of base addresses (global memory and LDS) of a tensor DMA transfer.
/// Any element type is accepted.
class TDMBaseType
    : public Type::TypeBase<TDMBaseType, Type, detail::TDMBaseTypeStorage> {
public:
  using Base::Base;
  static constexpr const char *name = "amdgpu.tdm_base";

  static TDMBaseType get(PelmoContext *context, Type elementType);
  static TDMBaseType get(Type elementType);

  Type getElementType() const;

  /// Reads `<type>` (the text after the mnemonic). Null after an error.
  static Type parse(AsmParser &parser);
  void print(AsmPrinter &printer) const;

  void walkImmediateSubElements(function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const;
  TDMBaseType replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                          ArrayRef<Type> replTypes) const;
};

/// Base addresses of a gather transfer: an element type 1, 2, 4 or 8 bytes
/// wide and an i16 or i32 index type. Only `getChecked` and the parser
/// enforce that; `get` takes anything.
class TDMGatherBaseType
    : public Type::TypeBase<TDMGatherBaseType, Type, detail::TDMGatherBaseTypeStorage> {
public:
  using Base::Base;
  static constexpr const char *name = "amdgpu.tdm_gather_base";

  static TDMGatherBaseType get(PelmoContext *context, Type elementType, Type indexType);
  static TDMGatherBaseType get(Type elementType, Type indexType);
  static TDMGatherBaseType getChecked(function_ref<InFlightDiagnostic()> emitError,
                                      PelmoContext *context, Type elementType,
                                      Type indexType);
  static TDMGatherBaseType getChecked(function_ref<InFlightDiagnostic()> emitError,
                                      Type elementType, Type indexType);

  static LogicalResult verify(function_ref<InFlightDiagnostic()> emitError,
                              Type elementType, Type indexType);
  static LogicalResult verifyInvariants(function_ref<InFlightDiagnostic()> emitError,
                                        Type elementType, Type indexType);

  Type getElementType() const;
  Type getIndexType() const;

  /// Reads `<type, type>` and verifies it. Null after an error.
  static Type parse(AsmParser &parser);
  void print(AsmPrinter &printer) const;

  void walkImmediateSubElements(function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const;
  TDMGatherBaseType replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                                ArrayRef<Type> replTypes) const;
};

/// Descriptor of a tensor DMA transfer; one per context.
class TDMDescriptorType : public Type::TypeBase<TDMDescriptorType, Type, TypeStorage> {
public:
  using Base::Base;
  static constexpr const char *name = "amdgpu.tdm_descriptor";
  static TDMDescriptorType get(PelmoContext *context);
};

/// State of an in-LDS barrier; one per context. Barriers live in memrefs of
/// it, hence the element-type marker.
class DsBarrierStateType
    : public Type::TypeBase<DsBarrierStateType, Type, TypeStorage,
                            MemRefElementTypeInterface::Trait> {
public:
  using Base::Base;
  static constexpr const char *name = "amdgpu.ds_barrier_state";
  static DsBarrierStateType get(PelmoContext *context);
};

} // namespace amdgpu
} // namespace pelmo

PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::amdgpu::TDMBaseType)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::amdgpu::TDMGatherBaseType)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::amdgpu::TDMDescriptorType)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::amdgpu::DsBarrierStateType)

#endif // AMDGPU_AMDGPUTYPES_H
