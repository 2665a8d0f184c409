//===- AffineExpr.cpp - Affine expressions --------------------------------===//
//
// The builders keep expressions in a simple canonical form: constants fold,
// a constant operand of + and * goes to the right, and neutral terms drop.
//
//===----------------------------------------------------------------------===//

#include "pelmo/IR/AffineExpr.h"

#include "AffineDetail.h"
#include "pelmo/IR/PelmoContext.h"

#include <optional>

using namespace pelmo;
using namespace pelmo::detail;

// Builds, inspects, rewrites and prints affine expressions. An expression is a handle to storage
// obtained from the context's uniquer, and a rewrite makes new expressions without touching
// existing ones. The arithmetic operators simplify first and fall back on makeBinary, which stores
// exactly what it is given. The storage classes registered here are the ones the builders look up,
// so registration has to happen before the first expression is made.
void detail::registerAffineStorage(StorageUniquer &uniquer) {
  uniquer.registerParametricStorageType<AffineBinaryOpExprStorage>();
  uniquer.registerParametricStorageType<AffineDimExprStorage>();
  uniquer.registerParametricStorageType<AffineConstantExprStorage>();
  uniquer.registerParametricStorageType<AffineMapStorage>();
}

//===----------------------------------------------------------------------===//
// Leaves
//===----------------------------------------------------------------------===//

static AffineExpr getDimOrSymbol(AffineExprKind kind, unsigned position,
                                 PelmoContext *ctx) {
  // The TypeID selects the storage class, and the arguments after it form the key. The callback
  // fills in the context, which is not part of the key.
  auto *storage = ctx->getAffineUniquer().get<AffineDimExprStorage>(
      [ctx](AffineDimExprStorage *storage) { storage->context = ctx; },
      TypeID::get<AffineDimExprStorage>(), static_cast<unsigned>(kind),
      position);
  return AffineExpr(storage);
}

AffineExpr pelmo::getAffineDimExpr(unsigned position, PelmoContext *ctx) {
  return getDimOrSymbol(AffineExprKind::DimId, position, ctx);
}

AffineExpr pelmo::getAffineSymbolExpr(unsigned position, PelmoContext *ctx) {
  return getDimOrSymbol(AffineExprKind::SymbolId, position, ctx);
}

AffineExpr pelmo::getAffineConstantExpr(int64_t constant, PelmoContext *ctx) {
  auto *storage = ctx->getAffineUniquer().get<AffineConstantExprStorage>(
      [ctx](AffineConstantExprStorage *storage) { storage->context = ctx; },
      TypeID::get<AffineConstantExprStorage>(), constant);
  return AffineExpr(storage);
}

// The context comes from lhs, so lhs must not be null, and both operands should belong to the same
// context.
static AffineExpr makeBinary(AffineExprKind kind, AffineExpr lhs,
                             AffineExpr rhs) {
  PelmoContext *ctx = lhs.getContext();
  auto *storage = ctx->getAffineUniquer().get<AffineBinaryOpExprStorage>(
      [ctx](AffineBinaryOpExprStorage *storage) { storage->context = ctx; },
      TypeID::get<AffineBinaryOpExprStorage>(), static_cast<unsigned>(kind),
      lhs, rhs);
  return AffineExpr(storage);
}

//===----------------------------------------------------------------------===//
// Arithmetic on constants
//===----------------------------------------------------------------------===//

static std::optional<int64_t> getConstant(AffineExpr expr) {
  if (auto constant = dyn_cast<AffineConstantExpr>(expr))
    return constant.getValue();
  return std::nullopt;
}

// C++ division rounds toward zero, so the quotient is one too high when the signs differ and there
// is a remainder: -7 / 2 is -3, and the floor is -4. The two refused cases, a zero divisor and
// INT64_MIN / -1, are undefined in C++.
static std::optional<int64_t> foldFloorDiv(int64_t lhs, int64_t rhs) {
  if (rhs == 0 || (lhs == INT64_MIN && rhs == -1))
    return std::nullopt;
  int64_t quotient = lhs / rhs;
  if ((lhs % rhs != 0) && ((lhs < 0) != (rhs < 0)))
    --quotient;
  return quotient;
}

// Rounding toward zero already gives the ceiling when the signs differ, so -7 / 2 stays -3. With
// equal signs and a remainder one is added: 7 / 2 is 3 and becomes 4.
static std::optional<int64_t> foldCeilDiv(int64_t lhs, int64_t rhs) {
  if (rhs == 0 || (lhs == INT64_MIN && rhs == -1))
    return std::nullopt;
  int64_t quotient = lhs / rhs;
  if ((lhs % rhs != 0) && ((lhs < 0) == (rhs < 0)))
    ++quotient;
  return quotient;
}

