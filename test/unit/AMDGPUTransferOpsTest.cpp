//===- AMDGPUTransferOpsTest.cpp - The LDS transfer ops from C++ ----------===//
//
// What the IR files cannot reach: builders and their fatal stops, getters
// and setters, registration data and promised interfaces, memory effects,
// bytecode records, verifier messages only a direct call can reach, and the
// patterns' answers on IR they must leave alone.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"

#include "pelmo/Bytecode/BytecodeItemStream.h"
#include "pelmo/Dialect/Arith/ArithOps.h"
#include "pelmo/Dialect/MemRef/MemRefInterfaces.h"
#include "pelmo/Dialect/MemRef/MemRefOps.h"
#include "pelmo/IR/Block.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/Interfaces/BytecodeOpInterface.h"
#include "pelmo/Interfaces/SideEffectInterfaces.h"
#include "pelmo/Parser/Parser.h"
#include "pelmo/Rewrite/PatternMatch.h"

#include "DialectOpTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelmo;
using namespace pelmo::amdgpu;

namespace {

using Item = BytecodeItem;
using Effects = SmallVector<MemoryEffects::EffectInstance, 4>;

// Gives the tests an open block in which to build the transfer ops and a few ways to read them
// back. A test takes operands from `arg`, creates an op through one of its builders, then compares
// its flat operand list, segment sizes, getters or properties. For an expected failure it runs the
// check first and reads `message()` straight after, since reading also clears what was reported; a
// message left unread would be counted with the next one. The bytecode and pattern fixtures
// further down derive from this one.
class TransferOpsTest : public pelmo::unittest::DialectOpTest<AMDGPUDialect> {
protected:
  TransferOpsTest() {
    // The pattern tests create `memref::CastOp`, so its dialect must be loaded besides the one
    // under test.
    context.getOrLoadDialect<memref::MemRefDialect>();
    index = builder.getIndexType();
  }

  // Takes text of a ranked memref. An unranked one such as `memref<*xf32, 1>` would stop at the
  // cast, which is why the cast tests parse their sources with `parseType`.
  MemRefType memref(StringRef text) { return cast<MemRefType>(parseType(text, &context)); }
  // Precondition: `op` has `operandSegmentSizes`, because the optional is dereferenced unchecked.
  // That holds for the gather and the async load; the prefetch and transpose loads have no such
  // attribute and must not be passed here.
  std::vector<int32_t> segments(Operation *op) {
    auto array = cast<DenseI32ArrayAttr>(*op->getInherentAttr("operandSegmentSizes"));
    return std::vector<int32_t>(array.asArrayRef().begin(), array.asArrayRef().end());
  }
  // Copies the values out, so the result compares directly with a plain vector and stays as it was
  // when the op's operands change later.
  std::vector<Value> operands(Operation *op) {
    return std::vector<Value>(op->getOperands().begin(), op->getOperands().end());
  }
  /// The one message the last check reported.
  std::string message() {
    // With no message the result is "<0>", with two it is "<2>". Neither matches an expected text,
    // so the comparison fails and prints the count instead of hiding a missing or extra
    // diagnostic.
    std::vector<std::string> messages = takeDiagnostics();
    return messages.size() == 1 ? messages.front() : "<" + std::to_string(messages.size()) + ">";
  }

