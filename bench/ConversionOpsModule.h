//===- ConversionOpsModule.h - A module of mixed amdgpu conversion ops ----===//
//
// One function of N small-float conversions in a cycle of eight: the fp8
// and scaled extensions and the three truncations, each written with and
// without its optional operands, chained so that every op but the matrix
// extension feeds the next (which the canonicaliser removes as dead).
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_BENCH_CONVERSIONOPSMODULE_H
#define PELMO_BENCH_CONVERSIONOPSMODULE_H

#include <cstdint>
#include <string>

namespace pelmo::bench {

/// One function of `numOps` conversion ops in the printer's own form, so
/// that printing gives the text back. `word` is the latest packed fp8
/// value and `pair` the latest f32 pair; any prefix is valid.
inline std::string makeConversionModuleText(int64_t numOps) {
  std::string text;
  text.reserve(size_t(numOps) * 120 + 512);
  text += "module {\n  func.func @bench(%arg0: vector<4xf8E4M3FN>, %arg1: f32, %arg2: f32, "
          "%arg3: f32, %arg4: i32, %arg5: vector<8xf4E2M1FN>, %arg6: vector<4xf8E8M0FNU>) {\n";
  static const char *const word = "vector<4xf8E4M3FN>";
  std::string latestWord = "%arg0", latestPair;
  // A truncation written over the latest word, which it takes as `existing`.
  auto overLatestWord = [&](const std::string &head, const char *bracket, const char *source) {
    return head + " into " + latestWord + bracket + " : " + source + " to " + word + " into " +
           word;
  };
  for (int64_t n = 0; n < numOps; ++n) {
    std::string result = "%" + std::to_string(n);
    std::string op;
    switch (n % 8) {
    case 0:
      op = "amdgpu.ext_packed_fp8 " + latestWord + "[" + std::to_string(n / 8 % 4) + "] : " +
           word + " to vector<2xf32>";
      latestPair = result;
      break;
    case 1:
      op = "amdgpu.packed_scaled_trunc " + latestPair + " into undef[1], %arg1 : vector<2xf32> to " +
           word;
      latestWord = result;
      break;
    case 2:
      op = "amdgpu.scaled_ext_packed " + latestWord + "[3], %arg1 : " + word + " to vector<2xf32>";
      latestPair = result;
      break;
    case 3:
      op = overLatestWord("amdgpu.packed_scaled_trunc " + latestPair, "[2], %arg1",
                          "vector<2xf32>");
      latestWord = result;
      break;
    case 4:
      op = overLatestWord("amdgpu.packed_trunc_2xfp8 %arg2, %arg3", "[word 1]", "f32");
      latestWord = result;
      break;
    case 5:
      op = overLatestWord("amdgpu.packed_stoch_round_fp8 %arg2 + %arg4", "[2]", "f32");
      latestWord = result;
      break;
    case 6:
      op = overLatestWord("amdgpu.packed_trunc_2xfp8 %arg3, undef", "[word 0]", "f32");
      latestWord = result;
      break;
    default:
      op = "amdgpu.scaled_ext_packed_matrix %arg5 scale(%arg6) blockSize(32) firstScaleLane(0) "
           "firstScaleByte(2) : vector<8xf4E2M1FN>, vector<4xf8E8M0FNU> -> vector<8xf16>";
      break;
    }
    text += "    " + result + " = " + op + "\n";
  }
  text += "    func.return\n  }\n}\n";
  return text;
}

} // namespace pelmo::bench

#endif // PELMO_BENCH_CONVERSIONOPSMODULE_H
