//===- AMDGPUAttrs.h - Enum attributes of the amdgpu dialect ----*- C++ -*-===//
//
// One attribute class per enumeration, uniqued by value:
//   #amdgpu.address_space<fat_raw_buffer>    (own form: <fat_raw_buffer>)
//   #amdgpu.dpp_perm row_shl                  (own form: row_shl)
//   #amdgpu.load_temporal_hint NT             (own form: NT)
//   #amdgpu.cache_scope SYS                   (own form: SYS)
// Op syntax embeds the own forms, through the classes' parse and print.
//
//===----------------------------------------------------------------------===//

#ifndef AMDGPU_AMDGPUATTRS_H
#define AMDGPU_AMDGPUATTRS_H

#include "amdgpu/AMDGPUEnums.h"
#include "pelmo/IR/EnumAttr.h"

namespace pelmo {
class AsmParser;
class AsmPrinter;

namespace amdgpu {
/// Memory space of a buffer-backed memref.
class AddressSpaceAttr
    : public EnumAttr<AddressSpaceAttr, AddressSpace> {
public:
  using Base::Base;
  static constexpr const char *name = "amdgpu.address_space";
  static constexpr StringRef getQualifiedClassName() {
    return "pelmo::amdgpu::AddressSpaceAttr";
  }
  /// Whether the value has a keyword.
  static bool isValidValue(AddressSpace value) {
    return symbolizeAddressSpace(uint32_t(value)).has_value();
  }

  /// Reads `<keyword>`; the type is ignored. Null after an error.
  static Attribute parse(AsmParser &parser, Type type);
  /// Writes `<keyword>`.
  void print(AsmPrinter &printer) const;
};

/// Permutation kind of amdgpu.dpp.
class DPPPermAttr
    : public EnumAttr<DPPPermAttr, DPPPerm> {
public:
  using Base::Base;
  static constexpr const char *name = "amdgpu.dpp_perm";
  static constexpr StringRef getQualifiedClassName() {
    return "pelmo::amdgpu::DPPPermAttr";
  }
  /// Whether the value has a keyword.
  static bool isValidValue(DPPPerm value) {
    return symbolizeDPPPerm(uint32_t(value)).has_value();
  }

  /// Reads a keyword or a string literal; the type is ignored.
  static Attribute parse(AsmParser &parser, Type type);
  /// Writes the bare keyword.
  void print(AsmPrinter &printer) const;
};

/// Temporal hint of a prefetching load.
class LoadTemporalHintAttr
    : public EnumAttr<LoadTemporalHintAttr, LoadTemporalHint> {
public:
  using Base::Base;
  static constexpr const char *name = "amdgpu.load_temporal_hint";
  static constexpr StringRef getQualifiedClassName() {
    return "pelmo::amdgpu::LoadTemporalHintAttr";
  }
  /// Whether the value has a keyword.
  static bool isValidValue(LoadTemporalHint value) {
    return symbolizeLoadTemporalHint(uint32_t(value)).has_value();
  }

  static Attribute parse(AsmParser &parser, Type type);
  void print(AsmPrinter &printer) const;
};

/// Cache scope; its mnemonic is "cache_scope".
class ScopeAttr
    : public EnumAttr<ScopeAttr, Scope> {
public:
  using Base::Base;
  static constexpr const char *name = "amdgpu.cache_scope";
  static constexpr StringRef getQualifiedClassName() {
    return "pelmo::amdgpu::ScopeAttr";
  }
  /// Whether the value has a keyword.
  static bool isValidValue(Scope value) {
    return symbolizeScope(uint32_t(value)).has_value();
  }

  static Attribute parse(AsmParser &parser, Type type);
  void print(AsmPrinter &printer) const;
};

} // namespace amdgpu
} // namespace pelmo

PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::amdgpu::AddressSpaceAttr)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::amdgpu::DPPPermAttr)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::amdgpu::LoadTemporalHintAttr)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::amdgpu::ScopeAttr)

#endif // AMDGPU_AMDGPUATTRS_H
