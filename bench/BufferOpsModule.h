//===- BufferOpsModule.h - A module of mixed amdgpu buffer ops ------------===//
//
// One function of N raw buffer loads, stores and atomics (with and without
// indices, sgprOffset and properties) and fat_raw_buffer_casts, a quarter
// of them statically out of bounds so that the canonicaliser has work.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_BENCH_BUFFEROPSMODULE_H
#define PELMO_BENCH_BUFFEROPSMODULE_H

#include "ModuleTextWriter.h"

#include <cstdint>
#include <string>

namespace pelmo::bench {

/// One function of `numOps` buffer ops in the printer's own form, so that
/// printing gives the text back. The ops run in a cycle of 16, the last four
/// statically out of bounds; without `outOfBounds` the cycle stops at 12,
/// so that the canonicaliser only visits. An op that uses a result uses the
/// one just before it, so any prefix is valid.
inline std::string makeBufferModuleText(int64_t numOps, bool outOfBounds = true) {
  const int64_t cycle = outOfBounds ? 16 : 12;
  std::string text;
  text.reserve(size_t(numOps) * 110 + 512);
  text += "module {\n  func.func @bench(%arg0: memref<128x64xf32>, %arg1: memref<64xf32>, "
          "%arg2: memref<64xi32>, %arg3: memref<f32>, %arg4: memref<4x8xf32>, %arg5: i32, "
          "%arg6: i32, %arg7: i32, %arg8: i32, %arg9: memref<8xbf16>, %arg10: vector<2xbf16>, "
          "%arg11: i64) {\n"
          "    %0 = arith.constant 100 : i32\n";
  static const char *const fatType = "memref<4x8xf32, #amdgpu.address_space<fat_raw_buffer>>";
  OpLineWriter lines(text);
  for (int64_t n = 0; n < numOps; ++n) {
    switch (n % cycle) {
    case 0:
      lines.define(
          "amdgpu.raw_buffer_load %arg0[%arg5, %arg6] sgprOffset %arg7 : memref<128x64xf32>, "
          "i32, i32 -> vector<4xf32>");
      break;
    case 1:
      lines.effect("amdgpu.raw_buffer_store " + lines.previous() +
                   " -> %arg0[%arg5, %arg6] : vector<4xf32> -> memref<128x64xf32>, i32, i32");
      break;
    case 2:
      lines.define(
          "amdgpu.raw_buffer_load {boundsCheck = false, indexOffset = 4 : i32} %arg1[%arg5] : "
          "memref<64xf32>, i32 -> f32");
      break;
    case 3:
      lines.define("amdgpu.raw_buffer_atomic_fadd " + lines.previous() +
                   " -> %arg1[%arg5] sgprOffset %arg7 : f32 -> memref<64xf32>, i32");
      break;
    case 4:
      lines.effect("amdgpu.raw_buffer_store {boundsCheck = false} " + lines.previous() +
                   " -> %arg1[%arg5] : f32 -> memref<64xf32>, i32");
      break;
    case 5:
      lines.define("amdgpu.raw_buffer_atomic_cmpswap {indexOffset = 7 : i32} %arg8, %arg8 -> "
                   "%arg2[%arg5] : i32 -> memref<64xi32>, i32");
      break;
    case 6:
      lines.define("amdgpu.raw_buffer_atomic_smax " + lines.previous() +
                   " -> %arg2[%arg5] : i32 -> memref<64xi32>, i32");
      break;
    case 7:
      lines.define("amdgpu.raw_buffer_atomic_umin {boundsCheck = false} " + lines.previous() +
                   " -> %arg2[%arg5] sgprOffset %arg7 : i32 -> memref<64xi32>, i32");
      break;
    case 8:
      lines.define("amdgpu.raw_buffer_load %arg3[] : memref<f32> -> f32");
      break;
    case 9:
      lines.effect("amdgpu.raw_buffer_store " + lines.previous() +
                   " -> %arg3[] : f32 -> memref<f32>");
      break;
    case 10:
      lines.define(
          std::string("amdgpu.fat_raw_buffer_cast %arg4 validBytes(%arg11) boundsCheck(false) : "
                      "memref<4x8xf32> to ") +
          fatType);
      break;
    case 11:
      lines.define(std::string("amdgpu.fat_raw_buffer_cast %arg4 : memref<4x8xf32> to ") + fatType);
      break;
    // Out of bounds on their face: index 100 of 8 or 64 elements.
    case 12:
      lines.define("amdgpu.raw_buffer_atomic_fadd %arg10 -> %arg9[%0] : vector<2xbf16> -> "
                   "memref<8xbf16>, i32");
      break;
    case 13:
      lines.effect(
          "amdgpu.raw_buffer_store %arg10 -> %arg9[%0] : vector<2xbf16> -> memref<8xbf16>, i32");
      break;
    case 14:
      lines.define("amdgpu.raw_buffer_load %arg1[%0] : memref<64xf32>, i32 -> f32");
      break;
    default:
      // Keeps the zero that replaces the load above in use.
      lines.effect("amdgpu.raw_buffer_store " + lines.previous() +
                   " -> %arg1[%arg5] : f32 -> memref<64xf32>, i32");
      break;
    }
  }
  text += "    func.return\n  }\n}\n";
  return text;
}

} // namespace pelmo::bench

#endif // PELMO_BENCH_BUFFEROPSMODULE_H
