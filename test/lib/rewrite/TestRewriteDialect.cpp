//===- TestRewriteDialect.cpp - Ops for the rewriting tests ---------------===//

#include "TestRewriteDialect.h"

#include "../TestOpSyntax.h"

#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypeInterfaces.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/Rewrite/FoldUtils.h"
#include "pelmo/Rewrite/Matchers.h"
#include "pelmo/Rewrite/PatternMatch.h"

#include <algorithm>

namespace pelmo {
namespace testrw {

//===----------------------------------------------------------------------===//
// Dialect
//===----------------------------------------------------------------------===//

TestRewriteDialect::TestRewriteDialect(PelmoContext *context)
    : Dialect(getDialectNamespace(), context, TypeID::get<TestRewriteDialect>()) {
  // An op class has to be in this list for the context to know it, so a new op needs an entry
  // here.
  addOperations<ConstantOp, AddOp, SubOp, NegateOp, SizesOp, LoadOp, StoreOp, BarrierOp, WaitOp,
                FlipOp>();
}


Operation *TestRewriteDialect::materializeConstant(OpBuilder &builder, Attribute value, Type type,
                                                   Location loc) {
  // Null means that no testrw.constant can hold the value: it is not an IntegerAttr, its type
  // differs from the requested one, or the type is neither integer nor index. The splat that
  // AddOp::fold returns for vectors is such a case.
  auto integer = dyn_cast<IntegerAttr>(value);
  if (!integer || integer.getType() != type || !isa<IntegerType, IndexType>(type))
    return nullptr;
  return builder.create<ConstantOp>(loc, integer).getOperation();
}

/// Of two adjacent barriers the second does all the first does.
static LogicalResult eraseBarrierBeforeBarrier(BarrierOp op, PatternRewriter &rewriter) {
  // Adjacent means the very next op in the block, with nothing in between. The matched op is the
  // one erased, and the later barrier stays to be matched against its own successor, so a run of
  // three comes down to one.
  Operation *next = op.getOperation()->getNextNode();
  if (!next || !isa<BarrierOp>(next))
    return rewriter.notifyMatchFailure(op, "not followed by a testrw.barrier");
  rewriter.eraseOp(op.getOperation());
  return success();
}

void TestRewriteDialect::getCanonicalizationPatterns(RewritePatternSet &patterns) const {
  patterns.add(eraseBarrierBeforeBarrier);
}

//===----------------------------------------------------------------------===//
// ConstantOp
//===----------------------------------------------------------------------===//

void ConstantOp::build(OpBuilder &, OperationState &state, IntegerAttr value) {
  state.addAttribute("value", value);
  state.addTypes(value.getType());
}

LogicalResult ConstantOp::verify() {
  IntegerAttr value = getValue();
  // The null test comes first because the comparison below reads the attribute's type.
  if (!value)
    return emitOpError("requires an integer attribute 'value'");
  Type type = getOperation()->getResult(0).getType();
  if (value.getType() != type)
    return emitOpError("value of type ") << value.getType() << " for a result of type " << type;
  return success();
}

OpFoldResult ConstantOp::fold(ArrayRef<Attribute>) { return getValue(); }

ParseResult ConstantOp::parse(OpAsmParser &parser, OperationState &result) {
  int64_t value = 0;
  Type type;
  // The number precedes its type in the text, so it is held as int64_t until the type is known. `7
  // : i32` then becomes an i32 attribute of value 7.
  if (parser.parseInteger(value) || parser.parseOptionalAttrDict(result.attributes) ||
      parser.parseColonType(type))
    return failure();
  if (!isa<IntegerType, IndexType>(type))
    return parser.emitError(parser.getCurrentLocation(), "expected an integer or index type");
  result.addAttribute("value", IntegerAttr::get(type, value));
  result.addTypes(type);
  return success();
}

void ConstantOp::print(OpAsmPrinter &printer) {
  printer << ' ' << getValue().getInt();
  // 'value' sits in the same attribute list as the extra attributes. It has already been printed
  // as the leading number, so it is filtered out to keep it from appearing twice.
  SmallVector<NamedAttribute, 2> others;
  for (const NamedAttribute &attr : getOperation()->getDiscardableAttrs())
    if (attr.getName().getValue() != "value")
      others.push_back(attr);
  printer.printOptionalAttrDict(others);
  printer << " : " << getOperation()->getResult(0).getType();
}

//===----------------------------------------------------------------------===//
// Binary ops
//===----------------------------------------------------------------------===//

static void printBinaryOp(Operation *op, OpAsmPrinter &printer) {
  test::printBinaryOpSyntax(printer, op, op->getResult(0).getType());
}

ParseResult AddOp::parse(OpAsmParser &parser, OperationState &result) {
  return test::parseBinaryOpSyntax(parser, result);
}
void AddOp::print(OpAsmPrinter &printer) { printBinaryOp(getOperation(), printer); }
ParseResult SubOp::parse(OpAsmParser &parser, OperationState &result) {
  return test::parseBinaryOpSyntax(parser, result);
}
void SubOp::print(OpAsmPrinter &printer) { printBinaryOp(getOperation(), printer); }

OpFoldResult AddOp::fold(ArrayRef<Attribute> operands) {
  // Adding zero folds even if the left side is not constant, and yields an existing Value instead
  // of an attribute. A zero on the left gets no such shortcut: it folds only when the right side
  // is constant too.
  if (matchPattern(getRhs(), m_Zero()))
    return getLhs();
  APInt lhs, rhs;
  // APInt addition needs equal widths, hence the last test. The empty result means that nothing
  // was folded.
  if (!matchPattern(operands[0], m_ConstantInt(&lhs)) ||
      !matchPattern(operands[1], m_ConstantInt(&rhs)) || lhs.getBitWidth() != rhs.getBitWidth())
    return {};
  Type type = getOperation()->getResult(0).getType();
  // For a vector, each operand matched as one integer, so a single sum serves for all elements:
  // splats of 3 and 4 give a splat of 7. The sum wraps at the element width; in i8, 100 + 100
  // gives -56.
  if (auto vector = dyn_cast<VectorType>(type)) {
    Attribute element = IntegerAttr::get(vector.getElementType(), lhs + rhs);
    return DenseElementsAttr::get(cast<ShapedType>(type), ArrayRef<Attribute>(element));
  }
  return IntegerAttr::get(type, lhs + rhs);
}

namespace {
/// x - c -> x + (-c).
struct SubOfConstant : public OpRewritePattern<SubOp> {
  using OpRewritePattern::OpRewritePattern;
  LogicalResult matchAndRewrite(SubOp op, PatternRewriter &rewriter) const override {
    APInt value;
    if (!matchPattern(op.getRhs(), m_ConstantInt(&value)))
      return rewriter.notifyMatchFailure(op, "subtrahend is not a constant integer");
    // A splat vector can match as a constant integer too, but testrw.constant is built from a
    // scalar attribute. Bailing out here happens before anything has been created, so a failed
    // match leaves the IR untouched.
    Type type = op.getRhs().getType();
    if (!isa<IntegerType, IndexType>(type))
      return rewriter.notifyMatchFailure(op, [&](Diagnostic &diag) {
        diag << "no scalar constant of type " << type;
      });
    // The negation may wrap and the result is still right: in i8, -(-128) is -128 again, and x -
    // (-128) equals x + (-128) modulo 256. The constant is created before the add, so its
    // definition precedes its use.
    auto negated = rewriter.create<ConstantOp>(op.getLoc(), IntegerAttr::get(type, -value));
    rewriter.replaceOpWithNewOp<AddOp>(op.getOperation(), op.getLhs(),
                                       negated.getOperation()->getResult(0));
    return success();
  }
};

/// -(-x) -> x.
struct DoubleNegation : public OpRewritePattern<NegateOp> {
  using OpRewritePattern::OpRewritePattern;
  LogicalResult matchAndRewrite(NegateOp op, PatternRewriter &rewriter) const override {
    // A block argument has no defining op; the null pointer then counts as no match.
    auto inner = dyn_cast_if_present<NegateOp>(op.getInput().getDefiningOp());
    if (!inner)
      return rewriter.notifyMatchFailure(op, "operand not defined by a testrw.negate");
    // Uses of the outer negate move to the inner one's input. The inner negate is left in place,
    // since it may have other users.
    rewriter.replaceOp(op.getOperation(), ValueRange(inner.getInput()));
    return success();
  }
};

/// A wait followed by a wait: the first takes the smaller count, the
/// second goes.
struct FuseWaits : public OpRewritePattern<WaitOp> {
  using OpRewritePattern::OpRewritePattern;
  LogicalResult matchAndRewrite(WaitOp op, PatternRewriter &rewriter) const override {
    auto next = dyn_cast_if_present<WaitOp>(op.getOperation()->getNextNode());
    if (!next)
      return rewriter.notifyMatchFailure(op, "not followed by a testrw.wait");
    auto first = op.getOperation()->getAttrOfType<IntegerAttr>("count");
    auto second = next.getOperation()->getAttrOfType<IntegerAttr>("count");
    // Counts 5 then 2 leave one wait of 2, and so do 2 then 5. The update goes through
    // modifyOpInPlace so that the rewriter learns of it, and the second wait is erased afterwards,
    // once its count has been read.
    rewriter.modifyOpInPlace(op, [&] {
      if (second.getInt() < first.getInt())
        op.getOperation()->setAttr("count", second);
    });
    rewriter.eraseOp(next.getOperation());
    return success();
  }
};

/// Never done: toggles "flipped" on every application.
struct FlipForever : public OpRewritePattern<FlipOp> {
  using OpRewritePattern::OpRewritePattern;
  // The pattern matches its own result, so a driver that applies it until nothing changes will
  // stop only at a limit of its own.
  LogicalResult matchAndRewrite(FlipOp op, PatternRewriter &rewriter) const override {
    Operation *operation = op.getOperation();
    rewriter.modifyOpInPlace(operation, [&] {
      if (operation->hasAttr("flipped"))
        operation->removeAttr("flipped");
      else
        operation->setAttr("flipped", UnitAttr::get(operation->getContext()));
    });
    return success();
  }
};
} // namespace

void SubOp::getCanonicalizationPatterns(RewritePatternSet &patterns, PelmoContext *context) {
  patterns.add<SubOfConstant>(context);
}

//===----------------------------------------------------------------------===//
// NegateOp
//===----------------------------------------------------------------------===//

void NegateOp::build(OpBuilder &, OperationState &state, Value input) {
  state.addOperands(input);
  state.addTypes(input.getType());
}

void NegateOp::getCanonicalizationPatterns(RewritePatternSet &patterns, PelmoContext *context) {
  patterns.add<DoubleNegation>(context);
}

ParseResult NegateOp::parse(OpAsmParser &parser, OperationState &result) {
  OpAsmParser::UnresolvedOperand input;
  Type type;
  if (parser.parseOperand(input) || parser.parseOptionalAttrDict(result.attributes) ||
      parser.parseColonType(type) || parser.resolveOperand(input, type, result.operands))
    return failure();
  result.addTypes(type);
  return success();
}

void NegateOp::print(OpAsmPrinter &printer) {
  printer << ' ';
  printer.printOperand(getInput());
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
  printer << " : " << getInput().getType();
}

//===----------------------------------------------------------------------===//
// SizesOp
//===----------------------------------------------------------------------===//

ArrayRef<int64_t> SizesOp::getList(StringRef name) {
  // An attribute that is missing or of another kind reads as an empty list, so the accessors and
  // the printer can run on an op that verify would reject.
  auto list = getOperation()->getAttrOfType<DenseI64ArrayAttr>(name);
  return list ? list.asArrayRef() : ArrayRef<int64_t>();
}

static unsigned countMarkers(ArrayRef<int64_t> list) {
  unsigned markers = 0;
  for (int64_t entry : list)
    markers += ShapedType::isDynamic(entry);
  return markers;
}

// Sizes and strides share one operand list, sizes first, and the number of dynamic entries in
// static_sizes marks the split. With one such entry among the sizes and one among the strides,
// operand 0 is a size and operand 1 a stride. The min keeps the slice within the list when there
// are more markers than operands.
OperandRange SizesOp::getDynamicSizes() {
  unsigned count = std::min(countMarkers(getStaticSizes()), getOperation()->getNumOperands());
  return getOperation()->getOperands().slice(0, count);
}

// Takes whatever the sizes leave over without counting the stride markers; verify is what ties the
// two numbers together.
OperandRange SizesOp::getDynamicStrides() {
  unsigned first = getDynamicSizes().size();
  return getOperation()->getOperands().slice(first, getOperation()->getNumOperands() - first);
}

LogicalResult SizesOp::verify() {
  Operation *op = getOperation();
  // Both arrays are checked before counting, because getList would pass off a missing one as
  // empty.
  for (StringRef name : {"static_sizes", "static_strides"})
    if (!op->getAttrOfType<DenseI64ArrayAttr>(name))
      return emitOpError("requires a dense i64 array '") << name << "'";
  // Comparing the totals is enough: the sizes take their share first and the strides get the rest.
  unsigned markers = countMarkers(getStaticSizes()) + countMarkers(getStaticStrides());
  if (markers != op->getNumOperands())
    return emitOpError("has ") << markers << " dynamic entries but " << op->getNumOperands()
                               << " operands";
  for (Value operand : op->getOperands())
    if (!operand.getType().isIndex())
      return emitOpError("entries must be of index type");
  return success();
}

OpFoldResult SizesOp::fold(ArrayRef<Attribute>) {
  Operation *op = getOperation();
  PelmoContext *context = op->getContext();
  // Each mixed list joins static numbers and operands in entry order. Both are built before the op
  // is changed, since the accessors depend on its current attributes and operands.
  SmallVector<OpFoldResult, 4> sizes = getMixedValues(getStaticSizes(), getDynamicSizes(), context);
  SmallVector<OpFoldResult, 4> strides =
      getMixedValues(getStaticStrides(), getDynamicStrides(), context);
  // The && stops early: strides are tried only if no size could be folded. Once a size folds,
  // constant strides stay dynamic until fold is called again.
  if (failed(foldDynamicIndexList(sizes, /*onlyNonNegative=*/true, /*onlyNonZero=*/true)) &&
      failed(foldDynamicIndexList(strides, /*onlyNonNegative=*/true, /*onlyNonZero=*/true)))
    return {};
  SmallVector<Value, 4> dynamicValues;
  SmallVector<int64_t, 4> staticSizes, staticStrides;
  // Both lists append to the same dynamicValues, sizes first, as getDynamicSizes expects. If sizes
  // are [%c8, 4] with %c8 a constant 8, and strides are [%s], static_sizes becomes [8, 4] and the
  // operands shrink from {%c8, %s} to {%s}. Attributes and operands must change together to keep
  // the marker count right.
  dispatchIndexOpFoldResults(sizes, dynamicValues, staticSizes);
  dispatchIndexOpFoldResults(strides, dynamicValues, staticStrides);
  op->setAttr("static_sizes", DenseI64ArrayAttr::get(context, staticSizes));
  op->setAttr("static_strides", DenseI64ArrayAttr::get(context, staticStrides));
  op->setOperands(dynamicValues);
  // Returning the op's own result signals an update in place, not a replacement.
  return op->getResult(0);
}

ParseResult SizesOp::parse(OpAsmParser &parser, OperationState &result) {
  SmallVector<OpAsmParser::UnresolvedOperand, 4> dynamicSizes, dynamicStrides;
  DenseI64ArrayAttr staticSizes, staticStrides;
  if (parseDynamicIndexList(parser, dynamicSizes, staticSizes) ||
      parser.parseKeyword("strides") ||
      parseDynamicIndexList(parser, dynamicStrides, staticStrides) ||
      parser.parseOptionalAttrDict(result.attributes))
    return failure();
  Type index = IndexType::get(parser.getContext());
  // Sizes are resolved before strides to give the operand order the accessors split on. The text
  // names no type, since operands and result are all index.
  if (parser.resolveOperands(dynamicSizes, index, result.operands) ||
      parser.resolveOperands(dynamicStrides, index, result.operands))
    return failure();
  result.addAttribute("static_sizes", staticSizes);
  result.addAttribute("static_strides", staticStrides);
  result.addTypes(index);
  return success();
}

void SizesOp::print(OpAsmPrinter &printer) {
  printer << ' ';
  printDynamicIndexList(printer, getOperation(), getDynamicSizes(), getStaticSizes());
  printer << " strides ";
  printDynamicIndexList(printer, getOperation(), getDynamicStrides(), getStaticStrides());
  // The two arrays were already written as the bracketed lists, so they are kept out of the
  // dictionary.
  SmallVector<NamedAttribute, 2> others;
  for (const NamedAttribute &attr : getOperation()->getDiscardableAttrs())
    if (attr.getName().getValue() != "static_sizes" &&
        attr.getName().getValue() != "static_strides")
      others.push_back(attr);
  printer.printOptionalAttrDict(others);
}

//===----------------------------------------------------------------------===//
// Memory ops
//===----------------------------------------------------------------------===//

void LoadOp::getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &effects) {
  effects.emplace_back(MemoryEffects::Read::get(), &getOperation()->getOpOperand(0));
}

void StoreOp::getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &effects) {
  // The write belongs to operand #1, whereas LoadOp reads through operand #0; the operand order of
  // both ops matters to effect analyses.
  effects.emplace_back(MemoryEffects::Write::get(), &getOperation()->getOpOperand(1));
}

//===----------------------------------------------------------------------===//
// WaitOp, FlipOp
//===----------------------------------------------------------------------===//

void WaitOp::build(OpBuilder &builder, OperationState &state, int32_t count) {
  state.addAttribute("count", builder.getI32IntegerAttr(count));
}

// FuseWaits reads 'count' from both waits without a null test and relies on this check.
LogicalResult WaitOp::verify() {
  if (!getOperation()->getAttrOfType<IntegerAttr>("count"))
    return emitOpError("requires an integer attribute 'count'");
  return success();
}

void WaitOp::getCanonicalizationPatterns(RewritePatternSet &patterns, PelmoContext *context) {
  patterns.add<FuseWaits>(context);
}

void FlipOp::getCanonicalizationPatterns(RewritePatternSet &patterns, PelmoContext *context) {
  patterns.add<FlipForever>(context);
}

} // namespace testrw

void test::loadRewriteTestDialect(PelmoContext &context) {
  // Loading is idempotent: a second call on the same context finds the dialect already there.
  context.getOrLoadDialect<testrw::TestRewriteDialect>();
}
} // namespace pelmo