/// The remainder in [0, rhs) for a positive divisor.
static std::optional<int64_t> foldMod(int64_t lhs, int64_t rhs) {
  if (rhs <= 0)
    return std::nullopt;
  // The C++ remainder takes the sign of lhs: -7 % 3 is -1, and adding 3 gives 2.
  int64_t remainder = lhs % rhs;
  return remainder < 0 ? remainder + rhs : remainder;
}

// An empty result means that the value overflows or that the operation is not folded for these
// operands. The callers then keep the expression unevaluated.
static std::optional<int64_t> foldBinary(AffineExprKind kind, int64_t lhs,
                                         int64_t rhs) {
  int64_t result;
  switch (kind) {
  case AffineExprKind::Add:
    if (__builtin_add_overflow(lhs, rhs, &result))
      return std::nullopt;
    return result;
  case AffineExprKind::Mul:
    if (__builtin_mul_overflow(lhs, rhs, &result))
      return std::nullopt;
    return result;
  case AffineExprKind::FloorDiv:
    return foldFloorDiv(lhs, rhs);
  case AffineExprKind::CeilDiv:
    return foldCeilDiv(lhs, rhs);
  case AffineExprKind::Mod:
    return foldMod(lhs, rhs);
  default:
    return std::nullopt;
  }
}

// Folds two constants and does nothing else. In contrast to the operators, it keeps d0 + 0 and 2 *
// d0 just as they were passed.
AffineExpr pelmo::getAffineBinaryOpExpr(AffineExprKind kind, AffineExpr lhs,
                                        AffineExpr rhs) {
  std::optional<int64_t> lhsConst = getConstant(lhs);
  std::optional<int64_t> rhsConst = getConstant(rhs);
  if (lhsConst && rhsConst)
    if (std::optional<int64_t> folded = foldBinary(kind, *lhsConst, *rhsConst))
      return getAffineConstantExpr(*folded, lhs.getContext());
  return makeBinary(kind, lhs, rhs);
}

//===----------------------------------------------------------------------===//
// AffineExpr
//===----------------------------------------------------------------------===//

PelmoContext *AffineExpr::getContext() const { return expr->context; }
AffineExprKind AffineExpr::getKind() const { return expr->kind; }

// Only a constant expression can be equal to a number; d0 compares unequal to every value.
bool AffineExpr::operator==(int64_t value) const {
  std::optional<int64_t> constant = getConstant(*this);
  return constant && *constant == value;
}

bool AffineExpr::isBinary() const {
  // Relies on the order of the enum, with the binary kinds up to CeilDiv and the leaves after it.
  // A new binary kind placed later would be missed.
  return getKind() <= AffineExprKind::CeilDiv;
}

// True when no dimension occurs at any depth: s0 * 2 + 1 qualifies, s0 + d0 does not.
bool AffineExpr::isSymbolicOrConstant() const {
  switch (getKind()) {
  case AffineExprKind::Constant:
  case AffineExprKind::SymbolId:
    return true;
  case AffineExprKind::DimId:
    return false;
  default: {
    auto binary = cast<AffineBinaryOpExpr>(*this);
    return binary.getLHS().isSymbolicOrConstant() &&
           binary.getRHS().isSymbolicOrConstant();
  }
  }
}

bool AffineExpr::isPureAffine() const {
  switch (getKind()) {
  case AffineExprKind::Constant:
  case AffineExprKind::SymbolId:
  case AffineExprKind::DimId:
    return true;
  case AffineExprKind::Add: {
    auto binary = cast<AffineBinaryOpExpr>(*this);
    return binary.getLHS().isPureAffine() && binary.getRHS().isPureAffine();
  }
  case AffineExprKind::Mul: {
    // One factor must not depend on dimensions.
    auto binary = cast<AffineBinaryOpExpr>(*this);
    // So d0 * s0 passes and d0 * d1 does not.
    return binary.getLHS().isPureAffine() && binary.getRHS().isPureAffine() &&
           (binary.getLHS().isSymbolicOrConstant() ||
            binary.getRHS().isSymbolicOrConstant());
  }
  // For floordiv, ceildiv and mod the divisor has to be a constant: d0 floordiv 4 passes, d0
  // floordiv s0 does not.
  default: {
    auto binary = cast<AffineBinaryOpExpr>(*this);
    return binary.getLHS().isPureAffine() &&
           isa<AffineConstantExpr>(binary.getRHS());
  }
  }
}

