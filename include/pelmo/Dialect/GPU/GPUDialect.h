//===- GPUDialect.h - The "gpu" dialect -------------------------*- C++ -*-===//
//
// Only the address spaces, for use as memref memory spaces:
// `memref<4xf32, #gpu.address_space<workgroup>>`.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_DIALECT_GPU_GPUDIALECT_H
#define PELMO_DIALECT_GPU_GPUDIALECT_H

#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/EnumAttr.h"

#include <cstdint>
#include <optional>

namespace pelmo {
class AsmParser;
class AsmPrinter;

namespace gpu {

class GPUDialect : public Dialect {
public:
  explicit GPUDialect(PelmoContext *context);
  ~GPUDialect() override;
  static constexpr StringRef getDialectNamespace() { return "gpu"; }

  Attribute parseAttribute(DialectAsmParser &parser, Type type) const override;
  void printAttribute(Attribute attr, DialectAsmPrinter &printer) const override;
};

enum class AddressSpace : uint32_t {
  Global = 1,
  Workgroup = 2,
  Private = 3,
};

/// "global", "workgroup", "private"; empty for other values.
StringRef stringifyAddressSpace(AddressSpace value);
std::optional<AddressSpace> symbolizeAddressSpace(StringRef keyword);

/// `#gpu.address_space<global>`.
class AddressSpaceAttr
    : public EnumAttr<AddressSpaceAttr, AddressSpace> {
public:
  using Base::Base;
  static constexpr const char *name = "gpu.address_space";
  static constexpr StringRef getQualifiedClassName() { return "pelmo::gpu::AddressSpaceAttr"; }
  /// Whether the value has a keyword.
  static bool isValidValue(AddressSpace value) { return !stringifyAddressSpace(value).empty(); }

  /// `<global>`: the text after the mnemonic.
  static Attribute parse(AsmParser &parser, Type type);
  void print(AsmPrinter &printer) const;
};

} // namespace gpu
} // namespace pelmo

PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::gpu::GPUDialect)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::gpu::AddressSpaceAttr)

#endif // PELMO_DIALECT_GPU_GPUDIALECT_H
