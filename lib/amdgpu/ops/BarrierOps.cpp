//===- BarrierOps.cpp - amdgpu barrier and wait operations ----------------===//
//
// The hand-written members of the barrier and wait ops: syntax, the rules of
// the in-LDS barrier ops beyond the generated checks, their memory effects,
// and the two canonicalisations (a run of LDS barriers keeps its last, a run
// of memory-counter waits merges into its first). Everything routine comes
// from BarrierOps.cpp.inc.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"
#include "amdgpu/BarrierOps.h"

#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/Rewrite/PatternMatch.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "amdgpu/ops/BarrierOps.cpp.inc"

namespace pelmo::amdgpu {

namespace {

using UnresolvedOperand = OpAsmParser::UnresolvedOperand;
using EffectList = SmallVectorImpl<MemoryEffects::EffectInstance>;

//===----------------------------------------------------------------------===//
// In-LDS barrier ops
//===----------------------------------------------------------------------===//

/// What the syntax of one in-LDS barrier op holds besides the barrier and
/// its indices.
struct DsBarrierSyntax {
  bool hasCount;
  bool hasResult;
};

/// `%bar[%i, ...] [, %count] {attrs} : memrefT [, countT] [-> stateT]`.
ParseResult parseDsBarrierOp(OpAsmParser &parser, OperationState &result,
                             DsBarrierSyntax syntax) {
  UnresolvedOperand barrier, count;
  SmallVector<UnresolvedOperand, 4> indices;
  if (parser.parseOperand(barrier) ||
      parser.parseOperandList(indices, AsmParser::Delimiter::Square))
    return failure();
  if (syntax.hasCount && (parser.parseComma() || parser.parseOperand(count)))
    return failure();
  MemRefType barrierType;
  if (parser.parseOptionalAttrDict(result.attributes) || parser.parseColon() ||
      parser.parseType(barrierType))
    return failure();
  IntegerType countType;
  if (syntax.hasCount && (parser.parseComma() || parser.parseType(countType)))
    return failure();
  if (syntax.hasResult) {
    DsBarrierStateType stateType;
    if (parser.parseArrow() || parser.parseType(stateType))
      return failure();
    result.addTypes(stateType);
  }
  if (parser.resolveOperand(barrier, barrierType, result.operands) ||
      parser.resolveOperands(indices, parser.getBuilder().getIndexType(), result.operands))
    return failure();
  if (syntax.hasCount && parser.resolveOperand(count, countType, result.operands))
    return failure();
  return success();
}

/// The printer only sees verified ops: the barrier and the count are there.
template <typename OpT>
void printDsBarrierOp(OpAsmPrinter &printer, OpT op, Value count, Type resultType) {
  printer << " ";
  printer.printOperand(op.getBarrier());
  printer << "[";
  printer.printOperands(op.getIndices());
  printer << "]";
  if (count) {
    printer << ", ";
    printer.printOperand(count);
  }
  op.printAttrDict(printer);
  printer << " : " << op.getBarrier().getType();
  if (count)
    printer << ", " << count.getType();
  if (resultType)
    printer << " -> " << resultType;
}

/// One index per dimension of the barrier memref, which lies in the LDS.
template <typename OpT> LogicalResult verifyDsBarrierOp(OpT op) {
  Value barrier = op.getBarrier();
  auto barrierType = barrier ? dyn_cast<MemRefType>(barrier.getType()) : MemRefType();
  // Only when called on its own, before the generated checks: they report
  // the missing or mistyped barrier.
  if (!barrierType)
    return op.verifyInvariantsImpl();
  if (failed(verifyIndexCount(op.getOperation(), "barrier", barrierType,
                              int64_t(op.getIndices().size()))))
    return failure();
  if (!isWorkgroupMemorySpace(barrierType.getMemorySpace()))
    return op.emitOpError("barrier must be in workgroup (LDS) memory");
  return success();
}

/// A read and then a write of the barrier (operand 0).
void addDsBarrierEffects(Operation *op, EffectList &effects) {
  if (op->getNumOperands() == 0)
    return;
  OpOperand *barrier = &op->getOpOperand(0);
  effects.emplace_back(MemoryEffects::Read::get(), barrier, /*stage=*/0,
                       /*effectOnFullRegion=*/false, SideEffects::DefaultResource::get());
  effects.emplace_back(MemoryEffects::Write::get(), barrier, /*stage=*/0,
                       /*effectOnFullRegion=*/false, SideEffects::DefaultResource::get());
}

//===----------------------------------------------------------------------===//
// Barrier state accessors
//===----------------------------------------------------------------------===//

/// `%state {attrs} : !amdgpu.ds_barrier_state -> intT`. The written result
/// type is kept as it is; a wrong width is the verifier's to report.
ParseResult parseStateAccessor(OpAsmParser &parser, OperationState &result) {
  UnresolvedOperand state;
  DsBarrierStateType stateType;
  IntegerType resultType;
  if (parser.parseOperand(state) || parser.parseOptionalAttrDict(result.attributes) ||
      parser.parseColon() || parser.parseType(stateType) || parser.parseArrow() ||
      parser.parseType(resultType))
    return failure();
  result.addTypes(resultType);
  return parser.resolveOperand(state, stateType, result.operands);
}

template <typename OpT> void printStateAccessor(OpAsmPrinter &printer, OpT op) {
  printer << " ";
  printer.printOperand(op.getState());
  op.printAttrDict(printer);
  printer << " : " << op.getState().getType() << " -> " << op.getResult().getType();
}

//===----------------------------------------------------------------------===//
// Memory-counter wait
//===----------------------------------------------------------------------===//

using WaitProperties = MemoryCounterWaitOp::Properties;

/// One counter of the wait: its clause keyword (the property's name), its
/// slot, and the message of a second clause of the same kind.
struct CounterClause {
  StringRef keyword;
  IntegerAttr WaitProperties::*slot;
  const char *repeatedMessage;
};

/// In declaration order, which is the order of the clauses when printed.
const CounterClause kCounterClauses[] = {
    {"load", &WaitProperties::load,
     "`load` clause can appear at most once in the expansion of the oilist directive"},
    {"store", &WaitProperties::store,
     "`store` clause can appear at most once in the expansion of the oilist directive"},
    {"ds", &WaitProperties::ds,
     "`ds` clause can appear at most once in the expansion of the oilist directive"},
    {"exp", &WaitProperties::exp,
     "`exp` clause can appear at most once in the expansion of the oilist directive"},
    {"tensor", &WaitProperties::tensor,
     "`tensor` clause can appear at most once in the expansion of the oilist directive"},
};
constexpr size_t kNumCounters = std::size(kCounterClauses);

/// The clause whose keyword is next, or null when none is.
const CounterClause *parseOptionalCounterKeyword(OpAsmParser &parser) {
  for (const CounterClause &clause : kCounterClauses)
    if (succeeded(parser.parseOptionalKeyword(clause.keyword)))
      return &clause;
  return nullptr;
}

std::optional<uint32_t> counterValue(IntegerAttr attr) {
  return opsupport::optionalValue<opsupport::I32Property>(attr);
}

} // namespace

//===----------------------------------------------------------------------===//
// Canonicalisation
//===----------------------------------------------------------------------===//

/// A wait directly followed by another waits for the smaller count of each
/// counter the two name: it takes the second's counters and the second goes.
class FuseMemoryCounterWaitOp final : public OpRewritePattern<MemoryCounterWaitOp> {
public:
  using OpRewritePattern::OpRewritePattern;

