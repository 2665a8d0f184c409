//===- TransferOpsModule.h - A module of mixed amdgpu LDS transfer ops ----===//
//
// One function of N gathers and asynchronous loads into LDS, transpose
// loads and global prefetches (with and without indices, masks, flags and
// discardable attributes), a quarter of them with something for the
// canonicaliser to do: a foldable memref.cast on either side of a gather, a
// constant true or false mask.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_BENCH_TRANSFEROPSMODULE_H
#define PELMO_BENCH_TRANSFEROPSMODULE_H

#include <cstdint>
#include <string>

namespace pelmo::bench {

/// One function of `numOps` transfer ops in the printer's own form, so that
/// printing gives the text back. The ops run in a cycle of 16, the last
/// four rewritten by the canonicaliser. The transpose loads' results are
/// unused, so the canonicaliser also removes them as dead reads.
inline std::string makeTransferModuleText(int64_t numOps) {
  std::string text;
  text.reserve(size_t(numOps) * 120 + 1024);
  text += "module {\n  func.func @bench(%arg0: memref<64x64xf32, 1>, %arg1: memref<256xf32, 3>, "
          "%arg2: memref<1024xf16>, %arg3: memref<32x64xf16, 3>, %arg4: memref<f32>, "
          "%arg5: memref<f32, 3>, %arg6: index, %arg7: index, %arg8: i1, %arg9: i64, "
          "%arg10: memref<4096xf16, 1>, %arg11: memref<128x32xf16, 3>) {\n"
          "    %0 = arith.constant true : i1\n"
          "    %1 = arith.constant false : i1\n"
          "    %2 = memref.cast %arg0 : memref<64x64xf32, 1> to memref<?x64xf32, 1>\n"
          "    %3 = memref.cast %arg1 : memref<256xf32, 3> to memref<?xf32, 3>\n";
  int64_t next = 4;
  for (int64_t n = 0; n < numOps; ++n) {
    auto effect = [&](const char *rest) {
      text += "    ";
      text += rest;
      text += "\n";
    };
    auto define = [&](const char *rest) {
      text += "    %" + std::to_string(next++) + " = " + rest + "\n";
    };
    switch (n % 16) {
    case 0:
      effect("amdgpu.gather_to_lds %arg0[%arg6, %arg7], %arg1[%arg6] : f32, "
             "memref<64x64xf32, 1>, memref<256xf32, 3>");
      break;
    case 1:
      effect("amdgpu.gather_to_lds async %arg2[%arg6], %arg3[%arg6, %arg7] : vector<2xf16>, "
             "memref<1024xf16>, memref<32x64xf16, 3>");
      break;
    case 2:
      effect("amdgpu.gather_to_lds %arg4[], %arg5[] {note = 1} : i8, memref<f32>, "
             "memref<f32, 3>");
      break;
    case 3:
      effect("amdgpu.global_load_async_to_lds %arg0[%arg6, %arg7], %arg1[%arg6] : i32, "
             "memref<64x64xf32, 1>, memref<256xf32, 3>");
      break;
    case 4:
      effect("amdgpu.global_load_async_to_lds %arg0[%arg6, %arg7], %arg1[%arg6], %arg8 : "
             "vector<2xf32>, memref<64x64xf32, 1>, memref<256xf32, 3>");
      break;
    case 5:
      effect("amdgpu.global_prefetch %arg0[%arg9, %arg9] RT SE : memref<64x64xf32, 1>");
      break;
    case 6:
      effect("amdgpu.global_prefetch %arg10[%arg9] NT_RT DEV speculative : "
             "memref<4096xf16, 1>");
      break;
    case 7:
      define("amdgpu.transpose_load %arg11[%arg6, %arg7] : memref<128x32xf16, 3> -> "
             "vector<4xf16>");
      break;
    case 8:
      define("amdgpu.global_transpose_load %arg10[%arg6] : memref<4096xf16, 1> -> "
             "vector<8xf16>");
      break;
    case 9:
      effect("amdgpu.gather_to_lds %arg0[%arg6, %arg7], %arg1[%arg7] : vector<4xi32>, "
             "memref<64x64xf32, 1>, memref<256xf32, 3>");
      break;
    case 10:
      effect("amdgpu.global_load_async_to_lds %arg0[%arg6, %arg7], %arg1[%arg7] {note} : "
             "vector<4xi32>, memref<64x64xf32, 1>, memref<256xf32, 3>");
      break;
    case 11:
      effect("amdgpu.global_prefetch %arg10[%arg9] HT SYS : memref<4096xf16, 1>");
      break;
    // What the canonicaliser rewrites: casts that only forgot sizes, and
    // constant masks (the false one erases its load).
    case 12:
      effect("amdgpu.gather_to_lds %2[%arg6, %arg7], %arg1[%arg6] : f32, "
             "memref<?x64xf32, 1>, memref<256xf32, 3>");
      break;
    case 13:
      effect("amdgpu.global_load_async_to_lds %arg0[%arg6, %arg7], %arg1[%arg6], %0 : i32, "
             "memref<64x64xf32, 1>, memref<256xf32, 3>");
      break;
    case 14:
      effect("amdgpu.global_load_async_to_lds %arg0[%arg6, %arg7], %arg1[%arg6], %1 : i32, "
             "memref<64x64xf32, 1>, memref<256xf32, 3>");
      break;
    default:
      effect("amdgpu.gather_to_lds %arg0[%arg6, %arg7], %3[%arg6] : f32, "
             "memref<64x64xf32, 1>, memref<?xf32, 3>");
      break;
    }
  }
  text += "    func.return\n  }\n}\n";
  return text;
}

} // namespace pelmo::bench

#endif // PELMO_BENCH_TRANSFEROPSMODULE_H
