//===- AffineMap.h - Multi-result affine maps -------------------*- C++ -*-===//
//
// (d0, ..., dN-1)[s0, ..., sM-1] -> (e0, ..., eK-1), uniqued in the context.
// Used as memref layouts and, through AffineMapAttr, as attributes.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_AFFINEMAP_H
#define PELMO_IR_AFFINEMAP_H

#include "pelmo/IR/AffineExpr.h"
#include "pelmo/IR/Support.h"

#include <cstdint>
#include <optional>

namespace pelmo {

namespace detail {
struct AffineMapStorage;
} // namespace detail

class AffineMap {
public:
  using ImplType = detail::AffineMapStorage;

  constexpr AffineMap() = default;
  explicit AffineMap(ImplType *map) : map(map) {}

  /// `() -> ()`.
  static AffineMap get(PelmoContext *ctx);
  /// `(d0..)[s0..] -> ()`.
  static AffineMap get(unsigned dimCount, unsigned symbolCount,
                       PelmoContext *ctx);
  static AffineMap get(unsigned dimCount, unsigned symbolCount,
                       AffineExpr result);
  static AffineMap get(unsigned dimCount, unsigned symbolCount,
                       ArrayRef<AffineExpr> results, PelmoContext *ctx);

  /// `() -> (value)`.
  static AffineMap getConstantMap(int64_t value, PelmoContext *ctx);
  /// `(d0, ..., dN-1) -> (d0, ..., dN-1)`.
  static AffineMap getMultiDimIdentityMap(unsigned numDims, PelmoContext *ctx);
  /// `(d0, ..., dN-1) -> (dK, ..., dN-1)` for the last `results` dims.
  static AffineMap getMinorIdentityMap(unsigned dims, unsigned results,
                                       PelmoContext *ctx);
  /// `(d0, ...) -> (d_p0, d_p1, ...)`; `permutation` must be a permutation.
  static AffineMap getPermutationMap(ArrayRef<unsigned> permutation,
                                     PelmoContext *ctx);

  PelmoContext *getContext() const;

  bool operator==(AffineMap other) const { return map == other.map; }
  bool operator!=(AffineMap other) const { return map != other.map; }
  explicit operator bool() const { return map != nullptr; }
  bool operator!() const { return map == nullptr; }

  /// Result i is d_i for every i, and there are as many results as dims.
  bool isIdentity() const;
  /// No dims, no symbols, no results.
  bool isEmpty() const;
  /// Results are distinct dims covering every dim.
  bool isPermutation() const;
  /// Every result is a constant.
  bool isConstant() const;
  bool isSingleConstant() const;
  int64_t getSingleConstantResult() const;

  unsigned getNumDims() const;
  unsigned getNumSymbols() const;
  unsigned getNumResults() const;
  unsigned getNumInputs() const { return getNumDims() + getNumSymbols(); }
  ArrayRef<AffineExpr> getResults() const;
  AffineExpr getResult(unsigned index) const;
  /// The dim position of result `index`, which must be a dim.
  unsigned getDimPosition(unsigned index) const;
  /// The position of the result that is exactly `d_position`, if any.
  std::optional<unsigned> getResultPosition(AffineExpr input) const;

  AffineMap replaceDimsAndSymbols(ArrayRef<AffineExpr> dimReplacements,
                                  ArrayRef<AffineExpr> symReplacements,
                                  unsigned numResultDims,
                                  unsigned numResultSyms) const;

  /// Constant-folds the results for constant operands (dims then symbols);
  /// fails when a result does not fold.
  LogicalResult constantFold(ArrayRef<int64_t> operandConstants,
                             SmallVectorImpl<int64_t> &results) const;

  /// Text such as `(d0, d1)[s0] -> (d0 + s0, d1)` (without `affine_map<>`).
  void print(raw_ostream &os) const;
  void dump() const;

  const void *getAsOpaquePointer() const { return map; }
  static AffineMap getFromOpaquePointer(const void *pointer) {
    return AffineMap(static_cast<ImplType *>(const_cast<void *>(pointer)));
  }
  ImplType *getImpl() const { return map; }

private:
  ImplType *map = nullptr;
};

/// `d0 * stride0 + d1 * stride1 + ... + offset` over `strides.size()` dims,
/// with a new symbol for the offset and for each stride that is dynamic
/// (ShapedType::kDynamic), offset symbol first.
AffineMap makeStridedLinearLayoutMap(ArrayRef<int64_t> strides, int64_t offset,
                                     PelmoContext *ctx);

inline hash_code hash_value(AffineMap map) {
  return kesto::hash_value(map.getAsOpaquePointer());
}

raw_ostream &operator<<(raw_ostream &os, AffineMap map);

} // namespace pelmo

namespace std {
template <> struct hash<pelmo::AffineMap> {
  size_t operator()(pelmo::AffineMap map) const {
    return std::hash<const void *>()(map.getAsOpaquePointer());
  }
};
} // namespace std

#endif // PELMO_IR_AFFINEMAP_H