bool AffineExpr::isFunctionOfDim(unsigned position) const {
  bool found = false;
  // The walk cannot stop early, so the result is gathered with |= and a later miss does not undo a
  // hit.
  walk([&](AffineExpr sub) {
    if (auto dim = dyn_cast<AffineDimExpr>(sub))
      found |= dim.getPosition() == position;
  });
  return found;
}

bool AffineExpr::isFunctionOfSymbol(unsigned position) const {
  bool found = false;
  walk([&](AffineExpr sub) {
    if (auto symbol = dyn_cast<AffineSymbolExpr>(sub))
      found |= symbol.getPosition() == position;
  });
  return found;
}

AffineExpr AffineExpr::operator+(AffineExpr other) const {
  AffineExpr lhs = *this, rhs = other;
  // Moving a lone constant to the right first means that the rules below need to look for it on
  // one side only. Two constants stay in place.
  if (isa<AffineConstantExpr>(lhs) && !isa<AffineConstantExpr>(rhs))
    std::swap(lhs, rhs);
  if (std::optional<int64_t> rhsConst = getConstant(rhs)) {
    if (*rhsConst == 0)
      return lhs;
    if (std::optional<int64_t> lhsConst = getConstant(lhs))
      if (auto folded = foldBinary(AffineExprKind::Add, *lhsConst, *rhsConst))
        return getAffineConstantExpr(*folded, getContext());
    // (x + c1) + c2 -> x + (c1 + c2)
    if (lhs.getKind() == AffineExprKind::Add) {
      // Adding 4 to d0 + 3 gives d0 + 7. Going through operator+ again also drops a sum of zero,
      // so d0 + 3 plus -3 is d0. If the two constants overflow when added, the nested form is
      // kept.
      auto inner = cast<AffineBinaryOpExpr>(lhs);
      if (std::optional<int64_t> innerConst = getConstant(inner.getRHS()))
        if (auto folded =
                foldBinary(AffineExprKind::Add, *innerConst, *rhsConst))
          return inner.getLHS() + *folded;
    }
  }
  return makeBinary(AffineExprKind::Add, lhs, rhs);
}

AffineExpr AffineExpr::operator+(int64_t value) const {
  return *this + getAffineConstantExpr(value, getContext());
}

AffineExpr AffineExpr::operator*(AffineExpr other) const {
  AffineExpr lhs = *this, rhs = other;
  if (isa<AffineConstantExpr>(lhs) && !isa<AffineConstantExpr>(rhs))
    std::swap(lhs, rhs);
  if (std::optional<int64_t> rhsConst = getConstant(rhs)) {
    if (*rhsConst == 1)
      return lhs;
    // Here rhs is the constant 0 itself, so it can be returned without a new lookup.
    if (*rhsConst == 0)
      return rhs;
    if (std::optional<int64_t> lhsConst = getConstant(lhs))
      if (auto folded = foldBinary(AffineExprKind::Mul, *lhsConst, *rhsConst))
        return getAffineConstantExpr(*folded, getContext());
    // (x * c1) * c2 -> x * (c1 * c2)
    if (lhs.getKind() == AffineExprKind::Mul) {
      // As with sums, the recursive call applies the simple rules again: (d0 * -1) * -1 multiplies
      // by 1 and ends as d0.
      auto inner = cast<AffineBinaryOpExpr>(lhs);
      if (std::optional<int64_t> innerConst = getConstant(inner.getRHS()))
        if (auto folded =
                foldBinary(AffineExprKind::Mul, *innerConst, *rhsConst))
          return inner.getLHS() * *folded;
    }
  }
  return makeBinary(AffineExprKind::Mul, lhs, rhs);
}

AffineExpr AffineExpr::operator*(int64_t value) const {
  return *this * getAffineConstantExpr(value, getContext());
}

// No expression kind exists for negation or subtraction, so both become a product with -1. On a
// constant the product folds, and -(5) is simply the constant -5.
AffineExpr AffineExpr::operator-() const { return *this * -1; }

AffineExpr AffineExpr::operator-(int64_t value) const {
  // The negation of INT64_MIN does not fit in int64_t. Written as a product, the fold overflows
  // and is refused, which leaves the term as INT64_MIN * -1.
  if (value == INT64_MIN)
    return *this + (getAffineConstantExpr(value, getContext()) * -1);
  return *this + (-value);
}

AffineExpr AffineExpr::operator-(AffineExpr other) const {
  return *this + (-other);
}

