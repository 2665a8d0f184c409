//===- TypePredicates.h - Tests behind the op families' type checks -*- C++ -*-===//
//
// The element and vector tests that the type predicates of the .opdef files
// are written in. Private to the op sources, which include it ahead of their
// generated members.
//
//===----------------------------------------------------------------------===//

#ifndef AMDGPU_OPS_TYPEPREDICATES_H
#define AMDGPU_OPS_TYPEPREDICATES_H

#include "pelmo/IR/BuiltinTypes.h"

#include <cstdint>
#include <initializer_list>

namespace pelmo::amdgpu {

/// A test of a vector's element type.
using ElementTest = bool (*)(Type);

inline bool isF32Element(Type t) { return t.isF32(); }
inline bool isF64Element(Type t) { return t.isF64(); }
inline bool isF16Element(Type t) { return t.isF16(); }
inline bool isBF16Element(Type t) { return t.isBF16(); }
inline bool isF16OrBF16Element(Type t) { return t.isF16() || t.isBF16(); }
inline bool isF32OrF16OrBF16Element(Type t) { return t.isF32() || t.isF16() || t.isBF16(); }
/// The two 8-bit formats of the OCP standard.
inline bool isOcpF8Element(Type t) { return isa<Float8E5M2Type>(t) || isa<Float8E4M3FNType>(t); }
/// The two 8-bit formats with a single zero and NaN.
inline bool isFnuzF8Element(Type t) {
  return isa<Float8E5M2FNUZType>(t) || isa<Float8E4M3FNUZType>(t);
}
inline bool isOcpOrFnuzF8Element(Type t) { return isOcpF8Element(t) || isFnuzF8Element(t); }
inline bool isE8M0Element(Type t) { return isa<Float8E8M0FNUType>(t); }
inline bool isF6Element(Type t) { return isa<Float6E2M3FNType>(t) || isa<Float6E3M2FNType>(t); }
inline bool isF4Element(Type t) { return isa<Float4E2M1FNType>(t); }

/// A vector (rank 1 or more, scalable or not) whose element passes `element`
/// and whose element count over all dimensions is one of `lengths`.
inline bool vectorOf(Type type, ElementTest element, std::initializer_list<int64_t> lengths) {
  auto vector = dyn_cast<VectorType>(type);
  if (!vector || vector.getRank() == 0 || !element(vector.getElementType()))
    return false;
  int64_t count = vector.getNumElements();
  for (int64_t length : lengths)
    if (count == length)
      return true;
  return false;
}

/// As vectorOf, without scalable dimensions.
inline bool fixedVectorOf(Type type, ElementTest element, std::initializer_list<int64_t> lengths) {
  auto vector = dyn_cast<VectorType>(type);
  return vector && !vector.isScalable() && vectorOf(type, element, lengths);
}

/// A rank-1 vector of exactly `size` elements passing `element`, with no
/// scalable dimension.
inline bool fixedVectorOfShape(Type type, ElementTest element, int64_t size) {
  auto vector = dyn_cast<VectorType>(type);
  return vector && !vector.isScalable() && vector.getRank() == 1 &&
         vector.getShape()[0] == size && element(vector.getElementType());
}

} // namespace pelmo::amdgpu

#endif // AMDGPU_OPS_TYPEPREDICATES_H
