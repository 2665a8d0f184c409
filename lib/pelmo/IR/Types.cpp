//===- Types.cpp - The Type handle and abstract type records --------------===//

#include "pelmo/IR/Types.h"

#include "PelmoContextImpl.h"
#include "TypeDetail.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Dialect.h"

using namespace pelmo;

//===----------------------------------------------------------------------===//
// AbstractType
//===----------------------------------------------------------------------===//

const AbstractType *AbstractType::lookup(TypeID typeID, PelmoContext *ctx) {
  return ctx->lookupAbstractType(typeID);
}

// Same table as the lookup by TypeID, keyed by name; both overloads leave the search and its
// result on a miss to the context.
const AbstractType *AbstractType::lookup(StringRef name, PelmoContext *ctx) {
  return ctx->lookupAbstractType(name);
}

//===----------------------------------------------------------------------===//
// Type
//===----------------------------------------------------------------------===//

PelmoContext *Type::getContext() const { return getDialect().getContext(); }

// Walks post-order: the parts of this type are walked first, each with its own nested parts, and
// walkTypesFn sees the type itself last. A callback may therefore count on having seen the nested
// types before the type that holds them. Neither callback returns anything, so a walk can't be cut
// short, and no visited set is kept here.
void Type::walk(function_ref<void(Attribute)> walkAttrsFn,
                function_ref<void(Type)> walkTypesFn) const {
  walkImmediateSubElements(
      [&](Attribute attr) {
        // Sub-elements may be null, so they are tested before the recursion; the callbacks are not
        // called for a null part found here.
        if (attr)
          attr.walk(walkAttrsFn, walkTypesFn);
      },
      [&](Type type) {
        if (type)
          type.walk(walkAttrsFn, walkTypesFn);
      });
  walkTypesFn(*this);
}

raw_ostream &pelmo::operator<<(raw_ostream &os, Type type) {
  type.print(os);
  return os;
}

bool Type::isIndex() const { return isa<IndexType>(*this); }
bool Type::isFloat() const { return isa<FloatType>(*this); }
// The width alone decides, not the format: f16 and bf16 are both 16 bits wide, so isFloat(16)
// can't tell them apart. Use isF16() or isBF16() where the format matters.
bool Type::isFloat(unsigned width) const {
  auto floatType = dyn_cast<FloatType>(*this);
  return floatType && floatType.getWidth() == width;
}
bool Type::isF16() const { return isa<Float16Type>(*this); }
bool Type::isBF16() const { return isa<BFloat16Type>(*this); }
bool Type::isF32() const { return isa<Float32Type>(*this); }
bool Type::isF64() const { return isa<Float64Type>(*this); }
bool Type::isF128() const { return isa<Float128Type>(*this); }
bool Type::isTF32() const { return isa<FloatTF32Type>(*this); }

bool Type::isInteger() const { return isa<IntegerType>(*this); }
// Accepts any signedness: a signed, an unsigned and a signless 32-bit integer all pass
// isInteger(32). Callers that need one kind must use the signless, signed or unsigned test.
bool Type::isInteger(unsigned width) const {
  auto intType = dyn_cast<IntegerType>(*this);
  return intType && intType.getWidth() == width;
}
bool Type::isSignlessInteger() const {
  auto intType = dyn_cast<IntegerType>(*this);
  return intType && intType.isSignless();
}
// Both the signedness and the width must match: a signed 32-bit integer passes isInteger(32) but
// fails here.
bool Type::isSignlessInteger(unsigned width) const {
  // Reads the record in place: generated checkers ask this of every index.
  auto intType = dyn_cast<IntegerType>(*this);
  if (!intType)
    return false;
  const detail::IntegerTypeStorage *storage = intType.getImpl();
  return storage->signedness == IntegerType::Signless && storage->width == width;
}
bool Type::isSignedInteger() const {
  auto intType = dyn_cast<IntegerType>(*this);
  return intType && intType.isSigned();
}
bool Type::isSignedInteger(unsigned width) const {
  auto intType = dyn_cast<IntegerType>(*this);
  return intType && intType.isSigned() && intType.getWidth() == width;
}
bool Type::isUnsignedInteger() const {
  auto intType = dyn_cast<IntegerType>(*this);
  return intType && intType.isUnsigned();
}
bool Type::isUnsignedInteger(unsigned width) const {
  auto intType = dyn_cast<IntegerType>(*this);
  return intType && intType.isUnsigned() && intType.getWidth() == width;
}
// Built on isInteger(), so signed and unsigned integers pass too; the isSignless variants below
// turn them away.
bool Type::isIntOrIndex() const { return isInteger() || isIndex(); }
bool Type::isIntOrFloat() const { return isInteger() || isFloat(); }
bool Type::isIntOrIndexOrFloat() const {
  return isInteger() || isIndex() || isFloat();
}
bool Type::isSignlessIntOrIndex() const {
  return isSignlessInteger() || isIndex();
}
// Signedness restricts the integers only; floats of every width pass, and index does not.
bool Type::isSignlessIntOrFloat() const {
  return isSignlessInteger() || isFloat();
}
bool Type::isSignlessIntOrIndexOrFloat() const {
  return isSignlessInteger() || isIndex() || isFloat();
}

// Returns 0 for a type that is neither integer nor float. That includes index, which has no width
// to give here, so callers must rule out 0 before they divide by the result or size something with
// it.
unsigned Type::getIntOrFloatBitWidth() const {
  if (auto intType = dyn_cast<IntegerType>(*this))
    return intType.getWidth();
  if (auto floatType = dyn_cast<FloatType>(*this))
    return floatType.getWidth();
  return 0;
}