/// Shared by floordiv, ceildiv and mod: constant folding and the unit
/// divisor.
static AffineExpr makeDivision(AffineExprKind kind, AffineExpr lhs,
                               AffineExpr rhs) {
  std::optional<int64_t> rhsConst = getConstant(rhs);
  // Anything mod 1 is 0, and dividing by 1 leaves the dividend unchanged whichever way it rounds.
  if (rhsConst && *rhsConst == 1) {
    if (kind == AffineExprKind::Mod)
      return getAffineConstantExpr(0, lhs.getContext());
    return lhs;
  }
  // A zero divisor is not folded, so 7 floordiv 0 is stored as an expression.
  return getAffineBinaryOpExpr(kind, lhs, rhs);
}

AffineExpr AffineExpr::floorDiv(AffineExpr other) const {
  return makeDivision(AffineExprKind::FloorDiv, *this, other);
}
// The divisor is stored as int64_t, so callers must keep it at or below INT64_MAX.
AffineExpr AffineExpr::floorDiv(uint64_t value) const {
  return floorDiv(getAffineConstantExpr(static_cast<int64_t>(value), getContext()));
}
AffineExpr AffineExpr::ceilDiv(AffineExpr other) const {
  return makeDivision(AffineExprKind::CeilDiv, *this, other);
}
AffineExpr AffineExpr::ceilDiv(uint64_t value) const {
  return ceilDiv(getAffineConstantExpr(static_cast<int64_t>(value), getContext()));
}
AffineExpr AffineExpr::operator%(AffineExpr other) const {
  return makeDivision(AffineExprKind::Mod, *this, other);
}
AffineExpr AffineExpr::operator%(uint64_t value) const {
  return *this % getAffineConstantExpr(static_cast<int64_t>(value), getContext());
}

// Uses the operators and not makeBinary, so that replaced operands simplify again: putting 3 for
// d0 in d0 + 4 gives 7. Mod is the kind left for the default case.
static AffineExpr rebuild(AffineExprKind kind, AffineExpr lhs, AffineExpr rhs) {
  switch (kind) {
  case AffineExprKind::Add:
    return lhs + rhs;
  case AffineExprKind::Mul:
    return lhs * rhs;
  case AffineExprKind::FloorDiv:
    return lhs.floorDiv(rhs);
  case AffineExprKind::CeilDiv:
    return lhs.ceilDiv(rhs);
  default:
    return lhs % rhs;
  }
}

// All replacements happen at once, as an inserted expression is not searched again: [d1, d0] turns
// d0 + d1 * 2 into d1 + d0 * 2. A position beyond the end of its list keeps its dimension or
// symbol.
AffineExpr
AffineExpr::replaceDimsAndSymbols(ArrayRef<AffineExpr> dimReplacements,
                                  ArrayRef<AffineExpr> symReplacements) const {
  switch (getKind()) {
  case AffineExprKind::Constant:
    return *this;
  case AffineExprKind::DimId: {
    unsigned position = cast<AffineDimExpr>(*this).getPosition();
    return position < dimReplacements.size() ? dimReplacements[position]
                                             : *this;
  }
  case AffineExprKind::SymbolId: {
    unsigned position = cast<AffineSymbolExpr>(*this).getPosition();
    return position < symReplacements.size() ? symReplacements[position]
                                             : *this;
  }
  default: {
    auto binary = cast<AffineBinaryOpExpr>(*this);
    AffineExpr lhs =
        binary.getLHS().replaceDimsAndSymbols(dimReplacements, symReplacements);
    AffineExpr rhs =
        binary.getRHS().replaceDimsAndSymbols(dimReplacements, symReplacements);
    // An expression whose operands did not change is returned untouched, so a form that the
    // operators would simplify, such as d0 + 0, survives.
    if (lhs == binary.getLHS() && rhs == binary.getRHS())
      return *this;
    return rebuild(getKind(), lhs, rhs);
  }
  }
}

// Visits the operands from left to right before the expression itself. A subexpression that occurs
// twice is visited twice.
void AffineExpr::walk(function_ref<void(AffineExpr)> callback) const {
  if (auto binary = dyn_cast<AffineBinaryOpExpr>(*this)) {
    binary.getLHS().walk(callback);
    binary.getRHS().walk(callback);
  }
  callback(*this);
}

// The downcast is unchecked here and in the accessors that follow, so the handle must really be of
// the matching kind, as cast and dyn_cast make sure.
AffineExpr AffineBinaryOpExpr::getLHS() const {
  return static_cast<AffineBinaryOpExprStorage *>(expr)->lhs;
}
AffineExpr AffineBinaryOpExpr::getRHS() const {
  return static_cast<AffineBinaryOpExprStorage *>(expr)->rhs;
}
unsigned AffineDimExpr::getPosition() const {
  return static_cast<AffineDimExprStorage *>(expr)->position;
}
// Symbols use the storage class of dimensions, as set up in getDimOrSymbol.
unsigned AffineSymbolExpr::getPosition() const {
  return static_cast<AffineDimExprStorage *>(expr)->position;
}
int64_t AffineConstantExpr::getValue() const {
  return static_cast<AffineConstantExprStorage *>(expr)->constant;
}

