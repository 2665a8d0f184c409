//===- AMDGPUDialect.cpp - The amdgpu dialect object ----------------------===//
//
// Construction loads the dialects the ops and rewrites depend on, then
// registers the op classes, types, attributes, the inliner interface and
// the op interfaces promised for implementation elsewhere.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"

#include "pelmo/Dialect/Arith/ArithOps.h"
#include "pelmo/Dialect/GPU/GPUDialect.h"
#include "pelmo/Dialect/MemRef/MemRefInterfaces.h"
#include "pelmo/Dialect/ROCDL/ROCDLDialect.h"
#include "pelmo/IR/DialectInlinerInterface.h"

#include <memory>

PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::amdgpu::AMDGPUDialect)

namespace pelmo {
namespace amdgpu {

namespace {
/// Every op of the dialect may be moved or cloned into any region; the
/// other questions keep the conservative answers.
class AMDGPUInlinerInterface : public DialectInlinerInterface {
public:
  using DialectInlinerInterface::DialectInlinerInterface;
  using DialectInlinerInterface::isLegalToInline;

  bool isLegalToInline(Operation *, Region *, bool, IRMapping &) const override {
    return true;
  }
};

/// Loads dependent dialect T unless it is under construction right now (its
/// own loading may be what brought this dialect in); it then finishes on
/// its own.
template <typename T> void loadDependentDialect(PelmoContext *context) {
  if (context->isDialectLoading(T::getDialectNamespace()))
    return;
  context->getOrLoadDialect(T::getDialectNamespace(), TypeID::get<T>(),
                            [context]() -> std::unique_ptr<Dialect> {
                              return std::make_unique<T>(context);
                            });
}
} // namespace

AMDGPUDialect::AMDGPUDialect(PelmoContext *context)
    : Dialect(getDialectNamespace(), context, TypeID::get<AMDGPUDialect>()) {
  loadDependentDialect<ROCDL::ROCDLDialect>(context);
  loadDependentDialect<arith::ArithDialect>(context);
  loadDependentDialect<gpu::GPUDialect>(context);
  initialize();
}

AMDGPUDialect::~AMDGPUDialect() = default;

void AMDGPUDialect::initialize() {
  registerOperations();
  registerTypes();
  registerAttributes();
  addInterfaces<AMDGPUInlinerInterface>();
  declarePromisedOpInterfaces();
}

/// Registration order is the byte order of the class names (upper case
/// before lower case), which fixes the order of the registered op names.
void AMDGPUDialect::registerOperations() {
  addOperations<
      DPPOp,
      DotOp,
      DsAsyncBarrierArriveOp,
      DsBarrierArriveOp,
      DsBarrierInitOp,
      DsBarrierPollStateOp,
      DsBarrierStateInitCountOp,
      DsBarrierStatePendingCountOp,
      DsBarrierStatePhaseOp,
      DsBarrierStatePhaseParity,
      ExtPackedFp8Op,
      FatRawBufferCastOp,
      GatherToLDSOp,
      GlobalLoadAsyncToLDSOp,
      GlobalPrefetchOp,
      GlobalTransposeLoadOp,
      LDSBarrierOp,
      MFMAOp,
      MakeDmaBaseOp,
      MakeDmaDescriptorOp,
      MakeGatherDmaBaseOp,
      MakeGatherDmaDescriptorOp,
      MemoryCounterWaitOp,
      PackedScaledTruncOp,
      PackedStochRoundFp8Op,
      PackedTrunc2xFp8Op,
      PermlaneSwapOp,
      PermlaneVarOp,
      RawBufferAtomicCmpswapOp,
      RawBufferAtomicFaddOp,
      RawBufferAtomicFmaxOp,
      RawBufferAtomicSmaxOp,
      RawBufferAtomicUminOp,
      RawBufferLoadOp,
      RawBufferStoreOp,
      ScaledExtPackedMatrixOp,
      ScaledExtPackedOp,
      ScaledMFMAOp,
      ScaledWMMAOp,
      SchedBarrierOp,
      SparseMFMAOp,
      SparseWMMAOp,
      SwizzleBitModeOp,
      TensorLoadToLDSOp,
      TensorStoreFromLDSOp,
      TransposeLoadOp,
      WMMAOp>();
}

/// The memref indexing interfaces of these ops are implemented by another
/// library; the promise turns a use before that library attached them into
/// a clear fatal error instead of a silent "not implemented".
void AMDGPUDialect::declarePromisedOpInterfaces() {
  declarePromisedInterfaces<memref::IndexedAccessOpInterface, TransposeLoadOp,
                            GlobalTransposeLoadOp, MakeDmaDescriptorOp,
                            MakeGatherDmaDescriptorOp, DsBarrierInitOp,
                            DsBarrierPollStateOp, DsAsyncBarrierArriveOp,
                            DsBarrierArriveOp>();
  declarePromisedInterfaces<memref::IndexedMemCopyOpInterface, GatherToLDSOp,
                            GlobalLoadAsyncToLDSOp, MakeDmaBaseOp,
                            MakeGatherDmaBaseOp>();
}

void registerAMDGPUDialect(PelmoContext &context) {
  context.registerDialect<AMDGPUDialect>();
}

} // namespace amdgpu
} // namespace pelmo
