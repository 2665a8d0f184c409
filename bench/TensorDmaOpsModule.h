//===- TensorDmaOpsModule.h - A module of mixed amdgpu tensor DMA ops -----===//
//
// One function of N tensor data mover ops: bases and gather bases,
// descriptors and gather descriptors with and without their clauses, and
// the tensor loads and stores that use them. One op in 32 is a descriptor
// whose global size is a constant operand, so that the canonicaliser has a
// few lists to fold.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_BENCH_TENSORDMAOPSMODULE_H
#define PELMO_BENCH_TENSORDMAOPSMODULE_H

#include "ModuleTextWriter.h"

#include <cstdint>
#include <string>

namespace pelmo::bench {

/// One function of `numOps` tensor DMA ops in the printer's own form, so
/// that printing gives the text back. The ops run in a cycle of 16; every
/// other cycle's descriptor at place 12 has a constant to fold. An op that
/// uses a result uses the one just before it, so any prefix is valid, and
/// every base and descriptor is used, so the canonicaliser removes none.
inline std::string makeTensorDmaModuleText(int64_t numOps) {
  std::string text;
  text.reserve(size_t(numOps) * 150 + 1024);
  text += "module {\n  func.func @bench(%arg0: memref<128x64xf16, 1>, %arg1: memref<4096xf16, 3>, "
          "%arg2: memref<64x64xi32, 1>, %arg3: memref<1024xi32, 3>, "
          "%arg4: memref<4x!amdgpu.ds_barrier_state, 3>, %arg5: index, %arg6: index, "
          "%arg7: index, %arg8: index, %arg9: vector<16xi16>, %arg10: vector<16xi1>, %arg11: i1, "
          "%arg12: i32, %arg13: !amdgpu.tdm_base<f32>, %arg14: !amdgpu.tdm_gather_base<f16, i32>, "
          "%arg15: vector<8xi32>) {\n"
          "    %0 = arith.constant 64 : index\n";
  static const char *const toDescriptor = " -> !amdgpu.tdm_descriptor";
  OpLineWriter lines(text);
  for (int64_t n = 0; n < numOps; ++n) {
    switch (n % 16) {
    case 0:
    case 7:
      lines.define(
          "amdgpu.make_dma_base %arg0[%arg5, %arg6], %arg1[%arg7] : memref<128x64xf16, 1>, "
          "memref<4096xf16, 3> -> !amdgpu.tdm_base<f16>");
      break;
    case 1:
      lines.define("amdgpu.make_dma_descriptor " + lines.previous() +
                   " globalSize [%arg8, 64] globalStride [64, 1] sharedSize [16, 64] : "
                   "!amdgpu.tdm_base<f16>" +
                   toDescriptor);
      break;
    case 2:
    case 6:
    case 11:
    case 15:
      lines.effect("amdgpu.tensor_load_to_lds " + lines.previous() + " : !amdgpu.tdm_descriptor");
      break;
    case 3:
    case 9:
    case 13:
      lines.effect("amdgpu.tensor_store_from_lds " + lines.previous() +
                   " : !amdgpu.tdm_descriptor");
      break;
    case 4:
      lines.define(
          "amdgpu.make_gather_dma_base %arg2[%arg5, %arg6], %arg3[%arg7] : "
          "memref<64x64xi32, 1>, memref<1024xi32, 3> -> !amdgpu.tdm_gather_base<i32, i16>");
      break;
    case 5:
      lines.define("amdgpu.make_gather_dma_descriptor " + lines.previous() +
                   "[%arg9] globalSize [128, 64] globalStride [64, 1] sharedSize [16, 64] "
                   "workgroupMask %arg10 earlyTimeout %arg11 iterate %arg8, %arg12, %arg8 : "
                   "!amdgpu.tdm_gather_base<i32, i16>, vector<16xi16>" +
                   toDescriptor);
      break;
    case 8:
      lines.define("amdgpu.make_dma_descriptor " + lines.previous() +
                   " globalSize [128, 64] globalStride [64, 1] sharedSize [16, 64] "
                   "padShared(%arg12 every %arg12) atomicBarrier(%arg4[%arg7] : "
                   "memref<4x!amdgpu.ds_barrier_state, 3>) : !amdgpu.tdm_base<f16>" +
                   toDescriptor);
      break;
    case 10:
      lines.define("amdgpu.make_dma_descriptor %arg13 globalSize [%arg8, %arg8, 8] "
                   "globalStride [%arg8, 8, 1] sharedSize [1, 8, 8] workgroupMask %arg10 : "
                   "!amdgpu.tdm_base<f32>" +
                   std::string(toDescriptor));
      break;
    case 12:
      lines.define(std::string("amdgpu.make_dma_descriptor %arg13 globalSize [") +
                   (n % 32 == 12 ? "%0" : "%arg8") +
                   ", 64] globalStride [64, 1] sharedSize [16, 64] : !amdgpu.tdm_base<f32>" +
                   toDescriptor);
      break;
    default:
      lines.define("amdgpu.make_gather_dma_descriptor %arg14[%arg15] globalSize [%arg8] "
                   "globalStride [1] sharedSize [16] : !amdgpu.tdm_gather_base<f16, i32>, "
                   "vector<8xi32>" +
                   std::string(toDescriptor));
      break;
    }
  }
  text += "    func.return\n  }\n}\n";
  return text;
}

} // namespace pelmo::bench

#endif // PELMO_BENCH_TENSORDMAOPSMODULE_H