//===----------------------------------------------------------------------===//
// Printing
//===----------------------------------------------------------------------===//

static void printExpr(AffineExpr expr, raw_ostream &os, bool enclose);

static const char *getBinaryOpText(AffineExprKind kind) {
  switch (kind) {
  case AffineExprKind::Mul:
    return " * ";
  case AffineExprKind::FloorDiv:
    return " floordiv ";
  case AffineExprKind::CeilDiv:
    return " ceildiv ";
  case AffineExprKind::Mod:
    return " mod ";
  default:
    return " + ";
  }
}

// The caller asks for parentheses through enclose, because only it knows the surrounding operator.
// Leaves ignore the request.
static void printExpr(AffineExpr expr, raw_ostream &os, bool enclose) {
  switch (expr.getKind()) {
  case AffineExprKind::DimId:
    os << "d" << cast<AffineDimExpr>(expr).getPosition();
    return;
  case AffineExprKind::SymbolId:
    os << "s" << cast<AffineSymbolExpr>(expr).getPosition();
    return;
  case AffineExprKind::Constant:
    os << cast<AffineConstantExpr>(expr).getValue();
    return;
  case AffineExprKind::Add: {
    auto binary = cast<AffineBinaryOpExpr>(expr);
    if (enclose)
      os << "(";
    // Sums are read from left to right, so (d0 + d1) + d2 can be printed without parentheses.
    printExpr(binary.getLHS(), os, /*enclose=*/false);
    AffineExpr rhs = binary.getRHS();
    // Subtraction is kept as addition of a negated term; print it back as
    // `a - b`.
    std::optional<int64_t> rhsConst = getConstant(rhs);
    // Set when rhs is a product with a negative constant, and then holds the positive factor.
    // INT64_MIN is left out, here and in the test on rhsConst, because it has no positive
    // counterpart in int64_t.
    std::optional<int64_t> negFactor;
    if (rhs.getKind() == AffineExprKind::Mul)
      if (auto factor = getConstant(cast<AffineBinaryOpExpr>(rhs).getRHS()))
        if (*factor < 0 && *factor != INT64_MIN)
          negFactor = -*factor;
    // A constant on the right such as -3 prints as d0 - 3.
    if (rhsConst && *rhsConst < 0 && *rhsConst != INT64_MIN) {
      os << " - " << -*rhsConst;
    } else if (negFactor) {
      // A factor of -1 prints as d0 - d1, and -2 as d0 - d1 * 2. A sum being subtracted needs its
      // parentheses, as in d0 - (d1 + d2), or d2 would appear to be added.
      AffineExpr term = cast<AffineBinaryOpExpr>(rhs).getLHS();
      os << " - ";
      printExpr(term, os, /*enclose=*/term.getKind() == AffineExprKind::Add);
      if (*negFactor != 1)
        os << " * " << *negFactor;
    } else {
      os << " + ";
      printExpr(rhs, os, /*enclose=*/rhs.getKind() == AffineExprKind::Add);
    }
    if (enclose)
      os << ")";
    return;
  }
  default: {
    auto binary = cast<AffineBinaryOpExpr>(expr);
    if (enclose)
      os << "(";
    // On the left only a sum binds more loosely and needs parentheses, as in (d0 + 1) mod 3. On
    // the right every binary expression gets them, since d0 * (s0 mod 3) would otherwise read as
    // (d0 * s0) mod 3.
    printExpr(binary.getLHS(), os,
              /*enclose=*/binary.getLHS().getKind() == AffineExprKind::Add);
    os << getBinaryOpText(expr.getKind());
    printExpr(binary.getRHS(), os, /*enclose=*/binary.getRHS().isBinary());
    if (enclose)
      os << ")";
    return;
  }
  }
}

void AffineExpr::print(raw_ostream &os) const {
  // Tested first because a null handle has no storage from which printExpr could read a kind.
  if (!expr) {
    os << "<<null affine expr>>";
    return;
  }
  printExpr(*this, os, /*enclose=*/false);
}

void AffineExpr::dump() const {
  print(kesto::errs());
  kesto::errs() << "\n";
}

raw_ostream &pelmo::operator<<(raw_ostream &os, AffineExpr expr) {
  expr.print(os);
  return os;
}
