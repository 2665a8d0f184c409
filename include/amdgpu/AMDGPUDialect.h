//===- AMDGPUDialect.h - The amdgpu dialect ---------------------*- C++ -*-===//
//
// The public header of the amdgpu dialect: the dialect class, its enums,
// attributes and types, the helpers its op families share, and the op
// classes of every family that is part of the build.
//
// Loading: `context.getOrLoadDialect<pelmo::amdgpu::AMDGPUDialect>()`, or
// `registerAMDGPUDialect(context)` and then by the name "amdgpu" (the parser
// does so on the first `amdgpu.` it meets). Loading also loads "rocdl",
// "arith" and "gpu".
//
//===----------------------------------------------------------------------===//

#ifndef AMDGPU_AMDGPUDIALECT_H
#define AMDGPU_AMDGPUDIALECT_H

#include "amdgpu/AMDGPUAttrs.h"
#include "amdgpu/AMDGPUEnums.h"
#include "amdgpu/AMDGPUOps.h"
#include "amdgpu/AMDGPUTypes.h"
#include "pelmo/IR/Dialect.h"

namespace pelmo {
namespace amdgpu {

class AMDGPUDialect : public Dialect {
public:
  explicit AMDGPUDialect(PelmoContext *context);
  ~AMDGPUDialect() override;
  static constexpr StringRef getDialectNamespace() { return "amdgpu"; }

  /// `#amdgpu.address_space<kw>`, `#amdgpu.dpp_perm kw`,
  /// `#amdgpu.load_temporal_hint kw`, `#amdgpu.cache_scope kw`.
  Attribute parseAttribute(DialectAsmParser &parser, Type type) const override;
  void printAttribute(Attribute attr, DialectAsmPrinter &printer) const override;

  /// `!amdgpu.tdm_base<t>`, `!amdgpu.tdm_gather_base<t, i>`,
  /// `!amdgpu.tdm_descriptor`, `!amdgpu.ds_barrier_state`.
  Type parseType(DialectAsmParser &parser) const override;
  void printType(Type type, DialectAsmPrinter &printer) const override;

private:
  void initialize();
  void registerOperations();
  void registerTypes();
  void registerAttributes();
  void declarePromisedOpInterfaces();
};

/// Makes the dialect loadable by its name without loading it.
void registerAMDGPUDialect(PelmoContext &context);

} // namespace amdgpu
} // namespace pelmo

PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::amdgpu::AMDGPUDialect)

// The op families, each with its public header include/amdgpu/<Family>.h,
// so that including the dialect makes every op class available.
#include "amdgpu/BarrierOps.h"
#include "amdgpu/BufferOps.h"
#include "amdgpu/ConversionOps.h"
#include "amdgpu/CrossLaneOps.h"
#include "amdgpu/MatrixOps.h"
#include "amdgpu/TensorDmaOps.h"
#include "amdgpu/TransferOps.h"

#endif // AMDGPU_AMDGPUDIALECT_H
