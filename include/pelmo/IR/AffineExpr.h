//===- AffineExpr.h - Affine expressions ------------------------*- C++ -*-===//
//
// Expressions over dimensions d0..dN and symbols s0..sM with constants, +,
// *, and floordiv/ceildiv/mod. Uniqued in the context like types; the
// builders fold constants and drop neutral terms so that equal expressions
// usually share storage.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_AFFINEEXPR_H
#define PELMO_IR_AFFINEEXPR_H

#include "pelmo/IR/Support.h"

#include <cstdint>
#include <functional>

namespace pelmo {

class PelmoContext;

namespace detail {
struct AffineExprStorage;
} // namespace detail

enum class AffineExprKind {
  Add,
  Mul,
  Mod,
  FloorDiv,
  CeilDiv,
  Constant,
  DimId,
  SymbolId,
};

class AffineExpr {
public:
  using ImplType = detail::AffineExprStorage;

  constexpr AffineExpr() = default;
  /* implicit */ AffineExpr(const ImplType *expr)
      : expr(const_cast<ImplType *>(expr)) {}

  bool operator==(AffineExpr other) const { return expr == other.expr; }
  bool operator!=(AffineExpr other) const { return expr != other.expr; }
  bool operator==(int64_t value) const;
  bool operator!=(int64_t value) const { return !(*this == value); }
  explicit operator bool() const { return expr != nullptr; }
  bool operator!() const { return expr == nullptr; }

  PelmoContext *getContext() const;
  AffineExprKind getKind() const;

  /// True for + and * and the divisions.
  bool isBinary() const;
  /// True when no dimension or symbol occurs.
  bool isSymbolicOrConstant() const;
  /// True when the expression is a dimension or symbol times constants plus
  /// constants (no division, no product of two variables).
  bool isPureAffine() const;
  bool isFunctionOfDim(unsigned position) const;
  bool isFunctionOfSymbol(unsigned position) const;

  AffineExpr operator+(int64_t value) const;
  AffineExpr operator+(AffineExpr other) const;
  AffineExpr operator-() const;
  AffineExpr operator-(int64_t value) const;
  AffineExpr operator-(AffineExpr other) const;
  AffineExpr operator*(int64_t value) const;
  AffineExpr operator*(AffineExpr other) const;
  AffineExpr floorDiv(uint64_t value) const;
  AffineExpr floorDiv(AffineExpr other) const;
  AffineExpr ceilDiv(uint64_t value) const;
  AffineExpr ceilDiv(AffineExpr other) const;
  AffineExpr operator%(uint64_t value) const;
  AffineExpr operator%(AffineExpr other) const;

  /// Replaces dimensions and symbols by the given expressions (positions past
  /// the ends stay).
  AffineExpr replaceDimsAndSymbols(ArrayRef<AffineExpr> dimReplacements,
                                   ArrayRef<AffineExpr> symReplacements) const;

  /// Visits every sub-expression, operands first.
  void walk(function_ref<void(AffineExpr)> callback) const;

  /// Text such as `d0 * 4 + s0` or `(d0 + 1) floordiv 2`.
  void print(raw_ostream &os) const;
  void dump() const;

  ImplType *getImpl() const { return expr; }
  const void *getAsOpaquePointer() const { return expr; }

protected:
  ImplType *expr = nullptr;
};

class AffineBinaryOpExpr : public AffineExpr {
public:
  using AffineExpr::AffineExpr;
  static bool classof(AffineExpr expr) { return expr && expr.isBinary(); }
  AffineExpr getLHS() const;
  AffineExpr getRHS() const;
};

class AffineDimExpr : public AffineExpr {
public:
  using AffineExpr::AffineExpr;
  static bool classof(AffineExpr expr) {
    return expr && expr.getKind() == AffineExprKind::DimId;
  }
  unsigned getPosition() const;
};

class AffineSymbolExpr : public AffineExpr {
public:
  using AffineExpr::AffineExpr;
  static bool classof(AffineExpr expr) {
    return expr && expr.getKind() == AffineExprKind::SymbolId;
  }
  unsigned getPosition() const;
};

class AffineConstantExpr : public AffineExpr {
public:
  using AffineExpr::AffineExpr;
  static bool classof(AffineExpr expr) {
    return expr && expr.getKind() == AffineExprKind::Constant;
  }
  int64_t getValue() const;
};

AffineExpr getAffineDimExpr(unsigned position, PelmoContext *ctx);
AffineExpr getAffineSymbolExpr(unsigned position, PelmoContext *ctx);
AffineExpr getAffineConstantExpr(int64_t constant, PelmoContext *ctx);
/// A binary expression as written (only constant folding is applied).
AffineExpr getAffineBinaryOpExpr(AffineExprKind kind, AffineExpr lhs,
                                 AffineExpr rhs);

inline AffineExpr operator+(int64_t value, AffineExpr expr) {
  return expr + value;
}
inline AffineExpr operator*(int64_t value, AffineExpr expr) {
  return expr * value;
}
inline AffineExpr operator-(int64_t value, AffineExpr expr) {
  return -expr + value;
}

inline hash_code hash_value(AffineExpr expr) {
  return kesto::hash_value(expr.getAsOpaquePointer());
}

raw_ostream &operator<<(raw_ostream &os, AffineExpr expr);

} // namespace pelmo

namespace std {
template <> struct hash<pelmo::AffineExpr> {
  size_t operator()(pelmo::AffineExpr expr) const {
    return std::hash<const void *>()(expr.getAsOpaquePointer());
  }
};
} // namespace std

#endif // PELMO_IR_AFFINEEXPR_H