  Type index;
};

//===----------------------------------------------------------------------===//
// Builders, getters and setters
//===----------------------------------------------------------------------===//

TEST_F(TransferOpsTest, GatherBuilders) {
  Value src = arg(memref("memref<64x64xf32, 1>")), dst = arg(memref("memref<256xf32, 3>"));
  Value i = arg(index), j = arg(index);
  TypeAttr f32Attr = TypeAttr::get(f32);
  UnitAttr unit = builder.getUnitAttr();
  GatherToLDSOp::Properties props;
  // f16 here, while the attribute-based cases use f32, so the result shows that the type came from
  // this struct.
  props.transferType = TypeAttr::get(f16);
  // One source, two source indices, one destination, one destination index: 1 + 2 + 1 + 1 = 5, the
  // length of the flat list {src, i, j, dst, i}.
  props.operandSegmentSizes = {1, 2, 1, 1};
  struct Case {
    GatherToLDSOp op;
    Type transferType;
    bool async;
  };
  // One row for each way to build the op: attributes or plain values, with or without a result
  // type list, flat operands with named attributes, and flat operands with ready properties. The
  // first four compute the segment sizes from their ranges; the last two are handed them. Leaving
  // out the async argument, as the fourth row does, means false.
  const Case cases[] = {
      {GatherToLDSOp::create(builder, loc, src, ValueRange{i, j}, dst, ValueRange(i), f32Attr,
                             unit),
       f32, true},
      {GatherToLDSOp::create(builder, loc, TypeRange(), src, ValueRange{i, j}, dst,
                             ValueRange(i), f32Attr, UnitAttr()),
       f32, false},
      {GatherToLDSOp::create(builder, loc, src, ValueRange{i, j}, dst, ValueRange(i), f16, true),
       f16, true},
      {GatherToLDSOp::create(builder, loc, src, ValueRange{i, j}, dst, ValueRange(i), f16), f16,
       false},
      {GatherToLDSOp::create(builder, loc, TypeRange(), ValueRange{src, i, j, dst, i},
                             {named("transferType", f32Attr), named("async", unit),
                              named("operandSegmentSizes", sizes({1, 2, 1, 1}))}),
       f32, true},
      {GatherToLDSOp::create(builder, loc, TypeRange(), ValueRange{src, i, j, dst, i}, props,
                             {}),
       f16, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(&c - cases);
    // Copies the handle, not the operation, so the calls below work on the op that the row holds.
    GatherToLDSOp op = c.op;
    EXPECT_EQ(operands(op), (std::vector<Value>{src, i, j, dst, i}));
    EXPECT_EQ(segments(op), (std::vector<int32_t>{1, 2, 1, 1}));
    EXPECT_EQ(op.getTransferType(), c.transferType);
    EXPECT_EQ(op.getAsync(), c.async);
    EXPECT_EQ(op.getSrc(), src);
    EXPECT_EQ(op.getDst(), dst);
    EXPECT_TRUE(succeeded(op.verifyInvariants()));
  }

  // From here on the first op is changed in place, so this has to follow the loop that checks it
  // as built.
  GatherToLDSOp op = cases[0].op;
  op.setAsync(false);
  // The flag is a unit attribute whose presence is its value: setting false removes it rather than
  // storing a false.
  EXPECT_FALSE(op.getAsyncAttr());
  op.setTransferType(VectorType::get({2}, f16));
  EXPECT_EQ(op.getProperties().transferType, TypeAttr::get(VectorType::get({2}, f16)));
  // A changed index list keeps the segment sizes in step.
  op.getDstIndicesMutable().append(ValueRange(j));
  // Traced: the append turned sizes {1, 2, 1, 1} into {1, 2, 1, 2} with operands src, i, j, dst,
  // i, j. Clearing the second group drops the first i and j, leaving {1, 0, 1, 2} and src, dst, i,
  // j. If the sizes lagged behind, dst would be read as a source index.
  op.getSrcIndicesMutable().clear();
  EXPECT_EQ(segments(op), (std::vector<int32_t>{1, 0, 1, 2}));
  EXPECT_EQ(operands(op), (std::vector<Value>{src, dst, i, j}));
}

TEST_F(TransferOpsTest, AsyncLoadBuildersAndMask) {
  Value src = arg(memref("memref<1024xf32, 1>")), dst = arg(memref("memref<16x64xf32, 3>"));
  Value i = arg(index), mask = arg(builder.getI1Type());
  auto withMask = GlobalLoadAsyncToLDSOp::create(builder, loc, src, ValueRange(i), dst,
                                                 ValueRange{i, i}, TypeAttr::get(f32), mask);
  auto without = GlobalLoadAsyncToLDSOp::create(builder, loc, TypeRange(), src, ValueRange(i),
                                                dst, ValueRange{i, i}, f32, Value());
  // The groups are source, source indices, destination, destination indices and mask. A null mask
  // still has its entry, with size 0, so the array has five entries in both ops.
  EXPECT_EQ(segments(withMask), (std::vector<int32_t>{1, 1, 1, 2, 1}));
  EXPECT_EQ(withMask.getMask(), mask);
  EXPECT_EQ(segments(without), (std::vector<int32_t>{1, 1, 1, 2, 0}));
  EXPECT_FALSE(without.getMask());
  EXPECT_EQ(without.getTransferType(), f32);
  withMask.getMaskMutable().clear();
  EXPECT_EQ(segments(withMask), segments(without));
  // The properties match although one op got a `TypeAttr` and the other a plain type. This also
  // shows that removing the mask leaves no trace besides the size going from 1 to 0.
  EXPECT_TRUE(withMask.getProperties() == without.getProperties());
}

TEST_F(TransferOpsTest, PrefetchBuilders) {
  // The index is an i64 here, not of index type, and the invariants checked below accept it.
  Value src = arg(memref("memref<64xf32, 1>")), i = arg(i64);
  auto plain = GlobalPrefetchOp::create(builder, loc, src, ValueRange(i),
                                        LoadTemporalHint::NT_RT, Scope::DEV, true);
  auto attrs = GlobalPrefetchOp::create(
      builder, loc, src, ValueRange(i), LoadTemporalHintAttr::get(&context, LoadTemporalHint::NT_RT),
      ScopeAttr::get(&context, Scope::DEV), builder.getUnitAttr());
  // The enum and bool builder must wrap its arguments into the same attributes that the second
  // builder is given; equal properties prove it for the three of them at once.
  EXPECT_TRUE(plain.getProperties() == attrs.getProperties());
  EXPECT_EQ(plain.getTemporalHint(), LoadTemporalHint::NT_RT);
  EXPECT_EQ(plain.getCacheScope(), Scope::DEV);
  EXPECT_TRUE(plain.getSpeculative());
  EXPECT_TRUE(succeeded(plain.verifyInvariants()));

  // speculative false leaves the property absent; the setters go through
  // the attributes' get.
  auto quiet = GlobalPrefetchOp::create(builder, loc, src, ValueRange(i), LoadTemporalHint::RT,
                                        Scope::WGP);
  EXPECT_FALSE(quiet.getSpeculativeAttr());
  EXPECT_EQ(quiet.getIndices().size(), 1u);
  quiet.setSpeculative(true);
  quiet.setTemporalHint(LoadTemporalHint::HT);
  quiet.setCacheScope(Scope::SYS);
  EXPECT_EQ(quiet.getTemporalHintAttr(), LoadTemporalHintAttr::get(&context, LoadTemporalHint::HT));
  EXPECT_EQ(quiet.getCacheScopeAttr(), ScopeAttr::get(&context, Scope::SYS));
  quiet.setSpeculative(false);
  EXPECT_FALSE(quiet.getSpeculativeAttr());
}

TEST_F(TransferOpsTest, TransposeLoadBuilders) {
  Value lds = arg(memref("memref<128x32xf16, 3>")), i = arg(index), j = arg(index);
  Type result = VectorType::get({4}, f16);
  auto typed = TransposeLoadOp::create(builder, loc, result, lds, ValueRange{i, j});
  auto ranged = GlobalTransposeLoadOp::create(builder, loc, TypeRange(result), lds,
                                              ValueRange{i, j});
  // The op has no property called "note", so the named attribute must end up among the discardable
  // ones, which is checked after the loop.
  auto flat = TransposeLoadOp::create(builder, loc, TypeRange(result), ValueRange{lds, i, j},
                                      {named("note", builder.getUnitAttr())});
  // The list mixes two op classes, so it goes through the common `Operation *`.
  for (Operation *op : {typed.getOperation(), ranged.getOperation(), flat.getOperation()}) {
    EXPECT_EQ(operands(op), (std::vector<Value>{lds, i, j}));
    EXPECT_EQ(op->getResult(0).getType(), result);
  }
  EXPECT_TRUE(flat->getDiscardableAttr("note"));
  // Without segment sizes: the source, then every operand after it.
  EXPECT_EQ(typed.getVUKOperandIndexAndLength(0), (std::pair<unsigned, unsigned>(0, 1)));
  // The pair is start and length. With three operands and one fixed source, the index group starts
  // at 1 and has 3 - 1 = 2 values.
  EXPECT_EQ(typed.getVUKOperandIndexAndLength(1), (std::pair<unsigned, unsigned>(1, 2)));
  // The index group of an op without properties can change length too.
  typed.getSrcIndicesMutable().erase(1);
  EXPECT_EQ(operands(typed), (std::vector<Value>{lds, i}));
  EXPECT_EQ(typed.getSrcIndices().size(), 1u);
}

using TransferOpsDeathTest = TransferOpsTest;

// A wrong attribute given to the flat builders ends the process instead of returning a failure, so
// these calls run in death tests. GoogleTest runs suites whose name ends in `DeathTest` ahead of
// the others, hence the alias of the fixture.
TEST_F(TransferOpsDeathTest, PropertyConversionFailures) {
  Value src = arg(memref("memref<64xf32, 1>")), dst = arg(memref("memref<64xf32, 3>"));
  Value i = arg(index), j = arg(i64);
  EXPECT_DEATH(GatherToLDSOp::create(builder, loc, TypeRange(), ValueRange{src, i, dst, i},
                                     {named("transferType", builder.getUnitAttr())}),
               "Property conversion failed\\.");
  // Three sizes for an op with five operand groups cannot be converted, even though they add up to
  // the two operands given.
  EXPECT_DEATH(GlobalLoadAsyncToLDSOp::create(builder, loc, TypeRange(), ValueRange{src, dst},
                                              {named("operandSegmentSizes", sizes({1, 0, 1}))}),
               "Property conversion failed\\.");
  EXPECT_DEATH(GlobalPrefetchOp::create(builder, loc, TypeRange(), ValueRange{src, j},
                                        {named("cacheScope", builder.getI32IntegerAttr(1))}),
               "Property conversion failed\\.");
}

// The adaptors get no operands at all, and the two transpose loads still succeed. A passing
// adaptor check therefore says nothing about operands; it looks for required attributes, of which
// those two ops have none.
TEST_F(TransferOpsTest, AdaptorsCheckPresenceOnly) {
  struct Case {
    // A plain function pointer suffices because the lambdas capture nothing; the location, and
    // through it the context, arrives as the argument.
    LogicalResult (*verify)(Location);
    const char *message; // null: succeeds
  };
  const Case cases[] = {
      {[](Location l) { return GatherToLDSOpAdaptor(ValueRange()).verify(l); },
       "'amdgpu.gather_to_lds' op requires attribute 'transferType'"},
      {[](Location l) { return GlobalLoadAsyncToLDSOpAdaptor(ValueRange()).verify(l); },
       "'amdgpu.global_load_async_to_lds' op requires attribute 'transferType'"},
      {[](Location l) { return GlobalPrefetchOpAdaptor(ValueRange()).verify(l); },
       "'amdgpu.global_prefetch' op requires attribute 'cacheScope'"},
      {[](Location l) {
         GlobalPrefetchOp::Properties props;
         // `cacheScope` is checked before `temporalHint`, so it has to be set for the second
         // message to be reached.
         props.cacheScope = ScopeAttr::get(l.getContext(), Scope::SE);
         return GlobalPrefetchOpAdaptor(ValueRange(), DictionaryAttr(), props).verify(l);
       },
       "'amdgpu.global_prefetch' op requires attribute 'temporalHint'"},
      {[](Location l) { return TransposeLoadOpAdaptor(ValueRange()).verify(l); }, nullptr},
      {[](Location l) { return GlobalTransposeLoadOpAdaptor(ValueRange()).verify(l); }, nullptr},
  };
  for (const Case &c : cases) {
    bool ok = succeeded(c.verify(loc));
    EXPECT_EQ(ok, c.message == nullptr) << (c.message ? c.message : "");
    if (c.message) {
      EXPECT_EQ(message(), c.message);
    }
  }
}

//===----------------------------------------------------------------------===//
// Registration, traits and effects
//===----------------------------------------------------------------------===//

TEST_F(TransferOpsTest, RegistrationRecords) {
  struct Case {
    StringRef name;
    std::vector<std::string> attributes;
    bool bytecode;
  };
  // The names are compared as an ordered list, so a reordering fails as well as a missing name.
  // The segment sizes come last, after the op's own attributes. The two rows without names are
  // also the two without the bytecode interface, having no properties to write.
  const Case cases[] = {
      {GatherToLDSOp::getOperationName(), {"async", "transferType", "operandSegmentSizes"}, true},
      {GlobalLoadAsyncToLDSOp::getOperationName(), {"transferType", "operandSegmentSizes"}, true},
      {GlobalPrefetchOp::getOperationName(), {"cacheScope", "speculative", "temporalHint"}, true},
      {GlobalTransposeLoadOp::getOperationName(), {}, false},
      {TransposeLoadOp::getOperationName(), {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.str());
    std::optional<RegisteredOperationName> name = RegisteredOperationName::lookup(c.name, &context);
    // An assertion, not an expectation: the lines below dereference the optional.
    ASSERT_TRUE(name);
    std::vector<std::string> attributes;
    for (StringAttr attr : name->getAttributeNames())
      attributes.push_back(attr.getValue().str());
    EXPECT_EQ(attributes, c.attributes);
    EXPECT_EQ(name->hasInterface<BytecodeOpInterface>(), c.bytecode);
    EXPECT_TRUE(name->hasInterface<MemoryEffectOpInterface>());
    // The ops touch memory, so they must not carry the trait that lets an op be executed
    // speculatively without condition.
    EXPECT_FALSE(name->hasTrait<OpTrait::AlwaysSpeculatableImplTrait>());
  }
  // An op without properties takes none from an attribute.
  OperationName transpose(TransposeLoadOp::getOperationName(), &context);
  // The property reference is null because the op has no storage for one. Even an empty dictionary
  // is refused, and the callback supplies the diagnostic that the refusal writes to.
  EXPECT_TRUE(failed(transpose.setOpPropertiesFromAttribute(
      PropertyRef(), DictionaryAttr::get(&context, {}),
      [&] { return emitError(loc); })));
  EXPECT_EQ(message(), "this operation has empty properties");
}

TEST_F(TransferOpsTest, PromisedMemrefInterfaces) {
  auto *dialect = context.getLoadedDialect<AMDGPUDialect>();
  TypeID access = memref::IndexedAccessOpInterface::getInterfaceID();
  TypeID copy = memref::IndexedMemCopyOpInterface::getInterfaceID();
  struct Case {
    TypeID op;
    bool access, copy;
  };
  // A promise is recorded in the dialect under the op's type id, while the implementation is
  // registered elsewhere, so the question goes to the dialect and not to an op. Ops that move data
  // between two memrefs promise the copy interface, those that load from one memref promise the
  // access interface, and the prefetch promises neither.
  const Case cases[] = {
      {TypeID::get<GatherToLDSOp>(), false, true},
      {TypeID::get<GlobalLoadAsyncToLDSOp>(), false, true},
      {TypeID::get<TransposeLoadOp>(), true, false},
      {TypeID::get<GlobalTransposeLoadOp>(), true, false},
      {TypeID::get<GlobalPrefetchOp>(), false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dialect->hasPromisedInterface(c.op, access), c.access) << (&c - cases);
    EXPECT_EQ(dialect->hasPromisedInterface(c.op, copy), c.copy) << (&c - cases);
  }
}

TEST_F(TransferOpsTest, MemoryEffects) {
  Value src = arg(memref("memref<64xf32, 1>")), dst = arg(memref("memref<64xf32, 3>"));
  Value i = arg(index), j = arg(i64);
  auto gather = GatherToLDSOp::create(builder, loc, src, ValueRange(i), dst, ValueRange(i), f32);
  // The load is given a mask to show that it adds no effect: the count checked below stays at two.
  auto load = GlobalLoadAsyncToLDSOp::create(builder, loc, src, ValueRange(i), dst,
                                             ValueRange(i), f32, arg(builder.getI1Type()));
  for (Operation *op : {gather.getOperation(), load.getOperation()}) {
    Effects effects;
    cast<MemoryEffectOpInterface>(op).getEffects(effects);
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_TRUE(isa<MemoryEffects::Read>(effects[0].getEffect()));
    // The effects are tied to the operands, read on the source and write on the destination, so an
    // analysis can tell the two memrefs apart. The order is part of the check.
    EXPECT_EQ(effects[0].getValue(), src);
    EXPECT_TRUE(isa<MemoryEffects::Write>(effects[1].getEffect()));
    EXPECT_EQ(effects[1].getValue(), dst);
    for (const auto &effect : effects) {
      EXPECT_EQ(effect.getResource(), SideEffects::DefaultResource::get());
      EXPECT_EQ(effect.getStage(), 0);
      EXPECT_FALSE(effect.getEffectOnFullRegion());
    }
  }

  auto prefetch = GlobalPrefetchOp::create(builder, loc, src, ValueRange(j), LoadTemporalHint::RT,
                                           Scope::SE);
  Effects prefetchEffects;
  prefetch.getEffects(prefetchEffects);
  ASSERT_EQ(prefetchEffects.size(), 2u);
  // The prefetch reports its write ahead of its read, and neither names a value, so an analysis
  // cannot limit them to `src`.
  EXPECT_TRUE(isa<MemoryEffects::Write>(prefetchEffects[0].getEffect()));
  EXPECT_TRUE(isa<MemoryEffects::Read>(prefetchEffects[1].getEffect()));
  EXPECT_FALSE(prefetchEffects[0].getValue());
  EXPECT_FALSE(prefetchEffects[1].getValue());

  auto transpose =
      TransposeLoadOp::create(builder, loc, VectorType::get({8}, f16), dst, ValueRange(i));
  Effects transposeEffects;
  transpose.getEffects(transposeEffects);
  ASSERT_EQ(transposeEffects.size(), 1u);
  EXPECT_TRUE(isa<MemoryEffects::Read>(transposeEffects[0].getEffect()));
  EXPECT_EQ(transposeEffects[0].getValue(), dst);
}

//===----------------------------------------------------------------------===//
// Verifier messages only a direct call reaches
//===----------------------------------------------------------------------===//

// The result constraint of global_transpose_load admits only results its
// element rule accepts; called directly, the rule still answers.
TEST_F(TransferOpsTest, GlobalTransposeLoadElementRule) {
  Value buf = arg(memref("memref<64xi8, 1>")), i = arg(index);
  struct Case {
    Type result;
    const char *message; // null: verifies
  };
  // The element size is judged before the count: 8 x index has a count that 16-bit elements would
  // need, yet the message is about its size, reported as 0 bits. Among the sizes accepted here, 16
  // bits wants 8 elements, while 4 and 6 bits want 16, so 16 x i6 passes.
  const Case cases[] = {
      {VectorType::get({4}, i32),
       "'amdgpu.global_transpose_load' op unsupported element type size for global transpose "
       "load: 32 bits"},
      {VectorType::get({4}, f16),
       "'amdgpu.global_transpose_load' op transferring type size mismatch: expected num of "
       "elements: 8"},
      {VectorType::get({8}, builder.getIntegerType(4)),
       "'amdgpu.global_transpose_load' op transferring type size mismatch: expected num of "
       "elements: 16"},
      {VectorType::get({8}, index),
       "'amdgpu.global_transpose_load' op unsupported element type size for global transpose "
       "load: 0 bits"},
      {VectorType::get({16}, builder.getIntegerType(6)), nullptr},
  };
  for (const Case &c : cases) {
    // Creating an op does not verify it, so one with a refused result type can exist. `verify()`
    // is then called directly, because `verifyInvariants()` would stop at the result constraint
    // first.
    auto op = GlobalTransposeLoadOp::create(builder, loc, c.result, buf, ValueRange(i));
    EXPECT_EQ(succeeded(op.verify()), c.message == nullptr) << (c.message ? c.message : "");
    if (c.message) {
      EXPECT_EQ(message(), c.message);
    }
  }
}

// Hand-written verifiers called on ops that skipped the generated checks
// report rather than misread a missing value or property.
TEST_F(TransferOpsTest, VerifiersOnMalformedOps) {
  Value src = arg(memref("memref<64xf32, 1>")), dst = arg(memref("memref<64xf32, 3>"));
  Value i = arg(index), n = arg(f32);
  // The sizes {1, 1, 1, 0} split src, i, n so that the f32 value n becomes the destination. The
  // verifier must notice that it is no memref before using it as one.
  auto gather = GatherToLDSOp::create(builder, loc, TypeRange(), ValueRange{src, i, n},
                                      {named("transferType", TypeAttr::get(f32)),
                                       named("operandSegmentSizes", sizes({1, 1, 1, 0}))});
  EXPECT_TRUE(failed(gather.verify()));
  EXPECT_EQ(message(), "'amdgpu.gather_to_lds' op expected ranked memref source and destination");

  auto untyped = GatherToLDSOp::create(builder, loc, src, ValueRange(i), dst, ValueRange(i), f32);
  // A unit attribute is no `TypeAttr`, so the setter leaves the property null without reporting
  // anything. The verifier then meets the same state as for an attribute that was not given.
  untyped->setInherentAttr(StringAttr::get(&context, "transferType"), builder.getUnitAttr());
  EXPECT_FALSE(untyped.getProperties().transferType);
  EXPECT_TRUE(failed(untyped.verify()));
  EXPECT_EQ(message(), "'amdgpu.gather_to_lds' op requires attribute 'transferType'");

  // The op also lacks both required attributes, but the message names the source: that check comes
  // first.
  auto prefetch = GlobalPrefetchOp::create(builder, loc, TypeRange(), ValueRange(n),
                                           ArrayRef<NamedAttribute>());
  EXPECT_TRUE(failed(prefetch.verify()));
  EXPECT_EQ(message(), "'amdgpu.global_prefetch' op expected a ranked memref source");
  // With no operands there is no source to fetch, and the f16 result is no vector either; again
  // the source is reported.
  auto transpose = TransposeLoadOp::create(builder, loc, TypeRange(f16), ValueRange(),
                                           ArrayRef<NamedAttribute>());
  EXPECT_TRUE(failed(transpose.verify()));
  EXPECT_EQ(message(), "'amdgpu.transpose_load' op expected a ranked memref source");
}

//===----------------------------------------------------------------------===//
// Bytecode records
//===----------------------------------------------------------------------===//

class TransferOpsBytecodeTest : public TransferOpsTest {
public:
  // Returns the record as a list of items instead of bytes, so a test can compare positions and
  // kinds one by one.
  template <typename OpT> std::vector<Item> write(OpT op, int64_t version) {
    BytecodeItemWriter writer(version);
    op.writeProperties(writer);
    return writer.getItems();
  }
  // Reads into a fresh state and copies the properties out even after a failure, so `result` means
  // something only if the returned status is success. `version` must be the one the items were
  // written for, since it decides where the segment sizes are expected.
  template <typename OpT>
  LogicalResult read(ArrayRef<Item> items, uint64_t version, typename OpT::Properties &result) {
    OperationState state(loc, OpT::getOperationName());
    BytecodeItemReader reader(loc, items, version);
    LogicalResult status = OpT::readProperties(reader, state);
    result = state.getOrAddProperties<typename OpT::Properties>();
    return status;
  }
};

TEST_F(TransferOpsBytecodeTest, TransferRecordsBySegmentForm) {
  Value src = arg(memref("memref<64x64xf32, 1>")), dst = arg(memref("memref<256xf32, 3>"));
  Value i = arg(index);
  TypeAttr f32Attr = TypeAttr::get(f32);
  Attribute unit = builder.getUnitAttr();
  auto gather = GatherToLDSOp::create(builder, loc, src, ValueRange{i, i}, dst, ValueRange(i),
                                      f32Attr, builder.getUnitAttr());
  // async, [old-form sizes], transferType, [native sizes].
  std::vector<Item> v5 = write(gather, 5);
  EXPECT_EQ(v5,
            (std::vector<Item>{Item::optionalAttribute(unit), Item::attribute(sizes({1, 2, 1, 1})),
                               Item::optionalAttribute(f32Attr)}));
  std::vector<Item> v6 = write(gather, 6);
  // At version 6 the sizes follow the type in a native form whose items are not spelled out here.
  // The test fixes the first two items and leaves the rest to the round trip below.
  ASSERT_GE(v6.size(), 3u);
  EXPECT_EQ(v6[0], Item::optionalAttribute(unit));
  EXPECT_EQ(v6[1], Item::optionalAttribute(f32Attr));
  for (auto [items, version] : {std::pair(v5, 5), std::pair(v6, 6)}) {
    GatherToLDSOp::Properties props;
    ASSERT_TRUE(succeeded(read<GatherToLDSOp>(items, version, props))) << version;
    EXPECT_TRUE(props == gather.getProperties()) << version;
  }

  auto load = GlobalLoadAsyncToLDSOp::create(builder, loc, src, ValueRange{i, i}, dst,
                                             ValueRange(i), f32Attr, Value());
  // [old-form sizes], transferType, [native sizes].
  EXPECT_EQ(write(load, 5), (std::vector<Item>{Item::attribute(sizes({1, 2, 1, 1, 0})),
                                               Item::optionalAttribute(f32Attr)}));
  std::vector<Item> loadV6 = write(load, 6);
  EXPECT_EQ(loadV6.front(), Item::optionalAttribute(f32Attr));
  for (auto [items, version] : {std::pair(write(load, 5), 5), std::pair(loadV6, 6)}) {
    GlobalLoadAsyncToLDSOp::Properties props;
    ASSERT_TRUE(succeeded(read<GlobalLoadAsyncToLDSOp>(items, version, props))) << version;
    EXPECT_TRUE(props == load.getProperties()) << version;
  }
}

TEST_F(TransferOpsBytecodeTest, PrefetchRecordIsTheSameAtEveryVersion) {
  Value src = arg(memref("memref<64xf32, 1>")), i = arg(i64);
  auto prefetch = GlobalPrefetchOp::create(builder, loc, src, ValueRange(i), LoadTemporalHint::LU,
                                           Scope::SYS, true);
  // The op has no segment sizes, the part that moves between versions in the other records, so one
  // expected list serves both.
  std::vector<Item> expected = {
      Item::optionalAttribute(ScopeAttr::get(&context, Scope::SYS)),
      Item::optionalAttribute(builder.getUnitAttr()),
      Item::optionalAttribute(LoadTemporalHintAttr::get(&context, LoadTemporalHint::LU))};
  for (int64_t version : {5, 6}) {
    EXPECT_EQ(write(prefetch, version), expected) << version;
    GlobalPrefetchOp::Properties props;
    ASSERT_TRUE(succeeded(read<GlobalPrefetchOp>(expected, version, props)));
    EXPECT_TRUE(props == prefetch.getProperties());
  }
  prefetch.setSpeculative(false);
  // An absent flag still takes its place as a null optional item. Dropping it would shift the
  // temporal hint into the flag's position on reading.
  EXPECT_EQ(write(prefetch, 6)[1], Item::optionalAttribute(Attribute()));
}

TEST_F(TransferOpsBytecodeTest, ReadErrors) {
  Attribute one = builder.getI64IntegerAttr(1);
  Attribute scope = ScopeAttr::get(&context, Scope::SE);
  Attribute hint = LoadTemporalHintAttr::get(&context, LoadTemporalHint::RT);
  Attribute unit = builder.getUnitAttr();
  struct Case {
    // A function pointer cannot capture the fixture, so it is passed in as an argument. Calling
    // `read` through that reference is also why the fixture's helpers are public: a test body may
    // not reach protected members through a reference to its base class.
    LogicalResult (*read)(TransferOpsBytecodeTest &, ArrayRef<Item>);
    std::vector<Item> items;
    const char *message;
  };
  auto prefetch = [](TransferOpsBytecodeTest &t, ArrayRef<Item> items) {
    GlobalPrefetchOp::Properties props;
    return t.read<GlobalPrefetchOp>(items, 6, props);
  };
  auto gather = [](TransferOpsBytecodeTest &t, ArrayRef<Item> items) {
    GatherToLDSOp::Properties props;
    // Version 5 places the sizes as a plain attribute ahead of the type, which lets the rows below
    // supply a wrong-sized array directly.
    return t.read<GatherToLDSOp>(items, 5, props);
  };
  auto load = [](TransferOpsBytecodeTest &t, ArrayRef<Item> items) {
    GlobalLoadAsyncToLDSOp::Properties props;
    return t.read<GlobalLoadAsyncToLDSOp>(items, 5, props);
  };
  // The items ahead of the faulty one are valid, and the list ends at the fault, where reading
  // must stop. The size rows hold one entry too many: five for the gather's four groups, six for
  // the load's five.
  const Case cases[] = {
      {prefetch, {Item::optionalAttribute(one)}, "expected pelmo::amdgpu::ScopeAttr, but got: 1"},
      {prefetch,
       {Item::optionalAttribute(scope), Item::optionalAttribute(one)},
       "expected pelmo::UnitAttr, but got: 1"},
      {prefetch,
       {Item::optionalAttribute(scope), Item::optionalAttribute(unit),
        Item::optionalAttribute(scope)},
       "expected pelmo::amdgpu::LoadTemporalHintAttr, but got: #amdgpu<cache_scope SE>"},
      {gather,
       {Item::optionalAttribute(Attribute()), Item::attribute(sizes({1, 0, 1, 0})),
        Item::optionalAttribute(hint)},
       "expected pelmo::TypeAttr, but got: #amdgpu<load_temporal_hint RT>"},
      {gather,
       {Item::optionalAttribute(Attribute()), Item::attribute(sizes({1, 0, 1, 0, 0}))},
       "size mismatch for operand/result_segment_size"},
      {load,
       {Item::attribute(sizes({1, 0, 1, 0, 0, 0}))},
       "size mismatch for operand/result_segment_size"},
  };
  for (const Case &c : cases) {
    EXPECT_TRUE(failed(c.read(*this, c.items))) << c.message;
    EXPECT_EQ(message(), c.message);
  }
}

//===----------------------------------------------------------------------===//
// Patterns
//===----------------------------------------------------------------------===//

TEST_F(TransferOpsTest, PatternIdentities) {
  struct Case {
    void (*add)(RewritePatternSet &, PelmoContext *);
    StringRef opName;
    const char *debugName;
  };
  const Case cases[] = {
      {GatherToLDSOp::getCanonicalizationPatterns, GatherToLDSOp::getOperationName(),
       "pelmo::amdgpu::FoldGatherToLDSOfCast"},
      {GlobalLoadAsyncToLDSOp::getCanonicalizationPatterns,
       GlobalLoadAsyncToLDSOp::getOperationName(), ""},
  };
  for (const Case &c : cases) {
    RewritePatternSet patterns(&context);
    c.add(patterns, &context);
    // `front()` below needs a pattern to exist, and `apply` in the pattern fixture relies on there
    // being exactly one.
    ASSERT_EQ(patterns.size(), 1u);
    const RewritePattern &pattern = *patterns.getNativePatterns().front();
    EXPECT_EQ(pattern.getRootKind()->getStringRef(), c.opName);
    EXPECT_EQ(pattern.getBenefit(), PatternBenefit(1));
    // No generated ops are declared, which fits patterns that change the op in place.
    EXPECT_TRUE(pattern.getGeneratedOps().empty());
    EXPECT_EQ(pattern.getDebugName(), c.debugName);
  }
}

class TransferPatternTest : public TransferOpsTest {
protected:
  /// Runs the one canonicalisation pattern of OpT on `op`.
  template <typename OpT> LogicalResult apply(OpT op) {
    RewritePatternSet patterns(&context);
    OpT::getCanonicalizationPatterns(patterns, &context);
    PatternRewriter rewriter(&context);
    rewriter.setInsertionPoint(op.getOperation());
    // Calls the pattern once, without a driver, so the result is the pattern's own answer and
    // nothing else is folded or erased. The tests go on using `op` after a success, which holds as
    // long as the patterns update it in place; a pattern that replaced it would leave the handle
    // dangling.
    return patterns.getNativePatterns().front()->matchAndRewrite(op.getOperation(), rewriter);
  }
};

// A cast the framework calls unfoldable stays, whichever side it feeds: one
// that changes the memory space or the element type (neither verifies, but
// a pattern must still not make the gather take them), or one from an
// unranked memref.
TEST_F(TransferPatternTest, GatherCastsThatWouldBreakTheOp) {
  Value i = arg(index);
  Value global = arg(memref("memref<64xf32, 1>")), lds = arg(memref("memref<64xf32, 3>"));
  struct Case {
    const char *castSource;
    const char *castResult;
    bool onDestination;
  };
  // The three kinds of unfoldable cast are tried on the source and again on the destination, so a
  // condition applied to one side alone would show.
  const Case cases[] = {
      {"memref<64xf32>", "memref<64xf32, 1>", false},
      {"memref<64xi32, 1>", "memref<64xf32, 1>", false},
      {"memref<*xf32, 1>", "memref<64xf32, 1>", false},
      {"memref<64xf32, 1>", "memref<64xf32, 3>", true},
      {"memref<64xf16, 3>", "memref<64xf32, 3>", true},
      {"memref<*xf32, 3>", "memref<64xf32, 3>", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.castSource);
    Value source = arg(parseType(c.castSource, &context));
    auto cast = memref::CastOp::create(builder, loc, memref(c.castResult), source);
    Value src = c.onDestination ? global : Value(cast);
    Value dst = c.onDestination ? Value(cast) : lds;
    auto gather = GatherToLDSOp::create(builder, loc, src, ValueRange(i), dst, ValueRange(i), f32);
    EXPECT_TRUE(failed(apply(gather)));
    // A failed match must leave the op as it was, so the operands are compared too, not just the
    // status.
    EXPECT_EQ(gather.getSrc(), src);
    EXPECT_EQ(gather.getDst(), dst);
  }
  auto plain = GatherToLDSOp::create(builder, loc, global, ValueRange(i), lds, ValueRange(i), f32);
  // With no cast to fold, the answer must be failure. Success without a change would make a greedy
  // driver visit the op again and again.
  EXPECT_TRUE(failed(apply(plain)));

  // A foldable one on the destination alone: only it changes.
  auto cast = memref::CastOp::create(builder, loc, memref("memref<?xf32, 3>"), lds);
  auto folds = GatherToLDSOp::create(builder, loc, global, ValueRange(i), cast, ValueRange(i), f32);
  EXPECT_TRUE(succeeded(apply(folds)));
  EXPECT_EQ(folds.getSrc(), global);
  EXPECT_EQ(folds.getDst(), lds);
  EXPECT_EQ(folds.getDstIndices().front(), i);
}

TEST_F(TransferPatternTest, AsyncLoadMaskThatIsNoConstant) {
  Value src = arg(memref("memref<64xf32, 1>")), dst = arg(memref("memref<64xf32, 3>"));
  Value i = arg(index);
  auto none = GlobalLoadAsyncToLDSOp::create(builder, loc, src, ValueRange(i), dst,
                                             ValueRange(i), f32, Value());
  auto argument = GlobalLoadAsyncToLDSOp::create(builder, loc, src, ValueRange(i), dst,
                                                 ValueRange(i), f32, arg(builder.getI1Type()));
  EXPECT_TRUE(failed(apply(none)));
  EXPECT_TRUE(failed(apply(argument)));
  // The value of a block argument is unknown, so the mask has to stay, with its group still of
  // size 1.
  EXPECT_EQ(segments(argument), (std::vector<int32_t>{1, 1, 1, 1, 1}));

  // A constant true mask goes; the constant stays.
  auto constant = arith::ConstantOp::create(builder, loc, builder.getI1Type(),
                                            builder.getBoolAttr(true));
  auto masked = GlobalLoadAsyncToLDSOp::create(builder, loc, src, ValueRange(i), dst,
                                               ValueRange(i), f32, constant);
  EXPECT_TRUE(succeeded(apply(masked)));
  EXPECT_FALSE(masked.getMask());
  EXPECT_EQ(segments(masked), (std::vector<int32_t>{1, 1, 1, 1, 0}));
  // The pattern drops its use of the constant but does not erase it, even though no user is left.
  EXPECT_EQ(constant->getBlock(), &block);
  // The mask is gone, so a second run finds nothing to do and repeated application comes to an
  // end.
  EXPECT_TRUE(failed(apply(masked)));
}

} // namespace
