//===- Builders.cpp - Making types, attributes and ops --------------------===//

#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinTypeInterfaces.h"
#include "pelmo/IR/IRMapping.h"
#include "pelmo/IR/Location.h"

namespace pelmo {

//===----------------------------------------------------------------------===//
// Builder: locations and types
//===----------------------------------------------------------------------===//

Location Builder::getUnknownLoc() { return UnknownLoc::get(context); }

// No context is passed here, as the filename attribute already belongs to one; the text overload
// below has to supply the builder's.
Location Builder::getFileLineColLoc(StringAttr filename, unsigned line, unsigned column) {
  return FileLineColLoc::get(filename, line, column);
}

Location Builder::getFileLineColLoc(StringRef filename, unsigned line, unsigned column) {
  return FileLineColLoc::get(context, filename, line, column);
}

IntegerType Builder::getI1Type() { return getIntegerType(1); }
IntegerType Builder::getI2Type() { return getIntegerType(2); }
IntegerType Builder::getI4Type() { return getIntegerType(4); }
IntegerType Builder::getI8Type() { return getIntegerType(8); }
IntegerType Builder::getI16Type() { return getIntegerType(16); }
IntegerType Builder::getI32Type() { return getIntegerType(32); }
IntegerType Builder::getI64Type() { return getIntegerType(64); }
IntegerType Builder::getIntegerType(unsigned width) { return IntegerType::get(context, width); }
// Picks an explicitly signed or unsigned type, distinct from the signless type of the same width
// made by the overload above.
IntegerType Builder::getIntegerType(unsigned width, bool isSigned) {
  return IntegerType::get(context, width,
                          isSigned ? IntegerType::Signed : IntegerType::Unsigned);
}
IndexType Builder::getIndexType() { return IndexType::get(context); }
NoneType Builder::getNoneType() { return NoneType::get(context); }
Float16Type Builder::getF16Type() { return Float16Type::get(context); }
BFloat16Type Builder::getBF16Type() { return BFloat16Type::get(context); }
Float32Type Builder::getF32Type() { return Float32Type::get(context); }
Float64Type Builder::getF64Type() { return Float64Type::get(context); }

FunctionType Builder::getFunctionType(TypeRange inputs, TypeRange results) {
  // The ranges are copied into vectors because the type is built from contiguous arrays of Type,
  // while a TypeRange is only iterated over.
  SmallVector<Type, 4> in(inputs.begin(), inputs.end());
  SmallVector<Type, 4> out(results.begin(), results.end());
  return FunctionType::get(context, in, out);
}

//===----------------------------------------------------------------------===//
// Builder: attributes
//===----------------------------------------------------------------------===//

UnitAttr Builder::getUnitAttr() { return UnitAttr::get(context); }
BoolAttr Builder::getBoolAttr(bool value) { return BoolAttr::get(context, value); }
IntegerAttr Builder::getIntegerAttr(Type type, int64_t value) {
  return IntegerAttr::get(type, value);
}
IntegerAttr Builder::getIntegerAttr(Type type, const APInt &value) {
  return IntegerAttr::get(type, value);
}
// The argument widens to int64_t with its sign, so -1 stays -1 and is stored as eight one bits.
IntegerAttr Builder::getI8IntegerAttr(int8_t value) {
  return IntegerAttr::get(getI8Type(), value);
}
IntegerAttr Builder::getI16IntegerAttr(int16_t value) {
  return IntegerAttr::get(getI16Type(), value);
}
IntegerAttr Builder::getI32IntegerAttr(int32_t value) {
  return IntegerAttr::get(getI32Type(), value);
}
IntegerAttr Builder::getI64IntegerAttr(int64_t value) {
  return IntegerAttr::get(getI64Type(), value);
}
// The attribute's type is the signed 32-bit one, so it is not equal to what getI32IntegerAttr
// gives for the same number.
IntegerAttr Builder::getSI32IntegerAttr(int32_t value) {
  return IntegerAttr::get(getIntegerType(32, /*isSigned=*/true), value);
}
IntegerAttr Builder::getUI32IntegerAttr(uint32_t value) {
  // Widening from uint32_t fills with zeros, so 4294967295 is passed as that positive number and
  // not as -1.
  return IntegerAttr::get(getIntegerType(32, /*isSigned=*/false), int64_t(value));
}
IntegerAttr Builder::getIndexAttr(int64_t value) { return IntegerAttr::get(getIndexType(), value); }
FloatAttr Builder::getFloatAttr(Type type, double value) { return FloatAttr::get(type, value); }
FloatAttr Builder::getF32FloatAttr(float value) { return FloatAttr::get(getF32Type(), value); }
FloatAttr Builder::getF64FloatAttr(double value) { return FloatAttr::get(getF64Type(), value); }
// The Twine is flattened into a temporary string that lives until the end of this statement.
StringAttr Builder::getStringAttr(const Twine &text) {
  return StringAttr::get(context, text.str());
}
TypeAttr Builder::getTypeAttr(Type type) { return TypeAttr::get(type); }
ArrayAttr Builder::getArrayAttr(ArrayRef<Attribute> values) {
  return ArrayAttr::get(context, values);
}
// Entries may come in any order and repeat a name; DictionaryAttr::get sorts them and keeps the
// last of equal names.
DictionaryAttr Builder::getDictionaryAttr(ArrayRef<NamedAttribute> values) {
  return DictionaryAttr::get(context, values);
}
// The dense form holds raw numbers in one attribute, while getI32ArrayAttr below makes an
// ArrayAttr with an IntegerAttr per element. The two are different attribute kinds, and code
// expecting one will not match the other.
DenseI32ArrayAttr Builder::getDenseI32ArrayAttr(ArrayRef<int32_t> values) {
  return DenseI32ArrayAttr::get(context, values);
}
DenseI64ArrayAttr Builder::getDenseI64ArrayAttr(ArrayRef<int64_t> values) {
  return DenseI64ArrayAttr::get(context, values);
}
ArrayAttr Builder::getI32ArrayAttr(ArrayRef<int32_t> values) {
  SmallVector<Attribute, 8> attrs;
  for (int32_t v : values)
    attrs.push_back(getI32IntegerAttr(v));
  return getArrayAttr(attrs);
}
// Each element becomes an attribute of its own, so {1, 1} gives an array of two handles to a
// 64-bit integer attribute.
ArrayAttr Builder::getI64ArrayAttr(ArrayRef<int64_t> values) {
  SmallVector<Attribute, 8> attrs;
  for (int64_t v : values)
    attrs.push_back(getI64IntegerAttr(v));
  return getArrayAttr(attrs);
}
ArrayAttr Builder::getStrArrayAttr(ArrayRef<StringRef> values) {
  SmallVector<Attribute, 8> attrs;
  for (StringRef v : values)
    attrs.push_back(StringAttr::get(context, v));
  return getArrayAttr(attrs);
}
// Types cannot be array elements directly, so each one is wrapped in a TypeAttr.
ArrayAttr Builder::getTypeArrayAttr(TypeRange values) {
  SmallVector<Attribute, 8> attrs;
  for (Type v : values)
    attrs.push_back(TypeAttr::get(v));
  return getArrayAttr(attrs);
}
NamedAttribute Builder::getNamedAttr(StringRef name, Attribute value) {
  return NamedAttribute(StringAttr::get(context, name), value);
}

/// The scalar `value` (0 or 1) of an integer, index or float type; null for
/// a float type without a value format (f128), which holds no constants.
static Attribute getScalarAttr(Type type, int value) {
  if (isa<IntegerType, IndexType>(type))
    return IntegerAttr::get(type, int64_t(value));
  if (auto floatType = dyn_cast<FloatType>(type)) {
    // Checked before the format is asked for, so that a type without one gives null.
    if (!floatType.hasFloatSemantics())
      return Attribute();
    const kesto::fltSemantics &semantics = floatType.getFloatSemantics();
    // Zero has a fixed encoding; only other values are rounded from a double.
    if (value == 0)
      return FloatAttr::get(type, kesto::APFloat::getZero(semantics));
    // The value is made in the type's own format, which FloatAttr::verify expects: it compares the
    // formats of value and type.
    return FloatAttr::get(type, kesto::APFloat(semantics, double(value)));
  }
  // Every other kind of type ends up here and gets null, which the callers below pass on.
  return Attribute();
}

// Gives the zero of a scalar type or of a whole vector, and null when there is none. Callers must
// test the result, since an unsupported type raises no diagnostic.
Attribute Builder::getZeroAttr(Type type) {
  if (auto vector = dyn_cast<VectorType>(type)) {
    Attribute element = getScalarAttr(vector.getElementType(), 0);
    if (!element)
      return Attribute();
    // One value is enough for a vector of any size, as a single stored element is read as a splat.
    // For vector<4xf32> this stores one 0.0 rather than four.
    return DenseElementsAttr::get(cast<ShapedType>(type), ArrayRef<Attribute>(element));
  }
  return getScalarAttr(type, 0);
}

// Works like getZeroAttr, with every element set to one; this too can be null.
Attribute Builder::getOneAttr(Type type) {
  if (auto vector = dyn_cast<VectorType>(type)) {
    Attribute element = getScalarAttr(vector.getElementType(), 1);
    if (!element)
      return Attribute();
    return DenseElementsAttr::get(cast<ShapedType>(type), ArrayRef<Attribute>(element));
  }
  return getScalarAttr(type, 1);
}

//===----------------------------------------------------------------------===//
// OpBuilder
//===----------------------------------------------------------------------===//

OpBuilder::Listener::~Listener() = default;
// Both notifications do nothing by default, so a listener overrides just those it needs.
void OpBuilder::Listener::notifyOperationInserted(Operation *, InsertPoint) {}
void OpBuilder::Listener::notifyBlockInserted(Block *, Region *, Region::iterator) {}

OpBuilder::OpBuilder(Region *region, Listener *listener)
    : Builder(region->getContext()), listener(listener) {
  // An empty region has no block to point into, so the builder starts without an insertion point
  // and ops it makes stay detached until one is set.
  if (!region->empty())
    setInsertionPointToStart(&region->front());
}

OpBuilder::OpBuilder(Operation *op, Listener *listener)
    : Builder(op->getContext()), listener(listener) {
  // A detached op gives no position either, and the builder then supplies only its context.
  if (op->getBlock())
    setInsertionPoint(op);
}

// Places new ops where the value can be used. An op's result is available after that op; a block
// argument has no defining op and is available from the start of its block.
void OpBuilder::setInsertionPointAfterValue(Value value) {
  if (Operation *op = value.getDefiningOp())
    setInsertionPointAfter(op);
  else
    setInsertionPointToStart(cast<BlockArgument>(value).getOwner());
}

Block *OpBuilder::createBlock(Region *parent, Region::iterator insertBefore,
                              TypeRange argTypes, ArrayRef<Location> locs) {
  auto *newBlock = new Block();
  // Arguments are added before the block is linked in and announced, so a listener sees it
  // complete.
  newBlock->addArguments(argTypes, locs);
  parent->getBlocks().insert(insertBefore, newBlock);
  // The insertion point moves into the new block. Callers that want to go on where they were must
  // save the old position first.
  setInsertionPointToEnd(newBlock);
  // A null region and a default iterator tell the listener that the block had no earlier place, so
  // it is new and not moved.
  if (listener)
    listener->notifyBlockInserted(newBlock, nullptr, Region::iterator());
  return newBlock;
}

Block *OpBuilder::createBlock(Block *insertBefore, TypeRange argTypes,
                              ArrayRef<Location> locs) {
  // The existing block supplies both the region and the position, so it must be attached to a
  // region.
  return createBlock(insertBefore->getParent(), Region::iterator(insertBefore), argTypes,
                     locs);
}

// The common end of the create and clone paths. The op goes in front of point, which itself does
// not move, so successive inserts come out in call order. Without a block the op is left detached
// and the caller has to take care of it.
Operation *OpBuilder::insert(Operation *op) {
  if (block)
    block->getOperations().insert(point, op);
  if (listener)
    listener->notifyOperationInserted(op, InsertPoint());
  return op;
}

Operation *OpBuilder::create(const OperationState &state) {
  Operation *op = Operation::create(state);
  // A failed creation is passed on as null, with nothing inserted and no listener call.
  if (!op)
    return nullptr;
  return insert(op);
}

Operation *OpBuilder::create(Location loc, StringAttr opName, ValueRange operands,
                             TypeRange types, ArrayRef<NamedAttribute> attributes,
                             BlockRange successors,
                             MutableArrayRef<std::unique_ptr<Region>> regions) {
  // The name is resolved in the context of the location, so the location and the builder must
  // share one.
  OperationState state(loc, OperationName(opName.getValue(), loc.getContext()), operands,
                       types, attributes, successors, regions);
  return create(state);
}

Operation *OpBuilder::clone(Operation &op, IRMapping &mapper) {
  return insert(op.clone(mapper));
}

// The mapper is local, so the pairing of old and new values is lost on return. Callers that need
// it use the overload that takes a mapper.
Operation *OpBuilder::clone(Operation &op) {
  IRMapping mapper;
  return clone(op, mapper);
}

Operation *OpBuilder::cloneWithoutRegions(Operation &op, IRMapping &mapper) {
  return insert(op.cloneWithoutRegions(mapper));
}

// Ends the program with a message naming the op; it is not a recoverable diagnostic.
void OpBuilder::reportUnregisteredBuild(StringRef opName) {
  report_fatal_error("building op '" + Twine(opName) +
                     "' but it is not registered in this context: is its dialect loaded?");
}

} // namespace pelmo
