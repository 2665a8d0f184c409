//===- AMDGPUOpClasses.h - Declarations of every amdgpu op class -*- C++ -*-===//
//
// The full set of op classes, declared, for code that names them without
// needing their definitions.
//
//===----------------------------------------------------------------------===//

#ifndef AMDGPU_AMDGPUOPCLASSES_H
#define AMDGPU_AMDGPUOPCLASSES_H

namespace pelmo {
namespace amdgpu {

class DPPOp;
class DotOp;
class DsAsyncBarrierArriveOp;
class DsBarrierArriveOp;
class DsBarrierInitOp;
class DsBarrierPollStateOp;
class DsBarrierStateInitCountOp;
class DsBarrierStatePendingCountOp;
class DsBarrierStatePhaseOp;
class DsBarrierStatePhaseParity;
class ExtPackedFp8Op;
class FatRawBufferCastOp;
class GatherToLDSOp;
class GlobalLoadAsyncToLDSOp;
class GlobalPrefetchOp;
class GlobalTransposeLoadOp;
class LDSBarrierOp;
class MFMAOp;
class MakeDmaBaseOp;
class MakeDmaDescriptorOp;
class MakeGatherDmaBaseOp;
class MakeGatherDmaDescriptorOp;
class MemoryCounterWaitOp;
class PackedScaledTruncOp;
class PackedStochRoundFp8Op;
class PackedTrunc2xFp8Op;
class PermlaneSwapOp;
class PermlaneVarOp;
class RawBufferAtomicCmpswapOp;
class RawBufferAtomicFaddOp;
class RawBufferAtomicFmaxOp;
class RawBufferAtomicSmaxOp;
class RawBufferAtomicUminOp;
class RawBufferLoadOp;
class RawBufferStoreOp;
class ScaledExtPackedMatrixOp;
class ScaledExtPackedOp;
class ScaledMFMAOp;
class ScaledWMMAOp;
class SchedBarrierOp;
class SparseMFMAOp;
class SparseWMMAOp;
class SwizzleBitModeOp;
class TensorLoadToLDSOp;
class TensorStoreFromLDSOp;
class TransposeLoadOp;
class WMMAOp;

} // namespace amdgpu
} // namespace pelmo

#endif // AMDGPU_AMDGPUOPCLASSES_H
