//===- SimpleOpModule.h - The module of the framework's simple op ---------===//
//
// The yardstick the dialect benchmarks compare against: one function of N
// `test.add` ops, each using the previous result and one of the 64 before.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_BENCH_SIMPLEOPMODULE_H
#define PELMO_BENCH_SIMPLEOPMODULE_H

#include <algorithm>
#include <cstdint>
#include <string>

namespace pelmo::bench {

/// The module gen_module.py writes for `numOps` ops (the same text, byte for
/// byte: the printer's own form, so printing gives it back).
inline std::string makeModuleText(int64_t numOps) {
  constexpr uint64_t window = 64, multiplier = 2654435761u;
  std::string text;
  text.reserve(size_t(numOps) * 48 + 128);
  text += "module {\n  func.func @bench(%arg0: i32, %arg1: i32) -> i32 {\n";
  auto name = [](int64_t value) {
    return value == -2 ? std::string("%arg0")
                       : value == -1 ? std::string("%arg1") : "%" + std::to_string(value);
  };
  for (int64_t i = 0; i < numOps; ++i) {
    int64_t lhs = -2, rhs = -1;
    if (i != 0) {
      uint64_t span = std::min<uint64_t>(uint64_t(i), window);
      lhs = i - 1;
      rhs = i - 1 - int64_t(((uint64_t(i) * multiplier) >> 16) % span);
    }
    text += "    %" + std::to_string(i) + " = test.add " + name(lhs) + ", " + name(rhs) +
            " : i32\n";
  }
  text += "    func.return %" + std::to_string(numOps - 1) + " : i32\n  }\n}\n";
  return text;
}

} // namespace pelmo::bench

#endif // PELMO_BENCH_SIMPLEOPMODULE_H
