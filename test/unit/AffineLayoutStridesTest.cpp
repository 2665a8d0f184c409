//===- AffineLayoutStridesTest.cpp - Strides of affine-map layouts --------===//
//
// A memref layout given as an affine map has strides when its one result is
// a linear sum offset + sum(d_i * stride_i); symbols stand for dynamic
// strides and offsets. Other maps have none.
//
//===----------------------------------------------------------------------===//

#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/Parser/Parser.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pelmo;

namespace {

TEST(AffineLayoutStrides, LinearMapsGiveStridesAndOffset) {
  PelmoContext ctx;
  constexpr int64_t D = ShapedType::kDynamic;
  struct Case {
    const char *type;
    bool ok;
    std::vector<int64_t> strides;
    int64_t offset;
  } cases[] = {
      {"memref<4x8xf32, affine_map<(d0, d1) -> (d0 * 16 + d1 * 2 + 5)>>", true, {16, 2}, 5},
      // Terms in any order, a dim without a factor, a factor on the left.
      {"memref<4x8xf32, affine_map<(d0, d1) -> (d1 + 3 + 10 * d0)>>", true, {10, 1}, 3},
      {"memref<4x8xf32, affine_map<(d0, d1) -> (d0 * 8 + d1 - 2)>>", true, {8, 1}, -2},
      // A dim that does not appear has stride 0 (a broadcast).
      {"memref<4x8xf32, affine_map<(d0, d1) -> (d1)>>", true, {0, 1}, 0},
      // Symbols are dynamic.
      {"memref<4x8xf32, affine_map<(d0, d1)[s0, s1] -> (d0 * s0 + d1 + s1)>>", true, {D, 1}, D},
      // Not in strided form, or not one result: no strides.
      {"memref<4x8xf32, affine_map<(d0, d1) -> (d0 floordiv 2 + d1)>>", false, {}, 0},
      {"memref<4x8xf32, affine_map<(d0, d1) -> (d0 mod 4, d1)>>", false, {}, 0},
      {"memref<4x8xf32, affine_map<(d0, d1) -> (d1, d0)>>", false, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    auto type = dyn_cast_if_present<MemRefType>(parseType(c.type, &ctx));
    ASSERT_TRUE(type);
    SmallVector<int64_t> strides;
    int64_t offset = -7;
    ASSERT_EQ(succeeded(getStridesAndOffset(type, strides, offset)), c.ok);
    if (!c.ok)
      continue;
    EXPECT_EQ(std::vector<int64_t>(strides.begin(), strides.end()), c.strides);
    EXPECT_EQ(offset, c.offset);
  }
}

} // namespace