  LogicalResult matchAndRewrite(MemoryCounterWaitOp op,
                                PatternRewriter &rewriter) const override {
    auto next = dyn_cast_if_present<MemoryCounterWaitOp>(op->getNextNode());
    if (!next)
      return failure();
    PelmoContext *context = op.getContext();
    const WaitProperties &second = next.getProperties();
    rewriter.modifyOpInPlace(op, [&] {
      WaitProperties &first = op.getProperties();
      for (const CounterClause &clause : kCounterClauses) {
        std::optional<uint32_t> a = counterValue(first.*clause.slot);
        std::optional<uint32_t> b = counterValue(second.*clause.slot);
        if (!a && !b)
          continue;
        uint32_t merged = a && b ? std::min(*a, *b) : a ? *a : *b;
        first.*clause.slot = opsupport::I32Property::build(context, merged);
      }
    });
    rewriter.eraseOp(next.getOperation());
    return success();
  }
};

namespace {
/// Of two adjacent LDS barriers the first adds nothing: it goes, so a run
/// keeps its last barrier with that one's attributes.
LogicalResult eraseRedundantLDSBarrierOps(LDSBarrierOp op, PatternRewriter &rewriter) {
  if (!isa_and_present<LDSBarrierOp>(op->getNextNode()))
    return failure();
  rewriter.eraseOp(op.getOperation());
  return success();
}
} // namespace

//===----------------------------------------------------------------------===//
// DsAsyncBarrierArriveOp, DsBarrierArriveOp, DsBarrierInitOp,
// DsBarrierPollStateOp
//===----------------------------------------------------------------------===//

ParseResult DsAsyncBarrierArriveOp::parse(OpAsmParser &parser, OperationState &result) {
  return parseDsBarrierOp(parser, result, {/*hasCount=*/false, /*hasResult=*/false});
}

void DsAsyncBarrierArriveOp::print(OpAsmPrinter &printer) {
  printDsBarrierOp(printer, *this, Value(), Type());
}

LogicalResult DsAsyncBarrierArriveOp::verify() { return verifyDsBarrierOp(*this); }

void DsAsyncBarrierArriveOp::getEffects(EffectList &effects) {
  addDsBarrierEffects(getOperation(), effects);
}

ParseResult DsBarrierArriveOp::parse(OpAsmParser &parser, OperationState &result) {
  return parseDsBarrierOp(parser, result, {/*hasCount=*/true, /*hasResult=*/true});
}

void DsBarrierArriveOp::print(OpAsmPrinter &printer) {
  printDsBarrierOp(printer, *this, getCount(), getResult().getType());
}

LogicalResult DsBarrierArriveOp::verify() { return verifyDsBarrierOp(*this); }

void DsBarrierArriveOp::getEffects(EffectList &effects) {
  addDsBarrierEffects(getOperation(), effects);
}

ParseResult DsBarrierInitOp::parse(OpAsmParser &parser, OperationState &result) {
  return parseDsBarrierOp(parser, result, {/*hasCount=*/true, /*hasResult=*/false});
}

void DsBarrierInitOp::print(OpAsmPrinter &printer) {
  printDsBarrierOp(printer, *this, getCount(), Type());
}

LogicalResult DsBarrierInitOp::verify() { return verifyDsBarrierOp(*this); }

void DsBarrierInitOp::getEffects(EffectList &effects) {
  addDsBarrierEffects(getOperation(), effects);
}

ParseResult DsBarrierPollStateOp::parse(OpAsmParser &parser, OperationState &result) {
  return parseDsBarrierOp(parser, result, {/*hasCount=*/false, /*hasResult=*/true});
}

void DsBarrierPollStateOp::print(OpAsmPrinter &printer) {
  printDsBarrierOp(printer, *this, Value(), getResult().getType());
}

LogicalResult DsBarrierPollStateOp::verify() { return verifyDsBarrierOp(*this); }

void DsBarrierPollStateOp::getEffects(EffectList &effects) {
  addDsBarrierEffects(getOperation(), effects);
}

//===----------------------------------------------------------------------===//
// The barrier state accessors
//===----------------------------------------------------------------------===//

ParseResult DsBarrierStateInitCountOp::parse(OpAsmParser &parser, OperationState &result) {
  return parseStateAccessor(parser, result);
}

void DsBarrierStateInitCountOp::print(OpAsmPrinter &printer) {
  printStateAccessor(printer, *this);
}

ParseResult DsBarrierStatePendingCountOp::parse(OpAsmParser &parser, OperationState &result) {
  return parseStateAccessor(parser, result);
}

void DsBarrierStatePendingCountOp::print(OpAsmPrinter &printer) {
  printStateAccessor(printer, *this);
}

ParseResult DsBarrierStatePhaseOp::parse(OpAsmParser &parser, OperationState &result) {
  return parseStateAccessor(parser, result);
}

void DsBarrierStatePhaseOp::print(OpAsmPrinter &printer) { printStateAccessor(printer, *this); }

ParseResult DsBarrierStatePhaseParity::parse(OpAsmParser &parser, OperationState &result) {
  return parseStateAccessor(parser, result);
}

void DsBarrierStatePhaseParity::print(OpAsmPrinter &printer) {
  printStateAccessor(printer, *this);
}

//===----------------------------------------------------------------------===//
// LDSBarrierOp
//===----------------------------------------------------------------------===//

ParseResult LDSBarrierOp::parse(OpAsmParser &parser, OperationState &result) {
  return parser.parseOptionalAttrDict(result.attributes);
}

void LDSBarrierOp::print(OpAsmPrinter &printer) { printAttrDict(printer); }

void LDSBarrierOp::getCanonicalizationPatterns(RewritePatternSet &patterns, PelmoContext *) {
  patterns.add(eraseRedundantLDSBarrierOps);
}

//===----------------------------------------------------------------------===//
// MemoryCounterWaitOp
//===----------------------------------------------------------------------===//

/// Clauses `kw(value?)` in any order, each at most once; an empty clause
/// leaves its counter absent. The values are the verifier's to check.
ParseResult MemoryCounterWaitOp::parse(OpAsmParser &parser, OperationState &result) {
  Properties &properties = result.getOrAddProperties<Properties>();
  Type i32 = parser.getBuilder().getI32Type();
  bool seen[kNumCounters] = {};
  while (const CounterClause *clause = parseOptionalCounterKeyword(parser)) {
    size_t index = size_t(clause - kCounterClauses);
    if (seen[index])
      return parser.emitError(parser.getNameLoc(), clause->repeatedMessage);
    if (parser.parseLParen())
      return failure();
    IntegerAttr value;
    OptionalParseResult parsed = parser.parseOptionalAttribute(value, i32);
    if (parsed.has_value() && failed(*parsed))
      return failure();
    if (value)
      properties.*clause->slot = value;
    if (parser.parseRParen())
      return failure();
    seen[index] = true;
  }
  return parseCheckedAttrDict(parser, result, verifyInherentAttrs);
}

void MemoryCounterWaitOp::print(OpAsmPrinter &printer) {
  const Properties &properties = getProperties();
  for (const CounterClause &clause : kCounterClauses) {
    IntegerAttr value = properties.*clause.slot;
    if (!value)
      continue;
    printer << " " << clause.keyword << "(";
    printer.printAttributeWithoutType(value);
    printer << ")";
  }
  static const StringRef elided[] = {"load", "store", "ds", "exp", "tensor"};
  printAttrDict(printer, elided);
}

void MemoryCounterWaitOp::getCanonicalizationPatterns(RewritePatternSet &patterns,
                                                      PelmoContext *context) {
  patterns.add<FuseMemoryCounterWaitOp>(context);
}

//===----------------------------------------------------------------------===//
// SchedBarrierOp
//===----------------------------------------------------------------------===//

/// `allow = mask`, the mask in its short form or as a full attribute.
ParseResult SchedBarrierOp::parse(OpAsmParser &parser, OperationState &result) {
  ROCDL::SchedGroupMaskAttr opts;
  if (parser.parseKeyword("allow") || parser.parseEqual() ||
      parser.parseCustomAttributeWithFallback(opts))
    return failure();
  result.getOrAddProperties<Properties>().opts = opts;
  return parseCheckedAttrDict(parser, result, verifyInherentAttrs);
}

void SchedBarrierOp::print(OpAsmPrinter &printer) {
  printer << " allow = ";
  printer.printStrippedAttrOrType(getOptsAttr());
  static const StringRef elided[] = {"opts"};
  printAttrDict(printer, elided);
}

} // namespace pelmo::amdgpu
