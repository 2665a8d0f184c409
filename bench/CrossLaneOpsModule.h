//===- CrossLaneOpsModule.h - A module of mixed amdgpu cross-lane ops -----===//
//
// One function of N cross-lane ops: DPP of several kinds (with and without
// arguments and properties), permlane swaps and vars, and swizzles, over a
// scalar and a vector chain. Every op moves the previous value of its
// chain and the function returns both chain ends, so nothing is dead and
// the canonicaliser only visits.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_BENCH_CROSSLANEOPSMODULE_H
#define PELMO_BENCH_CROSSLANEOPSMODULE_H

#include <cstdint>
#include <string>

namespace pelmo::bench {

/// One function of `numOps` cross-lane ops in the printer's own form, so
/// that printing gives the text back. The ops run in a cycle of 10.
inline std::string makeCrossLaneModuleText(int64_t numOps) {
  std::string text;
  text.reserve(size_t(numOps) * 80 + 512);
  text += "module {\n  func.func @bench(%arg0: f32, %arg1: vector<4xf16>, %arg2: i32) -> (f32, "
          "vector<4xf16>) {\n";
  std::string scalar = "%arg0", vector = "%arg1";
  for (int64_t n = 0; n < numOps; ++n) {
    std::string result = "%" + std::to_string(n);
    bool onVector = false;
    std::string op;
    const std::string &s = scalar, &v = vector;
    switch (n % 10) {
    case 0:
      op = "amdgpu.dpp " + s + " " + s + " quad_perm([1 : i32, 0 : i32, 3 : i32, 2 : i32]) : f32";
      break;
    case 1:
      op = "amdgpu.dpp " + s + " " + s + " row_shr(1 : i32) {bound_ctrl = true} : f32";
      break;
    case 2:
      op = "amdgpu.dpp " + v + " " + v + " wave_rol : vector<4xf16>";
      onVector = true;
      break;
    case 3:
      op = "amdgpu.dpp " + s + " " + s +
           " row_bcast_15 {bank_mask = 3 : i32, row_mask = 10 : i32} : f32";
      break;
    case 4:
      op = "amdgpu.permlane_swap " + s + " 16 : f32";
      break;
    case 5:
      op = "amdgpu.permlane_swap " + v + " 32 {bound_ctrl = true, fetch_inactive = true} : "
           "vector<4xf16>";
      onVector = true;
      break;
    case 6:
      op = "amdgpu.permlane_var " + s + ", %arg2 : f32";
      break;
    case 7:
      op = "amdgpu.permlane_var " + v + ", %arg2 {cross = true} : vector<4xf16>";
      onVector = true;
      break;
    case 8:
      op = "amdgpu.swizzle_bitmode " + s + " 31 0 1 : f32";
      break;
    default:
      op = "amdgpu.swizzle_bitmode " + v + " -1 16 7 : vector<4xf16>";
      onVector = true;
      break;
    }
    text += "    " + result + " = " + op + "\n";
    (onVector ? vector : scalar) = result;
  }
  text += "    func.return " + scalar + ", " + vector + " : f32, vector<4xf16>\n  }\n}\n";
  return text;
}

} // namespace pelmo::bench

#endif // PELMO_BENCH_CROSSLANEOPSMODULE_H
