//===- FoldUtils.cpp - Mixed static/dynamic index lists -------------------===//

#include "pelmo/Rewrite/FoldUtils.h"

#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinTypeInterfaces.h"
#include "pelmo/Rewrite/Matchers.h"

namespace pelmo {

/// The integer of a constant APInt when it fits 64 signed bits.
static std::optional<int64_t> toInt64(const APInt &value) {
  // Narrower values are sign-extended, so an i8 holding 0xFF gives -1 and a one-bit 1 also gives
  // -1. A 128-bit 5 gives 5, but a 128-bit 2^63 gives nullopt.
  if (value.getBitWidth() > 64 && !value.isSignedIntN(64))
    return std::nullopt;
  return value.getSExtValue();
}

// Accepts either form of OpFoldResult: a Value has to be matched as an integer constant, an
// attribute has to be an IntegerAttr. Null, non-constant and non-integer inputs all give nullopt.
std::optional<int64_t> getConstantIntValue(OpFoldResult ofr) {
  if (!ofr)
    return std::nullopt;
  if (ofr.is<Value>()) {
    APInt value;
    if (!matchPattern(ofr.get<Value>(), m_ConstantInt(&value)))
      return std::nullopt;
    return toInt64(value);
  }
  if (auto integer = ofr.dyn_cast<IntegerAttr>())
    return toInt64(integer.getValue());
  return std::nullopt;
}

// All or nothing: one unknown entry discards the values gathered so far. An empty input gives an
// empty vector, not nullopt.
std::optional<SmallVector<int64_t, 4>> getConstantIntValues(ArrayRef<OpFoldResult> ofrs) {
  SmallVector<int64_t, 4> values;
  values.reserve(ofrs.size());
  for (OpFoldResult ofr : ofrs) {
    std::optional<int64_t> value = getConstantIntValue(ofr);
    if (!value)
      return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

// False also covers "not known to be constant", so it does not prove that the value differs.
bool isConstantIntValue(OpFoldResult ofr, int64_t value) {
  std::optional<int64_t> constant = getConstantIntValue(ofr);
  return constant && *constant == value;
}

// Merges the two lists back into one. Static values 4, kDynamic, 8 with one dynamic value %n give
// 4, %n, 8, where the integers become index attributes. Dynamic values are used in order, one per
// kDynamic entry.
SmallVector<OpFoldResult, 4> getMixedValues(ArrayRef<int64_t> staticValues,
                                            ValueRange dynamicValues, PelmoContext *context) {
  IndexType index = IndexType::get(context);
  SmallVector<OpFoldResult, 4> mixed;
  mixed.reserve(staticValues.size());
  size_t next = 0;
  for (int64_t entry : staticValues) {
    if (ShapedType::isDynamic(entry) && next < dynamicValues.size())
      mixed.push_back(dynamicValues[next++]);
    else
      mixed.push_back(IntegerAttr::get(index, entry));
  }
  return mixed;
}

SmallVector<OpFoldResult, 4> getMixedValues(ArrayRef<int64_t> staticValues,
                                            ValueRange dynamicValues, Builder &builder) {
  return getMixedValues(staticValues, dynamicValues, builder.getContext());
}

// Success means that at least one entry was rewritten, so failure is the ordinary "nothing to do"
// answer.
LogicalResult foldDynamicIndexList(SmallVectorImpl<OpFoldResult> &ofrs, bool onlyNonNegative,
                                   bool onlyNonZero) {
  bool changed = false;
  for (OpFoldResult &ofr : ofrs) {
    if (!ofr.is<Value>())
      continue;
    Value value = ofr.get<Value>();
    std::optional<int64_t> constant = getConstantIntValue(value);
    // Constants the caller's flags rule out stay as Values: with onlyNonNegative a constant -1 is
    // left alone, and with onlyNonZero a 0 is.
    if (!constant || (onlyNonNegative && *constant < 0) || (onlyNonZero && *constant == 0))
      continue;
    // The attribute is built with index type whatever the type of the value was.
    ofr = IntegerAttr::get(IndexType::get(value.getContext()), *constant);
    changed = true;
  }
  return success(changed);
}

void dispatchIndexOpFoldResult(OpFoldResult ofr, SmallVectorImpl<Value> &dynamicValues,
                               SmallVectorImpl<int64_t> &staticValues) {
  // A Value goes into both lists, with kDynamic marking its place among the static ones; that
  // marker is what getMixedValues later pairs with the value.
  if (ofr.is<Value>()) {
    dynamicValues.push_back(ofr.get<Value>());
    staticValues.push_back(ShapedType::kDynamic);
    return;
  }
  if (auto integer = ofr.dyn_cast<IntegerAttr>()) {
    staticValues.push_back(integer.getValue().getSExtValue());
    return;
  }
  staticValues.push_back(ShapedType::kDynamic);
}

void dispatchIndexOpFoldResults(ArrayRef<OpFoldResult> ofrs,
                                SmallVectorImpl<Value> &dynamicValues,
                                SmallVectorImpl<int64_t> &staticValues) {
  for (OpFoldResult ofr : ofrs)
    dispatchIndexOpFoldResult(ofr, dynamicValues, staticValues);
}

// Binds a constant of any kind, not just integers; a value that does not match is returned
// unchanged.
OpFoldResult getAsOpFoldResult(Value value) {
  Attribute attr;
  if (matchPattern(value, m_Constant(&attr)))
    return attr;
  return value;
}

} // namespace pelmo
