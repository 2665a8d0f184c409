//===- FoldUtils.h - Mixed static/dynamic index lists -----------*- C++ -*-===//
//
// Ops that take lists of sizes, strides or offsets keep them in two parts:
// a static list of integers where the dynamic marker (ShapedType::kDynamic)
// stands for "a value", and the operands giving those values in order. The
// merged form is one OpFoldResult per entry: an index IntegerAttr for a
// constant, the operand for a marker. Folds move constant operands into
// the static list by merging, folding and splitting again.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_REWRITE_FOLDUTILS_H
#define PELMO_REWRITE_FOLDUTILS_H

#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/OperationSupport.h"
#include "pelmo/IR/Value.h"

#include <cstdint>
#include <optional>

namespace pelmo {

class Builder;

/// The integer of an IntegerAttr entry, or of a value defined by a constant
/// integer (sign-extended; none when it does not fit 64 bits).
std::optional<int64_t> getConstantIntValue(OpFoldResult ofr);
/// Every entry's integer, or none if one of them is not constant.
std::optional<SmallVector<int64_t, 4>> getConstantIntValues(ArrayRef<OpFoldResult> ofrs);
/// True when `ofr` is the constant integer `value`.
bool isConstantIntValue(OpFoldResult ofr, int64_t value);

/// The merged form of `staticValues` and `dynamicValues`: each constant as an
/// index IntegerAttr, the k-th marker as the k-th value. A marker without a
/// value stays a marker (an index attribute of kDynamic), and values beyond
/// the markers are not read, so mismatched lists never read past either.
SmallVector<OpFoldResult, 4> getMixedValues(ArrayRef<int64_t> staticValues,
                                            ValueRange dynamicValues, PelmoContext *context);
SmallVector<OpFoldResult, 4> getMixedValues(ArrayRef<int64_t> staticValues,
                                            ValueRange dynamicValues, Builder &builder);

/// Replaces, in place, each value entry defined by a constant integer by
/// that integer as an index IntegerAttr, skipping negative constants when
/// `onlyNonNegative` and zeros when `onlyNonZero`. Succeeds iff it replaced
/// at least one entry.
LogicalResult foldDynamicIndexList(SmallVectorImpl<OpFoldResult> &ofrs,
                                   bool onlyNonNegative = false, bool onlyNonZero = false);

/// Splits a merged list: `staticValues` gets each integer attribute's value
/// and the marker for each value, `dynamicValues` the values in order.
/// (Entries that are neither become a marker with no value.)
void dispatchIndexOpFoldResults(ArrayRef<OpFoldResult> ofrs,
                                SmallVectorImpl<Value> &dynamicValues,
                                SmallVectorImpl<int64_t> &staticValues);
void dispatchIndexOpFoldResult(OpFoldResult ofr, SmallVectorImpl<Value> &dynamicValues,
                               SmallVectorImpl<int64_t> &staticValues);

/// `value` as a fold result: the attribute it folds to when it is defined by
/// a constant-like op, else the value itself.
OpFoldResult getAsOpFoldResult(Value value);

} // namespace pelmo

#endif // PELMO_REWRITE_FOLDUTILS_H
