//===- MemRefOps.cpp - The "memref" dialect -------------------------------===//

#include "pelmo/Dialect/MemRef/MemRefOps.h"

#include "pelmo/Dialect/Arith/ArithOps.h"
#include "pelmo/Dialect/MemRef/MemRefInterfaces.h"

#include "../Utils/CastOpSyntax.h"

// Defines how the memref allocation, cast and dimension ops are built, checked, parsed and
// printed. The build and parse methods only assemble operands and types; the rules on ranks, sizes
// and index types sit in the verify methods, so a freshly built op may still be invalid. Cast
// checking rests on one comparison of shape and layout, run under a loose rule for validity and a
// strict one for folding. At the end, a helper yields one memref size, either as a constant
// attribute or through newly created ops.
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::memref::MemRefDialect)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::memref::AllocOp)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::memref::CastOp)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::memref::DimOp)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::memref::IndexedAccessOpInterface)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::memref::IndexedMemCopyOpInterface)

namespace pelmo {
namespace memref {

MemRefDialect::MemRefDialect(PelmoContext *context)
    : Dialect(getDialectNamespace(), context, TypeID::get<MemRefDialect>()) {
  addOperations<AllocOp, CastOp, DimOp>();
}

MemRefDialect::~MemRefDialect() = default;

//===----------------------------------------------------------------------===//
// AllocOp
//===----------------------------------------------------------------------===//

void AllocOp::build(OpBuilder &, OperationState &state, MemRefType type,
                    ValueRange dynamicSizes) {
  state.addOperands(dynamicSizes);
  state.addTypes(type);
}

AllocOp AllocOp::create(OpBuilder &builder, Location loc, MemRefType type,
                        ValueRange dynamicSizes) {
  return builder.create<AllocOp>(loc, type, dynamicSizes);
}

// Ties the operand count to the type: each dynamic dimension needs exactly one size operand.
// `memref<?x4x?xf32>` has two dynamic dimensions, so it takes two index operands, while
// `memref<4xf32>` takes none.
LogicalResult AllocOp::verify() {
  auto type = dyn_cast<MemRefType>(getType());
  if (!type)
    return emitOpError("requires a ranked memref result, found ") << getType();
  OperandRange sizes = getDynamicSizes();
  int64_t numDynamic = ShapedType(type).getNumDynamicDims();
  if (int64_t(sizes.size()) != numDynamic)
    return emitOpError("has ") << sizes.size() << " dynamic size operands, but the memref type "
                               << "has " << numDynamic << " dynamic dimensions";
  // Runs after the count check, so a wrong number of operands is reported before a wrong operand
  // type.
  for (size_t i = 0; i < sizes.size(); ++i)
    if (!sizes[i].getType().isIndex())
      return emitOpError("dynamic size operand #") << i << " must be of index type, found "
                                                   << sizes[i].getType();
  return success();
}

// Attaches the allocation effect to the result value rather than to the op as a whole, so an
// effect query can tell which memref the new memory belongs to.
void AllocOp::getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &effects) {
  effects.push_back(MemoryEffects::EffectInstance(MemoryEffects::Allocate::get(),
                                                  Value(getOperation()->getResult(0))));
}

// `(%n, ...) : memref<...>`
ParseResult AllocOp::parse(OpAsmParser &parser, OperationState &result) {
  SmallVector<OpAsmParser::UnresolvedOperand, 2> sizes;
  MemRefType type;
  // The sizes come before the type in the text, but they need no type of their own because they
  // are resolved as index values. Their number is not compared with the type here; verify does
  // that.
  if (failed(parser.parseOperandList(sizes, AsmParser::Delimiter::Paren)) ||
      failed(parser.parseOptionalAttrDict(result.attributes)) ||
      failed(parser.parseColonType(type)) ||
      failed(parser.resolveOperands(sizes, parser.getBuilder().getIndexType(),
                                    result.operands)))
    return failure();
  result.addTypes(type);
  return success();
}

void AllocOp::print(OpAsmPrinter &printer) {
  printer << '(';
  printer.printOperands(getDynamicSizes());
  printer << ')';
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
  printer << " : " << getType();
}

//===----------------------------------------------------------------------===//
// CastOp
//===----------------------------------------------------------------------===//

void CastOp::build(OpBuilder &, OperationState &state, Type resultType, Value source) {
  state.addOperands(source);
  state.addTypes(resultType);
}

CastOp CastOp::create(OpBuilder &builder, Location loc, Type resultType, Value source) {
  return builder.create<CastOp>(loc, resultType, source);
}

namespace {
/// How a size, stride or offset may change across a cast.
enum class ExtentRule {
  /// Either side dynamic, or both equal (the cast's own check).
  Compatible,
  /// Equal, or static turned dynamic (a cast a user may look through).
  OnlyForgets,
};
} // namespace

// Compares one extent. 4 to 4 and 4 to dynamic pass under both rules, dynamic to 4 passes only
// under Compatible, and 4 to 5 passes under neither.
static bool extentsAllowed(ExtentRule rule, int64_t from, int64_t to) {
  if (from == to || ShapedType::isDynamic(to))
    return true;
  return rule == ExtentRule::Compatible && ShapedType::isDynamic(from);
}

// A difference in length is a rank mismatch and fails at once, which also keeps the indexing of
// `to` in range. Two empty lists, as for rank 0, are accepted.
static bool extentsAllowed(ExtentRule rule, ArrayRef<int64_t> from, ArrayRef<int64_t> to) {
  if (from.size() != to.size())
    return false;
  for (size_t i = 0; i < from.size(); ++i)
    if (!extentsAllowed(rule, from[i], to[i]))
      return false;
  return true;
}

/// Two ranked memrefs: the same element type, memory space and rank, sizes
/// and layout related by `rule`. Layouts without strides (general affine
/// maps) must be identical.
static bool rankedCastAllowed(ExtentRule rule, MemRefType from, MemRefType to) {
  if (from.getElementType() != to.getElementType() ||
      from.getMemorySpace() != to.getMemorySpace() ||
      !extentsAllowed(rule, from.getShape(), to.getShape()))
    return false;
  SmallVector<int64_t, 4> fromStrides, toStrides;
  int64_t fromOffset = 0, toOffset = 0;
  // Both queries run before either result is tested, because the next check has to tell "neither
  // is strided" from "only one is strided". The strides and offsets are compared only when both
  // queries succeeded.
  bool fromStrided = succeeded(from.getStridesAndOffset(fromStrides, fromOffset));
  bool toStrided = succeeded(to.getStridesAndOffset(toStrides, toOffset));
  if (!fromStrided || !toStrided)
    return !fromStrided && !toStrided && from.getLayout() == to.getLayout();
  // Offset and strides follow the same rule as the sizes. Under OnlyForgets an offset may go from
  // 0 to dynamic but not from dynamic to 0.
  return extentsAllowed(rule, fromOffset, toOffset) &&
         extentsAllowed(rule, fromStrides, toStrides);
}

// Null types and types that are not memrefs are rejected first, so the later casts work on present
// types. Two ranked types go through the full comparison; if just one is ranked, there is no shape
// to compare and element type and memory space decide.
bool CastOp::areCastCompatible(Type from, Type to) {
  auto fromType = dyn_cast_if_present<BaseMemRefType>(from);
  auto toType = dyn_cast_if_present<BaseMemRefType>(to);
  if (!fromType || !toType)
    return false;
  auto fromRanked = dyn_cast<MemRefType>(from);
  auto toRanked = dyn_cast<MemRefType>(to);
  if (fromRanked && toRanked)
    return rankedCastAllowed(ExtentRule::Compatible, fromRanked, toRanked);
  // Ranked to unranked or back; unranked to unranked changes nothing.
  if (!fromRanked && !toRanked)
    return false;
  return fromType.getElementType() == toType.getElementType() &&
         fromType.getMemorySpace() == toType.getMemorySpace();
}

// Tells whether a user of the cast may take the cast's source instead. That holds when the cast
// only loses static information: `memref<4xf32>` to `memref<?xf32>` qualifies, the reverse does
// not, since the user would lose the static 4. A null cast or an unranked type on either side
// gives false.
bool CastOp::canFoldIntoConsumerOp(CastOp castOp) {
  if (!castOp)
    return false;
  auto source = dyn_cast<MemRefType>(castOp.getSource().getType());
  auto result = dyn_cast<MemRefType>(castOp.getType());
  return source && result && rankedCastAllowed(ExtentRule::OnlyForgets, source, result);
}

// Direction does not matter for validity: a cast that adds static information passes here even
// though canFoldIntoConsumerOp refuses it.
LogicalResult CastOp::verify() {
  Type sourceType = getSource().getType();
  if (!areCastCompatible(sourceType, getType()))
    return emitOpError("operand type ") << sourceType << " and result type " << getType()
                                        << " are cast incompatible";
  return success();
}

// `%m : memref<4xf32> to memref<?xf32>`
ParseResult CastOp::parse(OpAsmParser &parser, OperationState &result) {
  return pelmo::detail::parseCastOpSyntax(parser, result);
}

void CastOp::print(OpAsmPrinter &printer) { pelmo::detail::printCastOpSyntax(printer, getOperation()); }

//===----------------------------------------------------------------------===//
// DimOp
//===----------------------------------------------------------------------===//

void DimOp::build(OpBuilder &builder, OperationState &state, Value source, Value index) {
  state.addOperands(source);
  state.addOperands(index);
  state.addTypes(builder.getIndexType());
}

DimOp DimOp::create(OpBuilder &builder, Location loc, Value source, Value index) {
  return builder.create<DimOp>(loc, source, index);
}

// Looks through the index operand to the arith constant that defines it. The result is empty when
// the index has no defining op, such as a block argument, comes from another op, or the constant
// holds no integer. The value is not range checked; callers compare it with the rank.
std::optional<int64_t> DimOp::getConstantIndex() {
  auto constant = dyn_cast_if_present<arith::ConstantOp>(getIndex().getDefiningOp());
  if (!constant)
    return std::nullopt;
  auto value = dyn_cast_if_present<IntegerAttr>(constant.getValue());
  if (!value)
    return std::nullopt;
  return value.getInt();
}

LogicalResult DimOp::verify() {
  Type sourceType = getSource().getType();
  if (!isa<BaseMemRefType>(sourceType))
    return emitOpError("requires a memref source, found ") << sourceType;
  if (!getIndex().getType().isIndex())
    return emitOpError("requires an index operand, found ") << getIndex().getType();
  if (!getType().isIndex())
    return emitOpError("requires an index result, found ") << getType();
  // Bounds can be checked only if the rank and the index are both known. For `memref<?x4xf32>` the
  // constants 0 and 1 pass and 2 is an error; an index computed at run time or an unranked source
  // is accepted.
  auto ranked = dyn_cast<MemRefType>(sourceType);
  std::optional<int64_t> index = getConstantIndex();
  if (ranked && index && (*index < 0 || *index >= ranked.getRank()))
    return emitOpError("index ") << *index << " is out of bounds for a memref of rank "
                                 << ranked.getRank();
  return success();
}

// The op may be executed ahead of its original place only when its index is proven in range, which
// takes a ranked source and a constant index. An unknown index might be out of range on a path
// that never reached the op, so it stays where it is.
Speculation::Speculatability DimOp::getSpeculatability() {
  auto ranked = dyn_cast<MemRefType>(getSource().getType());
  std::optional<int64_t> index = getConstantIndex();
  if (ranked && index && *index >= 0 && *index < ranked.getRank())
    return Speculation::Speculatable;
  return Speculation::NotSpeculatable;
}

// `%m, %i : memref<?x4xf32>`
ParseResult DimOp::parse(OpAsmParser &parser, OperationState &result) {
  OpAsmParser::UnresolvedOperand source, index;
  Type sourceType;
  Type indexType = parser.getBuilder().getIndexType();
  if (failed(parser.parseOperand(source)) || failed(parser.parseComma()) ||
      failed(parser.parseOperand(index)) ||
      failed(parser.parseOptionalAttrDict(result.attributes)) ||
      failed(parser.parseColonType(sourceType)) ||
      failed(parser.resolveOperand(source, sourceType, result.operands)) ||
      failed(parser.resolveOperand(index, indexType, result.operands)))
    return failure();
  result.addTypes(indexType);
  return success();
}

void DimOp::print(OpAsmPrinter &printer) {
  printer << ' ' << getSource() << ", " << getIndex();
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
  printer << " : " << getSource().getType();
}

//===----------------------------------------------------------------------===//
// getMixedSize
//===----------------------------------------------------------------------===//

OpFoldResult getMixedSize(OpBuilder &builder, Location loc, Value memref, int64_t dim) {
  // A null value, an unranked memref or a dimension outside the rank yields a null OpFoldResult,
  // so callers must test for that before using it.
  auto type = memref ? dyn_cast<MemRefType>(memref.getType()) : MemRefType();
  if (!type || dim < 0 || dim >= type.getRank())
    return OpFoldResult();
  int64_t size = type.getShape()[dim];
  // A static size needs no new ops: for `memref<?x4xf32>`, dimension 1 returns the index attribute
  // 4, while dimension 0 goes on to create a constant 0 and a dim op.
  if (!ShapedType::isDynamic(size))
    return builder.getIndexAttr(size);
  PelmoContext *context = builder.getContext();
  // Both dialects are loaded before the first create call, since the caller's context may not have
  // them yet and the ops below belong to them.
  context->getOrLoadDialect<arith::ArithDialect>();
  context->getOrLoadDialect<MemRefDialect>();
  auto index = arith::ConstantOp::create(builder, loc, builder.getIndexType(),
                                         builder.getIndexAttr(dim));
  auto dimOp = DimOp::create(builder, loc, memref, index.getOperation()->getResult(0));
  return Value(dimOp.getOperation()->getResult(0));
}

} // namespace memref
} // namespace pelmo
