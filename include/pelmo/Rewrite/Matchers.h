//===- Matchers.h - Matching values against constants -----------*- C++ -*-===//
//
// `matchPattern(value, m_ConstantInt(&v))` asks whether a value is defined
// by a constant op (an op with the ConstantLike trait that folds to an
// attribute) and binds what it folds to. Integer matchers accept integer
// and index constants and splats of integers of vector type.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_REWRITE_MATCHERS_H
#define PELMO_REWRITE_MATCHERS_H

#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/OpDefinition.h"
#include "pelmo/IR/Operation.h"

namespace pelmo {
namespace detail {

/// What a constant-like op folds to: its one result's attribute, or null
/// when `op` is not constant-like or does not fold to an attribute.
Attribute foldConstantLikeOp(Operation *op);

/// Binds the attribute of an attribute of class AttrT.
template <typename AttrT> struct attr_value_binder {
  AttrT *bind_value;
  explicit attr_value_binder(AttrT *bind) : bind_value(bind) {}
  bool match(Attribute attr) {
    auto typed = dyn_cast_if_present<AttrT>(attr);
    if (!typed)
      return false;
    if (bind_value)
      *bind_value = typed;
    return true;
  }
};

/// Matches a constant-like op whose folded attribute is an AttrT.
template <typename AttrT> struct constant_op_binder {
  AttrT *bind_value;
  explicit constant_op_binder(AttrT *bind = nullptr) : bind_value(bind) {}
  bool match(Operation *op) {
    Attribute folded = foldConstantLikeOp(op);
    return folded && attr_value_binder<AttrT>(bind_value).match(folded);
  }
};

/// Matches a constant integer (integer or index type) or a vector splat of
/// one, binding its value.
struct constant_int_value_binder {
  APInt *bind_value;
  explicit constant_int_value_binder(APInt *bind = nullptr) : bind_value(bind) {}
  /// The attribute form: an IntegerAttr or splat dense elements of one.
  bool match(Attribute attr);
  bool match(Operation *op);
};

/// Matches a constant integer (as above) whose value satisfies `predicate`.
struct constant_int_predicate_matcher {
  bool (*predicate)(const APInt &);
  bool match(Attribute attr) {
    APInt value;
    return constant_int_value_binder(&value).match(attr) && predicate(value);
  }
  bool match(Operation *op) {
    APInt value;
    return constant_int_value_binder(&value).match(op) && predicate(value);
  }
};

} // namespace detail

/// True when `value` is an op result and `pattern` matches its defining op.
template <typename PatternT> bool matchPattern(Value value, const PatternT &pattern) {
  Operation *op = value ? value.getDefiningOp() : nullptr;
  return op && const_cast<PatternT &>(pattern).match(op);
}
/// True when `pattern` matches `op`.
template <typename PatternT> bool matchPattern(Operation *op, const PatternT &pattern) {
  return op && const_cast<PatternT &>(pattern).match(op);
}
/// True when `pattern` matches the attribute itself.
template <typename PatternT> bool matchPattern(Attribute attr, const PatternT &pattern) {
  return attr && const_cast<PatternT &>(pattern).match(attr);
}

/// Any constant-like op.
inline detail::constant_op_binder<Attribute> m_Constant() {
  return detail::constant_op_binder<Attribute>();
}
/// A constant-like op; binds its attribute.
inline detail::constant_op_binder<Attribute> m_Constant(Attribute *bind) {
  return detail::constant_op_binder<Attribute>(bind);
}
/// A constant-like op folding to an AttrT; binds it.
template <typename AttrT> detail::constant_op_binder<AttrT> m_Constant(AttrT *bind) {
  return detail::constant_op_binder<AttrT>(bind);
}

/// A constant integer or integer splat; binds its value when asked.
inline detail::constant_int_value_binder m_ConstantInt(APInt *bind = nullptr) {
  return detail::constant_int_value_binder(bind);
}
/// A constant integer (or splat) of value 0 / 1 / anything but 0.
inline detail::constant_int_predicate_matcher m_Zero() {
  return {[](const APInt &v) { return v.isZero(); }};
}
inline detail::constant_int_predicate_matcher m_One() {
  return {[](const APInt &v) { return v.isOne(); }};
}
inline detail::constant_int_predicate_matcher m_NonZero() {
  return {[](const APInt &v) { return !v.isZero(); }};
}

} // namespace pelmo

#endif // PELMO_REWRITE_MATCHERS_H
