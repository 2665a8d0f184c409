//===- BytecodeRoundTripTest.cpp - Whole IR through bytecode and back -----===//
//
// Text is parsed, written as bytecode at each supported version, read back
// and printed again; the two printouts must agree. Malformed files (cut,
// flipped or built by hand) must end in a diagnostic and leave nothing
// behind. A small dialect here has an op whose properties record (with
// operand segments) goes through the bytecode hooks, and an op whose
// properties travel as an attribute.
//
//===----------------------------------------------------------------------===//

#include "pelmo/Bytecode/BytecodeImplementation.h"
#include "pelmo/Bytecode/BytecodeItemStream.h"
#include "pelmo/Bytecode/BytecodeReader.h"
#include "pelmo/Bytecode/BytecodeWriter.h"
#include "pelmo/Bytecode/Encoding.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/IR/OpDefinition.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Interfaces/BytecodeOpInterface.h"
#include "pelmo/Parser/Parser.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace pelmo;

namespace {

//===----------------------------------------------------------------------===//
// The test dialect
//===----------------------------------------------------------------------===//

struct SegmentedProperties {
  // The record's three fields are compared, hashed, listed as attributes and put through the
  // bytecode hooks. A new field has to be added in each of these places, and in the reader and
  // writer at the same position.
  IntegerAttr count;
  BoolAttr flag;
  // Zero-filled by the initialiser, so a record built from a dictionary without
  // "operandSegmentSizes" says 0, 0, 0 and not leftover memory.
  std::array<int32_t, 3> operandSegmentSizes{};

  // The round-trip test for records relies on this comparison. It looks at all three fields, so a
  // segment size lost in the bytecode shows even when both attributes came back.
  bool operator==(const SegmentedProperties &other) const {
    return count == other.count && flag == other.flag &&
           operandSegmentSizes == other.operandSegmentSizes;
  }
};

/// `count` is required, `flag` optional; three operand groups. Written like
/// the dialect ops: the segment sizes as an attribute at their alphabetical
/// place below version 6, as a sparse array after everything from 6 on.
class SegmentedOp
    : public Op<SegmentedOp, OpTrait::ZeroRegions, OpTrait::VariadicResults,
                OpTrait::ZeroSuccessors, OpTrait::VariadicOperands,
                OpTrait::AttrSizedOperandSegments, BytecodeOpInterface::Trait> {
public:
  using Op::Op;
  using Properties = SegmentedProperties;
  static constexpr StringRef getOperationName() { return "bctest.segmented"; }
  // The array is static because the returned ArrayRef only points at it; a local array would be
  // gone once the function returns.
  static ArrayRef<StringRef> getAttributeNames() {
    static const StringRef names[] = {"count", "flag", "operandSegmentSizes"};
    return names;
  }

  // Fills the record from a dictionary, the form in which properties appear in text. Only a
  // missing dictionary or unconvertible segment sizes make it fail. A missing `count` is not
  // reported here, and without a sizes entry the sizes stay as they were.
  static LogicalResult
  setPropertiesFromAttr(Properties &props, Attribute attr,
                        function_ref<InFlightDiagnostic()> emitError) {
    // The `if_present` form accepts a null attribute, so null and a non-dictionary such as `unit`
    // end in the same diagnostic below.
    auto dict = dyn_cast_if_present<DictionaryAttr>(attr);
    if (!dict) {
      emitError() << "expected a dictionary of properties";
      return failure();
    }
    props.count = dict.getAs<IntegerAttr>("count");
    props.flag = dict.getAs<BoolAttr>("flag");
    if (Attribute sizes = dict.get("operandSegmentSizes"))
      return convertFromAttribute(props.operandSegmentSizes, sizes, emitError);
    return success();
  }
  // Goes through populateInherentAttrs, so the dictionary and the inherent attribute list cannot
  // disagree about which entries exist.
  static Attribute getPropertiesAsAttr(PelmoContext *ctx,
                                       const Properties &props) {
    NamedAttrList list;
    populateInherentAttrs(ctx, props, list);
    return list.getDictionary(ctx);
  }
  // Hashes the same three fields that operator== compares, so equal records get equal hashes. A
  // field hashed here but left out of the comparison would break that.
  static hash_code computePropertiesHash(const Properties &props) {
    return kesto::hash_combine(
        hash_value(Attribute(props.count)), hash_value(Attribute(props.flag)),
        kesto::hash_combine_range(props.operandSegmentSizes.begin(),
                                  props.operandSegmentSizes.end()));
  }
  // Two kinds of "nothing" are kept apart: nullopt means the name is no property of this op, while
  // an engaged optional holding a null attribute means a known property that is unset, such as an
  // omitted `flag`.
  static std::optional<Attribute>
  getInherentAttr(PelmoContext *ctx, const Properties &props, StringRef name) {
    if (name == "count")
      return Attribute(props.count);
    if (name == "flag")
      return Attribute(props.flag);
    if (name == "operandSegmentSizes")
      return Attribute(DenseI32ArrayAttr::get(ctx, props.operandSegmentSizes));
    return std::nullopt;
  }
  // A value of the wrong class sets `count` or `flag` to null. The sizes are stricter: anything
  // but an i32 array of exactly three elements leaves them untouched, which also keeps the copy
  // within the std::array. Unknown names are ignored.
  static void setInherentAttr(Properties &props, StringRef name,
                              Attribute value) {
    if (name == "count")
      props.count = dyn_cast_if_present<IntegerAttr>(value);
    else if (name == "flag")
      props.flag = dyn_cast_if_present<BoolAttr>(value);
    else if (name == "operandSegmentSizes")
      if (auto sizes = dyn_cast_if_present<DenseI32ArrayAttr>(value))
        if (sizes.size() == 3)
          std::copy(sizes.begin(), sizes.end(),
                    props.operandSegmentSizes.begin());
  }
  // Unset attributes are skipped, but the segment sizes are appended even when all are zero, so
  // the dictionary form carries them for an op without operands too.
  static void populateInherentAttrs(PelmoContext *ctx, const Properties &props,
                                    NamedAttrList &attrs) {
    if (props.count)
      attrs.append("count", props.count);
    if (props.flag)
      attrs.append("flag", props.flag);
    attrs.append("operandSegmentSizes",
                 DenseI32ArrayAttr::get(ctx, props.operandSegmentSizes));
  }

  // Reads the items in exactly the order writeProperties emits them. The items are taken in
  // sequence, so moving one read without its write would make the following reads take the wrong
  // items.
  static LogicalResult readProperties(DialectBytecodeReader &reader,
                                      OperationState &state) {
    // A reference into the operation state: each successful read below lands directly in the
    // properties the op will be created with, and nothing has to be copied back at the end.
    Properties &props = state.getOrAddProperties<Properties>();
    if (failed(reader.readAttribute(props.count)) ||
        failed(reader.readOptionalAttribute(props.flag)))
      return failure();
    // Below version 6 the sizes come as one dense i32 array attribute, and the class-checked read
    // refuses an attribute of another class.
    if (reader.getBytecodeVersion() < 6) {
      DenseI32ArrayAttr sizes;
      if (failed(reader.readAttribute(sizes)))
        return failure();
      // std::copy does no bounds check, so a file with four sizes must be stopped before it writes
      // past the three-element array. A shorter array passes and sets only the leading sizes.
      if (sizes.size() > 3)
        return reader.emitError(
            "size mismatch for operand/result_segment_size");
      std::copy(sizes.begin(), sizes.end(), props.operandSegmentSizes.begin());
    }
    // From version 6 on the sizes are the last item of the record, so the result of this read is
    // the result of the whole hook.
    if (reader.getBytecodeVersion() >= 6)
      return reader.readSparseArray(props.operandSegmentSizes);
    return success();
  }
  // Counterpart of readProperties. For any version exactly one of the two conditions below holds,
  // so the sizes are written once, either as an attribute or as a sparse array.
  void writeProperties(DialectBytecodeWriter &writer) {
    Properties &props = getProperties();
    writer.writeAttribute(props.count);
    writer.writeOptionalAttribute(props.flag);
    if (writer.getBytecodeVersion() < 6)
      writer.writeAttribute(
          DenseI32ArrayAttr::get(getContext(), props.operandSegmentSizes));
    if (writer.getBytecodeVersion() >= 6)
      writer.writeSparseArray(props.operandSegmentSizes);
  }
};

// A one-field record whose attribute may be of any class, or null when the dictionary has no
// "value" entry.
struct ValueProperties {
  Attribute value;
  bool operator==(const ValueProperties &other) const {
    return value == other.value;
  }
};

/// Has properties but no bytecode hooks: they travel as an attribute.
class ValueOp : public Op<ValueOp, OpTrait::ZeroRegions, OpTrait::OneResult,
                          OpTrait::ZeroSuccessors, OpTrait::ZeroOperands> {
public:
  using Op::Op;
  using Properties = ValueProperties;
  static constexpr StringRef getOperationName() { return "bctest.value"; }
  static ArrayRef<StringRef> getAttributeNames() {
    static const StringRef names[] = {"value"};
    return names;
  }
  // A dictionary without "value" is accepted and leaves the property null; only something that is
  // not a dictionary is refused.
  static LogicalResult
  setPropertiesFromAttr(Properties &props, Attribute attr,
                        function_ref<InFlightDiagnostic()> emitError) {
    auto dict = dyn_cast_if_present<DictionaryAttr>(attr);
    if (!dict) {
      emitError() << "expected a dictionary of properties";
      return failure();
    }
    props.value = dict.get("value");
    return success();
  }
  static Attribute getPropertiesAsAttr(PelmoContext *ctx,
                                       const Properties &props) {
    NamedAttrList list;
    populateInherentAttrs(ctx, props, list);
    return list.getDictionary(ctx);
  }
  static hash_code computePropertiesHash(const Properties &props) {
    return hash_value(props.value);
  }
  // As in SegmentedOp, an unset value comes back as an engaged optional holding null, and nullopt
  // is kept for names the op does not know.
  static std::optional<Attribute>
  getInherentAttr(PelmoContext *, const Properties &props, StringRef name) {
    if (name == "value")
      return props.value;
    return std::nullopt;
  }
  // There is no class check, since the property may hold any attribute. Passing null clears it.
  static void setInherentAttr(Properties &props, StringRef name,
                              Attribute value) {
    if (name == "value")
      props.value = value;
  }
  // A null value adds no entry, so an op without one yields an empty dictionary, which
  // setPropertiesFromAttr turns back into a null value.
  static void populateInherentAttrs(PelmoContext *, const Properties &props,
                                    NamedAttrList &attrs) {
    if (props.value)
      attrs.append("value", props.value);
  }
};

class BytecodeTestDialect : public Dialect {
public:
  // Registers only the two "bctest" ops. The "test.*" ops in the texts below have no definition
  // here and depend on the fixture allowing unregistered dialects.
  explicit BytecodeTestDialect(PelmoContext *ctx)
      : Dialect(getDialectNamespace(), ctx,
                TypeID::get<BytecodeTestDialect>()) {
    addOperations<SegmentedOp, ValueOp>();
  }
  static constexpr StringRef getDialectNamespace() { return "bctest"; }
};

//===----------------------------------------------------------------------===//
// Fixture
//===----------------------------------------------------------------------===//

class BytecodeTest : public ::testing::Test {
protected:
  // The handler collects each diagnostic as text instead of leaving it to be printed, so tests can
  // compare exact messages or require that there were none. The lambda holds `this`, which ties
  // the handler to the lifetime of the fixture.
  BytecodeTest()
      : handler(&ctx, [this](Diagnostic &diag) {
          messages.push_back(diag.str());
          return success();
        }) {
    ctx.getOrLoadDialect<BytecodeTestDialect>();
    // Needed by nearly every text and hand-built file here, because they use "test.*" ops. One
    // corrupt-file case turns this off again to see the op refused.
    ctx.allowUnregisteredDialects();
  }

  // Uses EXPECT and not ASSERT because gtest's ASSERT macros only work in functions returning
  // void. A failed parse therefore still returns, with a null module, and callers assert on it
  // before they go on.
  OwningOpRef<ModuleOp> parse(StringRef text) {
    OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(text, &ctx);
    EXPECT_TRUE(module.get()) << joinMessages();
    return module;
  }

  // Prints locations and the generic form, so a location or property changed by a round trip
  // changes the text as well. Without debug info the "locations" case would compare nothing of
  // interest.
  std::string print(Operation *op) {
    std::string text;
    raw_string_ostream os(text);
    op->print(os, OpPrintingFlags().printDebugInfo().printGenericOpForm());
    os.flush();
    return text;
  }

  // Writes at an explicit version. A write failure is recorded as a test failure, but the function
  // still returns whatever bytes were produced.
  std::string write(Operation *op, int64_t version) {
    std::string bytes;
    raw_string_ostream os(bytes);
    BytecodeWriterConfig config;
    config.version = version;
    EXPECT_TRUE(succeeded(writeBytecodeToFile(op, os, config)));
    os.flush();
    return bytes;
  }

  // Puts the collected diagnostics into one string for failure output, with a newline after each;
  // empty when nothing was reported.
  std::string joinMessages() const {
    std::string all;
    for (const std::string &message : messages)
      all += message + "\n";
    return all;
  }

  // Order matters here: members are built top to bottom and destroyed in reverse. The handler is
  // given the address of `ctx` and appends to `messages`, so it has to come after both and go away
  // before either.
  PelmoContext ctx;
  std::vector<std::string> messages;
  ScopedDiagnosticHandler handler;
};

//===----------------------------------------------------------------------===//
// Round trips
//===----------------------------------------------------------------------===//

struct RoundTripCase {
  // Becomes part of the generated test name, so it may hold only letters, digits and underscores.
  const char *name;
  const char *text;
};

// Many values sit at an edge: the i128 literal near 1.2e29 is beyond 64 bits, `h` and `i` are the
// largest and smallest signed 64-bit integers, and `t` is an empty array. In "properties" the
// segment sizes add up to the operand count (1 + 2 + 0 = 3 for the first op). In
// "repeated_records" the first, third and fourth segmented ops have identical properties, while
// the second differs.
const RoundTripCase kRoundTripCases[] = {
    {"builtin_types", R"(
      "test.types"() {
        a = i1, b = si8, c = ui16, d = i128, e = index, f = none,
        g = f16, h = bf16, i = f32, j = f64, k = tf32, l = f8E4M3FN,
        m = f8E5M2, n = f6E2M3FN, o = f4E2M1FN, p = f8E8M0FNU,
        q = vector<4xf32>, r = vector<f32>, s = vector<2x[4]xf16>,
        t = memref<4x?xf32>, u = memref<f32>, v = memref<*xf32, 3>,
        w = memref<4xf32, strided<[1], offset: 4>>, x = memref<4xf32, 1>,
        y = memref<4x4xf32, affine_map<(d0, d1) -> (d1, d0)>>,
        z = (i32, f32) -> (index, i1), zz = () -> ()
      } : () -> ())"},
    {"builtin_attributes", R"(
      "test.attrs"() {
        a = 5 : i32, b = -7 : si16, c = 255 : ui8, d = true, e = false,
        f = 123456789012345678901234567890 : i128, g = -1 : i128,
        h = 9223372036854775807, i = -9223372036854775808, j = 1 : index,
        k = 2.5 : f32, l = 1.0e-10, m = -0.0 : f16, n = 3.0 : bf16,
        o = "text with \"quotes\" and \n", p = unit, q = [1, "two", [unit]],
        r = {inner = {deeper = 1 : i8}}, s = array<i32: 1, -2, 3>,
        t = array<i64>, u = array<i64: 9223372036854775807>,
        v = dense<0.0> : vector<4xf32>, w = dense<[1, 2]> : vector<2xi32>,
        x = strided<[4, 1], offset: ?>, y = affine_map<(d0)[s0] -> (d0 + s0)>,
        z = memref<2xi8>, zz = array<i8: 1, 2>, zzz = array<f32: 1.5>
      } : () -> ())"},
    {"values_and_regions", R"(
      "test.func"() ({
      ^bb0(%a: i32, %b: f32):
        %0:2 = "test.pair"(%a) : (i32) -> (i32, f32)
        "test.nested"(%0#1) ({
          "test.use"(%a, %0#0, %b) : (i32, i32, f32) -> ()
        }, {
        }) : (f32) -> ()
        "test.br"(%0#0)[^bb1] : (i32) -> ()
      ^bb1(%c: i32):
        "test.return"(%c) : (i32) -> ()
      }) : () -> ())"},
    {"forward_references", R"(
      "test.cfg"() ({
        "test.br"()[^bb2] : () -> ()
      ^bb1:
        "test.use"(%later, %later) : (i64, i64) -> ()
        "test.return"() : () -> ()
      ^bb2:
        %later = "test.def"() : () -> i64
        "test.br"()[^bb1] : () -> ()
      }) : () -> ()
      "test.graph"() ({
        "test.use"(%next) : (i8) -> ()
        %next = "test.def"() : () -> i8
      }) : () -> ())"},
    {"locations", R"(
      "test.op"() : () -> () loc("file.pelmo":3:7)
      "test.op"() : () -> () loc(unknown)
      "test.op"() : () -> () loc("name"("inner.pelmo":1:2)))"},
    {"properties", R"(
      %x = "bctest.value"() <{value = 7 : i64}> : () -> i32
      "bctest.segmented"(%x, %x, %x) <{count = 3 : i32, flag = true,
          operandSegmentSizes = array<i32: 1, 2, 0>}> : (i32, i32, i32) -> ()
      "bctest.segmented"() <{count = -1 : i8,
          operandSegmentSizes = array<i32: 0, 0, 0>}> : () -> ()
      "bctest.segmented"(%x, %x, %x, %x) <{count = 1 : i32,
          operandSegmentSizes = array<i32: 0, 0, 4>}> : (i32, i32, i32, i32) -> ()
      "test.unregistered"() <{anything = [1, 2]}> {other = "x"} : () -> ())"},
    // The reader reads a record once and hands it to every op that names it.
    {"repeated_records", R"(
      %x = "bctest.value"() <{value = 7 : i64}> : () -> i32
      "bctest.segmented"(%x) <{count = 1 : i32,
          operandSegmentSizes = array<i32: 1, 0, 0>}> : (i32) -> ()
      "bctest.segmented"(%x) <{count = 2 : i32,
          operandSegmentSizes = array<i32: 0, 1, 0>}> : (i32) -> ()
      "bctest.segmented"(%x) <{count = 1 : i32,
          operandSegmentSizes = array<i32: 1, 0, 0>}> : (i32) -> ()
      "bctest.segmented"(%x) <{count = 1 : i32,
          operandSegmentSizes = array<i32: 1, 0, 0>}> : (i32) -> ())"},
};

// The parameter pairs a text with a bytecode version, and the fixture gives every pair its own
// context and message list.
class BytecodeRoundTripTest
    : public BytecodeTest,
      public ::testing::WithParamInterface<std::tuple<RoundTripCase, int>> {};

// The printout taken before writing is the reference. Comparing text covers ops, types,
// attributes, regions and locations at once, and the final rewrite catches differences in
// numbering or order that the printout would hide.
TEST_P(BytecodeRoundTripTest, PrintsTheSameAfterReading) {
  const RoundTripCase &c = std::get<0>(GetParam());
  int version = std::get<1>(GetParam());
  OwningOpRef<ModuleOp> module = parse(c.text);
  ASSERT_TRUE(module.get());
  std::string expected = print(module.get().getOperation());

  std::string bytes = write(module.get().getOperation(), version);
  // Asserted before reading, so a file with a broken header is told apart from one whose contents
  // cannot be read.
  ASSERT_TRUE(isBytecode(bytes));
  OwningOpRef<ModuleOp> read = readBytecodeModule(bytes, &ctx);
  ASSERT_TRUE(read.get()) << joinMessages();
  EXPECT_EQ(print(read.get().getOperation()), expected);
  // Nothing clears the messages in this test, so the check covers parsing, writing and reading
  // together: even a diagnostic that did not stop the read counts as a failure.
  EXPECT_TRUE(messages.empty()) << joinMessages();

  // Writing what was read gives the same bytes: nothing drifts.
  EXPECT_EQ(write(read.get().getOperation(), version), bytes);
}

// Runs each of the seven texts at versions 5 and 6, fourteen tests in all. These are the two
// supported versions, and they lie on either side of the change in how segment sizes are written.
INSTANTIATE_TEST_SUITE_P(
    Table, BytecodeRoundTripTest,
    ::testing::Combine(::testing::ValuesIn(kRoundTripCases),
                       ::testing::Values(5, 6)),
    [](const ::testing::TestParamInfo<std::tuple<RoundTripCase, int>> &info) {
      // Gives names such as "properties_v5", so a failure shows both the text and the version. The
      // version suffix also keeps the names unique, which gtest requires.
      return std::string(std::get<0>(info.param).name) + "_v" +
             std::to_string(std::get<1>(info.param));
    });

// Compares the records themselves and not their printed form. The flag is false on purpose: it
// must come back as a present `false`, not as an absent flag. The middle segment is zero so that a
// shifted size would be noticed.
TEST_F(BytecodeTest, PropertiesComeBackAsTheSameRecord) {
  OwningOpRef<ModuleOp> module = parse(R"(
    %x = "bctest.value"() <{value = 7 : i64}> : () -> i32
    "bctest.segmented"(%x, %x, %x) <{count = 3 : i32, flag = false,
        operandSegmentSizes = array<i32: 1, 0, 2>}> : (i32, i32, i32) -> ())");
  ASSERT_TRUE(module.get());
  // The segmented op is last in the module body, after the op that defines %x. `original` points
  // into `module`, which therefore has to outlive the loop.
  auto original = cast<SegmentedOp>(&module.get().getBody()->back());
  for (int version : {5, 6}) {
    std::string bytes = write(module.get().getOperation(), version);
    OwningOpRef<ModuleOp> read = readBytecodeModule(bytes, &ctx);
    ASSERT_TRUE(read.get()) << joinMessages();
    // A dyn_cast with an assertion turns an op of the wrong kind into a test failure that names
    // the version.
    auto copy = dyn_cast<SegmentedOp>(&read.get().getBody()->back());
    ASSERT_TRUE(copy) << version;
    // Comparing attributes across the two modules works because both were built in the same
    // context.
    EXPECT_TRUE(copy.getProperties() == original.getProperties()) << version;
    EXPECT_TRUE(succeeded(verify(read.get().getOperation()))) << joinMessages();
  }
}

// Calls writeProperties directly with a writer that collects items, so the order and kind of each
// item can be checked without depending on how they are packed into bytes.
TEST_F(BytecodeTest, SegmentFormFollowsTheVersion) {
  // The record's last items are what the version selects; the leading
  // attribute references are the same in both.
  OwningOpRef<ModuleOp> module = parse(R"(
    %x = "test.def"() : () -> i32
    "bctest.segmented"(%x, %x, %x, %x) <{count = 3 : i32, flag = true,
        operandSegmentSizes = array<i32: 1, 2, 1>}> : (i32, i32, i32, i32) -> ())");
  ASSERT_TRUE(module.get());
  // The op has segments 1, 2 and 1 for its four operands. None of them is zero, so the version 6
  // writer below lists all three values in order.
  auto op = cast<SegmentedOp>(&module.get().getBody()->back());
  Attribute count = op.getProperties().count, flag = op.getProperties().flag;

  // The first varint, 6, is the length 3 shifted left by one with the low bit clear, meaning that
  // all elements follow: 1, 2, 1. A set low bit marks the sparse form, which the hand-written
  // records further down use.
  BytecodeItemWriter v6(6);
  op.writeProperties(v6);
  EXPECT_EQ(
      v6.getItems(),
      (std::vector<BytecodeItem>{
          BytecodeItem::attribute(count), BytecodeItem::optionalAttribute(flag),
          BytecodeItem::varInt(6), BytecodeItem::varInt(1),
          BytecodeItem::varInt(2), BytecodeItem::varInt(1)}));

  // At version 5 the three varints and their header give way to a single attribute, while the two
  // leading items stay the same.
  BytecodeItemWriter v5(5);
  op.writeProperties(v5);
  EXPECT_EQ(v5.getItems(), (std::vector<BytecodeItem>{
                               BytecodeItem::attribute(count),
                               BytecodeItem::optionalAttribute(flag),
                               BytecodeItem::attribute(DenseI32ArrayAttr::get(
                                   &ctx, ArrayRef<int32_t>{1, 2, 1}))}));
}

// Searches the raw bytes for the two strings. Strings are stored in the order they were numbered,
// so the one found first has the lower index.
TEST_F(BytecodeTest, DictionaryEntriesNumberTheirNameBeforeTheirValue) {
  // A dictionary entry whose name and value are both new to the string
  // table: the name must get its index first on every compiler, or the same
  // module gives different bytes (both of which read back).
  OwningOpRef<ModuleOp> module = parse(R"("test.op"() {d = {entryname = "entryvalue"}} : () -> ())");
  ASSERT_TRUE(module.get());
  for (int version : {5, 6}) {
    std::string bytes = write(module.get().getOperation(), version);
    // Neither string is contained in the other and neither occurs elsewhere in the module, so each
    // search can only hit its own table entry.
    size_t name = bytes.find("entryname"), value = bytes.find("entryvalue");
    ASSERT_NE(name, std::string::npos);
    ASSERT_NE(value, std::string::npos);
    EXPECT_LT(name, value) << version;
  }
}

// Takes the first version on either side of the supported range, and a negative one, which must be
// reported as -1 and not as a huge unsigned number.
TEST_F(BytecodeTest, UnsupportedWriterVersionsAreRefused) {
  OwningOpRef<ModuleOp> module = parse("\"test.op\"() : () -> ()");
  ASSERT_TRUE(module.get());
  for (int64_t version : {int64_t(4), int64_t(7), int64_t(-1)}) {
    // Clearing in each round lets the test demand exactly one diagnostic per refused version.
    messages.clear();
    std::string bytes;
    raw_string_ostream os(bytes);
    BytecodeWriterConfig config;
    config.version = version;
    EXPECT_TRUE(
        failed(writeBytecodeToFile(module.get().getOperation(), os, config)));
    os.flush();
    // The version has to be checked before the magic number goes out; otherwise a refused write
    // would leave the start of a file in the stream.
    EXPECT_TRUE(bytes.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "unsupported bytecode version " +
                               std::to_string(version) +
                               " (supported: 5 to 6)");
  }
}

// The same op can be written as part of its module; it is refused only as the root, because %x is
// then defined outside what is written. The nested op's operand has to be checked, not just those
// of the root.
TEST_F(BytecodeTest, WritingAnOpThatUsesOuterValuesIsRefused) {
  // The inner op alone cannot name %x, which the reader would never see.
  OwningOpRef<ModuleOp> module = parse(R"(
    %x = "test.def"() : () -> i32
    "test.region"() ({
      "test.use"(%x) : (i32) -> ()
    }) : () -> ())");
  ASSERT_TRUE(module.get());
  // The module body holds the definition of %x and then the op with the region, so the last op is
  // the one to write.
  Operation *regionOp = &module.get().getBody()->back();
  std::string bytes;
  raw_string_ostream os(bytes);
  EXPECT_TRUE(failed(writeBytecodeToFile(regionOp, os)));
  os.flush();
  // The operand sits inside the region, yet no byte may have been written when it is found.
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(messages, std::vector<std::string>{
                          "cannot write operand #0: it is defined outside the "
                          "op being written"});
}

// Successors are written as block indices within the enclosing region, so a branch taken as the
// root has nothing to count against.
TEST_F(BytecodeTest, WritingABranchWithoutItsRegionIsRefused) {
  // Written alone, the branch has no region whose blocks it could index.
  OwningOpRef<ModuleOp> module = parse(R"(
    "test.cfg"() ({
      "test.br"()[^bb1] : () -> ()
    ^bb1:
      "test.return"() : () -> ()
    }) : () -> ())");
  ASSERT_TRUE(module.get());
  // Walks from the module's first op, "test.cfg", into its only region, then to the entry block
  // and to that block's first op, the branch.
  Operation *branch =
      &module.get().getBody()->front().getRegion(0).front().front();
  std::string bytes;
  raw_string_ostream os(bytes);
  EXPECT_TRUE(failed(writeBytecodeToFile(branch, os)));
  os.flush();
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(messages, std::vector<std::string>{
                          "cannot write successor #0: it is not a block of "
                          "the op's region"});
}

//===----------------------------------------------------------------------===//
// Class-checked reads
//===----------------------------------------------------------------------===//

TEST_F(BytecodeTest, ClassCheckedReadsNameTheFixedClass) {
  // Each case stores an attribute of one class and reads it into a slot of another. The exact
  // message is compared, including the class name and the printed attribute.
  Builder b(&ctx);
  struct Case {
    Attribute stored;
    // Hides the slot's type behind one signature, so cases with different attribute classes fit in
    // the same array. The second argument picks the required or the optional read.
    std::function<LogicalResult(DialectBytecodeReader &, bool optional)> read;
    const char *message;
  };
  // The type of the slot passed in decides which class is asked for. The inner lambda is mutable
  // because it owns its copy of the slot and the read stores into that copy.
  auto readAs = [](auto slot) {
    return [slot](DialectBytecodeReader &reader, bool optional) mutable {
      return optional ? reader.readOptionalAttribute(slot)
                      : reader.readAttribute(slot);
    };
  };
  // The two array cases show that the element type is part of the class: an i64 array is refused
  // where an i32 array is wanted, and the other way round. Their messages give the template name,
  // as the short names are only aliases for it.
  const Case cases[] = {
      {b.getI32IntegerAttr(1), readAs(BoolAttr()),
       "expected pelmo::BoolAttr, but got: 1 : i32"},
      {b.getUnitAttr(), readAs(IntegerAttr()),
       "expected pelmo::IntegerAttr, but got: unit"},
      {b.getStringAttr("s"), readAs(UnitAttr()),
       "expected pelmo::UnitAttr, but got: \"s\""},
      {b.getBoolAttr(true), readAs(TypeAttr()),
       "expected pelmo::TypeAttr, but got: true"},
      {b.getDenseI64ArrayAttr({1}), readAs(DenseI32ArrayAttr()),
       "expected pelmo::detail::DenseArrayAttrImpl<int32_t>, but got: "
       "array<i64: 1>"},
      {b.getDenseI32ArrayAttr({1}), readAs(DenseI64ArrayAttr()),
       "expected pelmo::detail::DenseArrayAttrImpl<int64_t>, but got: "
       "array<i32: 1>"},
  };
  for (const Case &c : cases) {
    // Required and optional reads must give the same message when an attribute is present but has
    // the wrong class.
    for (bool optional : {false, true}) {
      messages.clear();
      // The stored item has to match the kind of read used, so the optional read gets an optional
      // item.
      BytecodeItem item = optional ? BytecodeItem::optionalAttribute(c.stored)
                                   : BytecodeItem::attribute(c.stored);
      BytecodeItemReader reader(&ctx, {item});
      EXPECT_TRUE(failed(c.read(reader, optional)));
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
    }
  }
}

TEST_F(BytecodeTest, ClassCheckedReadsSetOrEmptyTheSlot) {
  Builder b(&ctx);
  // One slot is carried through all three reads. It starts as true so that "left alone", "emptied"
  // and "set to false" can be told apart.
  BoolAttr slot = b.getBoolAttr(true);
  // Absent: an optional read leaves the slot alone.
  BytecodeItemReader absent(&ctx, {BytecodeItem::optionalAttribute({})});
  EXPECT_TRUE(succeeded(absent.readOptionalAttribute(slot)));
  EXPECT_EQ(slot, b.getBoolAttr(true));
  // Wrong class: emptied.
  BytecodeItemReader wrong(&ctx, {BytecodeItem::attribute(b.getUnitAttr())});
  EXPECT_TRUE(failed(wrong.readAttribute(slot)));
  EXPECT_FALSE(slot);
  // Right class: set.
  BytecodeItemReader right(&ctx,
                           {BytecodeItem::attribute(b.getBoolAttr(false))});
  EXPECT_TRUE(succeeded(right.readAttribute(slot)));
  // Compares with the attribute for false and does not test the slot itself, which only tells
  // whether an attribute is there.
  EXPECT_EQ(slot, b.getBoolAttr(false));
  // The plain optional read gives null for absence.
  Attribute plain = b.getUnitAttr();
  // Contrast with the class-checked read above: with the same absent item, a plain Attribute slot
  // is overwritten with null even though it held `unit` before.
  BytecodeItemReader plainAbsent(&ctx, {BytecodeItem::optionalAttribute({})});
  EXPECT_TRUE(succeeded(plainAbsent.readOptionalAttribute(plain)));
  EXPECT_FALSE(plain);
}

//===----------------------------------------------------------------------===//
// Malformed input
//===----------------------------------------------------------------------===//

class BytecodeMalformedTest : public BytecodeTest {
protected:
  /// Reads `bytes`; on failure checks that a diagnostic was reported and
  /// that the block is empty again.
  bool tryRead(StringRef bytes) {
    // Only diagnostics of this read may count; a message left from an earlier call would hide a
    // silent failure.
    messages.clear();
    // The block is new for every call, so anything found in it after a failure was left there by
    // this read.
    Block block;
    bool ok = succeeded(readBytecodeFile(bytes, &block, &ctx, "file.bc"));
    if (!ok) {
      EXPECT_FALSE(messages.empty()) << "silent failure";
      EXPECT_TRUE(block.empty()) << "partial IR left behind";
      return false;
    }
    // Whatever was read must survive verification, printing and teardown.
    for (Operation &op : block) {
      (void)verify(&op);
      (void)print(&op);
    }
    // Tells only that the file could be read. The verifier's verdict is dropped above, because a
    // damaged file may still decode into IR that is invalid, and that is an accepted outcome.
    return true;
  }

  // Packs many parts of the format into one small file: both kinds of properties, a block
  // argument, successors, a use of %later ahead of its definition, a memref layout and a file
  // location. Cutting or flipping it therefore reaches many paths of the reader. The version
  // decides how the segment sizes are stored.
  std::string sampleFile(int version) {
    OwningOpRef<ModuleOp> module = parse(R"(
      %x = "bctest.value"() <{value = 7 : i64}> : () -> i32
      "test.cfg"(%x) ({
      ^bb0(%a: i32):
        "test.br"()[^bb2] : () -> ()
      ^bb1:
        "bctest.segmented"(%a, %later) <{count = 3 : i32, flag = true,
            operandSegmentSizes = array<i32: 1, 0, 1>}> : (i32, f32) -> ()
        "test.return"() : () -> ()
      ^bb2:
        %later = "test.def"() {t = memref<4xf32, strided<[2]>>} : () -> f32
        "test.br"()[^bb1] : () -> ()
      }) : (i32) -> () loc("a.pelmo":1:2))");
    return write(module.get().getOperation(), version);
  }
};

// Tries each proper prefix, from the empty file to one byte short. The complete file is read
// first, so the failures can be put down to the missing bytes.
TEST_F(BytecodeMalformedTest, EveryTruncationIsReported) {
  for (int version : {5, 6}) {
    std::string bytes = sampleFile(version);
    ASSERT_TRUE(tryRead(bytes)) << joinMessages();
    for (size_t size = 0; size < bytes.size(); ++size)
      EXPECT_FALSE(tryRead(StringRef(bytes.data(), size))) << size;
  }
}

TEST_F(BytecodeMalformedTest, FlippedBytesNeverCrash) {
  // A flip may still leave a valid file (a changed line number); what is
  // checked is that every outcome is either IR or a diagnostic.
  std::string bytes = sampleFile(6);
  // Three patterns: invert all bits, change the lowest one, change the highest one. A byte 0x06
  // becomes 0xf9, 0x07 and 0x86 in turn.
  for (uint8_t flip : {0xff, 0x01, 0x80}) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      // Starts from an intact copy each time, so exactly one byte differs from the good file.
      std::string mutated = bytes;
      mutated[i] = static_cast<char>(mutated[i] ^ flip);
      // The result is ignored since either outcome is fine. The expectations inside tryRead still
      // fail the test if a refused file gives no diagnostic or leaves ops behind.
      tryRead(mutated);
    }
  }
}

/// Concatenated varints.
std::string varints(std::initializer_list<uint64_t> values) {
  // No count or length goes in front of the values; callers spell out any count themselves. The
  // result is copied into a string because the writer is local.
  bytecode::EncodingWriter writer;
  for (uint64_t value : values)
    writer.writeVarInt(value);
  return writer.getBytes().str();
}

/// Entry kinds and op mask bits as the format fixes them.
enum : uint64_t {
  // Kinds and mask bits share one enum but appear in different places of a file, so equal numbers
  // do not clash: 16 is an integer attribute at the start of an entry and successors in an op's
  // mask. The underlying uint64_t lets the names go straight into varints().
  kIntegerType = 0,
  kVectorType = 5,
  kMemRefType = 6,
  kIntegerAttr = 16,
  kStringAttr = 18,
  kUnitAttr = 19,
  kArrayAttr = 21,
  kDictionaryAttr = 22,
  kUnknownLoc = 27,
  kAttributeAsText = 30,
  // Each mask value is a single bit saying which optional parts follow an op's location. The mask
  // is stored as one raw byte and not as a varint, which is why the builders below append a char.
  kMaskProperties = 2,
  kMaskResults = 4,
  kMaskOperands = 8,
  kMaskSuccessors = 16,
  kMaskRegions = 32,
};

/// A file assembled from hand-written sections.
struct FileParts {
  // The hex escape ends at the P, which is no hex digit, so the string is the byte 0xB7 followed
  // by "PLO".
  std::string magic = "\xB7PLO";
  // Files are version 6 unless a case says otherwise, so records in the cases below use the sparse
  // form for segment sizes.
  uint64_t version = 6;
  // Entries and ops refer to these by position, so changing the order changes what the
  // hand-written numbers mean.
  std::vector<std::string> strings;
  /// The entry count and the entries' bytes.
  uint64_t numEntries = 0;
  // Kept apart from the count only so that build() can put the count first; addEntry keeps the two
  // in step.
  std::string entries;
  // Each record is stored with its byte length in front, which lets the reader notice bytes left
  // over inside one record.
  std::vector<std::string> records;
  /// The IR section's payload; no top-level op by default.
  std::string ir = varints({0});
  // Written after the last section without any header, to test that the reader insists on the file
  // ending there.
  std::string trailing;

  // Must be given exactly one entry per call, because the count rises by one however many bytes
  // are passed.
  void addEntry(const std::string &entry) {
    ++numEntries;
    entries += entry;
  }

  // Lays out the header and then sections 1 to 4: strings, entries, property records and ops.
  // Nothing is validated, so wrong values in the parts go into the file unchanged.
  std::string build() const {
    bytecode::EncodingWriter file, section;
    file.writeBytes(magic);
    file.writeVarInt(version);
    section.writeVarInt(strings.size());
    for (const std::string &text : strings)
      section.writeSizedBytes(text);
    appendSection(file, 1, section.getBytes());
    // The same writer serves the first three sections. Each one is copied into the file before the
    // clear; without the clear, the next section would begin with the previous one's bytes.
    section.clear();
    section.writeVarInt(numEntries);
    section.writeBytes(entries);
    appendSection(file, 2, section.getBytes());
    section.clear();
    section.writeVarInt(records.size());
    for (const std::string &record : records)
      section.writeSizedBytes(record);
    appendSection(file, 3, section.getBytes());
    appendSection(file, 4, ir);
    file.writeBytes(trailing);
    return file.getBytes().str();
  }

  // Static and separate from build() so that cases can place sections in a wrong order or with a
  // payload build() would never produce. The length comes from the payload and is therefore
  // correct.
  static void appendSection(bytecode::EncodingWriter &file, uint8_t id,
                            StringRef payload) {
    file.writeByte(id);
    file.writeSizedBytes(payload);
  }
};

/// Parts with an unknown location as attribute 0 and the string "test.op".
FileParts withOneLocation() {
  FileParts parts;
  parts.strings = {"test.op"};
  // Types and attributes are numbered separately. After this entry the next attribute a case adds
  // is attribute 1, while the first type it adds is type 0.
  parts.addEntry(varints({kUnknownLoc}));
  return parts;
}

/// One top-level op named string 0 at attribute 0, with `mask` and `rest`.
std::string oneOp(uint64_t mask, const std::string &rest = "") {
  // In order: op count 1, name string 0, the mask byte, location attribute 0, and then whatever
  // the mask bits announce. `rest` must match the mask, or the reader will interpret it as
  // something else.
  return varints({1, 0}) + std::string(1, char(mask)) + varints({0}) + rest;
}

/// A file whose entry table holds `entries`, in order.
std::string fileWithEntries(std::initializer_list<std::string> entries) {
  // Has no strings and no ops, so a case built with it can only fail in the entry table.
  FileParts parts;
  for (const std::string &entry : entries)
    parts.addEntry(entry);
  return parts.build();
}

/// A file with one location entry and `ir` as its op section.
std::string fileWithIR(const std::string &ir) {
  // Replaces the default empty op section; the string "test.op" and the location that oneOp and
  // nestedOps refer to are already in place.
  FileParts parts = withOneLocation();
  parts.ir = ir;
  return parts.build();
}

/// An IR section of `levels` ops nested one in the region of the other,
/// the outermost named string `outerName`, the others string 0; then
/// `siblings` ops of string 0 beside the outermost.
std::string nestedOps(int levels, uint64_t outerName = 0, int siblings = 0) {
  // The five numbers after each mask are location 0, one region, one block, no block arguments and
  // one op. That last count announces the next level, so nestedOps(2) gives two region ops and a
  // plain op inside the second.
  std::string ir = varints({uint64_t(1 + siblings)});
  // Each level: an op with one region holding one block with one op.
  for (int i = 0; i < levels; ++i)
    ir += varints({i == 0 ? outerName : 0}) + std::string(1, char(kMaskRegions)) +
          varints({0, 1, 1, 0, 1});
  // The innermost op has an empty mask and ends the chain, so `levels` counts regions and there is
  // one more op than levels.
  ir += varints({0}) + std::string(1, '\0') + varints({0});
  for (int i = 0; i < siblings; ++i)
    ir += varints({0}) + std::string(1, '\0') + varints({0});
  return ir;
}

struct CorruptFileCase {
  // Names the generated test. One name is also looked up in the test body, so renaming an entry
  // can change what it tests.
  const char *name;
  // A function and not a finished string, so the file is only built when its own test runs.
  std::function<std::string()> build;
  const char *message; // contained in one of the diagnostics
};

// Ordered roughly as a file is read: header, sections, entries, ops, then property records. Each
// case breaks one rule and leaves the rest intact, so the expected message is the one reached
// first.
const CorruptFileCase kCorruptFileCases[] = {
    {"empty_input", [] { return std::string(); },
     "not a bytecode file: the magic number is missing"},
    {"text_input", [] { return std::string("module {}"); },
     "not a bytecode file: the magic number is missing"},
    {"bad_magic",
     [] {
       FileParts parts;
       // Differs from the real magic only in its last byte, so a comparison of just the first
       // bytes would let it through.
       parts.magic = "\xB7PLX";
       return parts.build();
     },
     "not a bytecode file"},
    {"old_version",
     [] {
       FileParts parts;
       parts.version = 4;
       return parts.build();
     },
     "unsupported bytecode version 4 (supported: 5 to 6)"},
    {"new_version",
     [] {
       FileParts parts;
       parts.version = 7;
       return parts.build();
     },
     "unsupported bytecode version 7 (supported: 5 to 6)"},
    {"huge_version",
     [] {
       FileParts parts;
       // The full 64-bit number has to show up in the message; a version narrowed to 32 bits would
       // be reported differently.
       parts.version = UINT64_MAX;
       return parts.build();
     },
     "unsupported bytecode version 18446744073709551615"},
    {"sections_out_of_order",
     [] {
       // Assembled by hand because FileParts::build() always starts with the string section.
       bytecode::EncodingWriter file;
       file.writeBytes("\xB7PLO");
       file.writeVarInt(6);
       FileParts::appendSection(file, 2, varints({0}));
       return file.getBytes().str();
     },
     "expected the string section (id 1), found section id 2"},
    {"section_longer_than_file",
     [] {
       // After the header come section id 1 and a length of 1000, but only one byte of payload.
       return std::string("\xB7PLO") + varints({6, 1, 1000, 0});
     },
     "the string section of 1000 bytes runs past the end of the data"},
    {"huge_string_count",
     [] {
       // The count claims 2^40 strings while two bytes remain. Comparing the count with the bytes
       // left refuses the file before anything is sized by it.
       bytecode::EncodingWriter file;
       file.writeBytes("\xB7PLO");
       file.writeVarInt(6);
       FileParts::appendSection(file, 1, varints({uint64_t(1) << 40, 1, 2}));
       return file.getBytes().str();
     },
     "string count 1099511627776 exceeds what the 2 remaining bytes can hold"},
    {"trailing_bytes",
     [] {
       FileParts parts;
       parts.trailing = "x";
       return parts.build();
     },
     "1 unexpected bytes at the end of the file"},
    {"unknown_entry_kind",
     [] { return fileWithEntries({varints({12})}); },
     "unknown entry kind 12"},
    {"entry_refers_ahead",
     [] { return fileWithEntries({varints({kVectorType, 1, 8, 0})}); },
     "vector element type 0 is out of range (0 entries)"},
    {"vector_element_count_past_int64",
     [] {
       // The sizes are stored shifted left by one. The second is 2^62 + 1, so the product with 4
       // is 2^64 + 4, which would wrap around to a harmless-looking 4 in 64-bit arithmetic.
       return fileWithEntries({varints({kIntegerType, 16, 0}),
                               varints({kVectorType, 2, 4 << 1, 4611686018427387905u << 1, 0})});
     },
     "vector types must have an element count that fits in a signed 64-bit integer"},
    {"memref_element_count_past_int64",
     [] {
       // Sizes are written plus one; zero stands for a dynamic size.
       return fileWithEntries({varints({kIntegerType, 32, 0}),
                               varints({kMemRefType, 2, 4294967297, 4294967297, 0, 0, 0})});
     },
     "memref types must have an element count that fits in a signed 64-bit integer"},
    {"integer_too_wide",
     [] { return fileWithEntries({varints({kIntegerType, uint64_t(1) << 30, 0})}); },
     "integer width 1073741824 is too large"},
    {"integer_value_beyond_width",
     [] {
       // 600 is 2 * 300 in zigzag form. 300 is above 255, so it fits in 8 bits neither as a signed
       // nor as an unsigned number.
       return fileWithEntries({varints({kIntegerType, 8, 0}),
                               varints({kIntegerAttr, 0, 600})}); // zigzag of 300
     },
     "integer value 300 does not fit in 8 bits"},
    // Found by fuzzing: an integer value of type i0, and i0 itself, which
    // text cannot spell.
    {"zero_width_integer_value",
     [] {
       return fileWithEntries({varints({kIntegerType, 0, 0}), varints({kIntegerAttr, 0, 0})});
     },
     "integer width 0 is not allowed"},
    {"wide_integer_words_beyond_data",
     [] {
       // A width of 2^20 bits needs 2^20 / 64 = 16384 words. The type and the word count agree
       // with each other, so the only thing wrong is that no words follow.
       return fileWithEntries(
           {varints({kIntegerType, 1 << 20, 0}), varints({kIntegerAttr, 0, 16384})});
     },
     "integer of 16384 words runs past the end of the data"},
    {"dictionary_unsorted",
     [] {
       // The entry has two pairs, name 0 ("b") and name 1 ("a"), both with the unit attribute as
       // value. The indices rise but the names do not, so the check has to compare the strings.
       FileParts parts;
       parts.strings = {"b", "a"};
       parts.addEntry(varints({kUnitAttr}));
       parts.addEntry(varints({kDictionaryAttr, 2, 0, 0, 1, 0}));
       return parts.build();
     },
     "dictionary names are not sorted and unique"},
    {"attribute_nesting_bomb",
     [] {
       // Attribute 0 is `unit`, and each array holds just the attribute before it, so a few bytes
       // per entry build 300 levels. The depth has to be tracked while entries are read, as no
       // single entry looks deep.
       FileParts parts;
       parts.addEntry(varints({kUnitAttr}));
       for (uint64_t i = 0; i < 300; ++i)
         parts.addEntry(varints({kArrayAttr, 1, i}));
       return parts.build();
     },
     "attributes nest more than 60 levels deep"},
    {"unreadable_attribute_text",
     [] {
       FileParts parts;
       parts.strings = {"[1,"};
       parts.addEntry(varints({kAttributeAsText, 0}));
       return parts.build();
     },
     "cannot read attribute '[1,'"},
    {"location_is_not_a_location",
     [] {
       // Attribute 0 is a string here, and oneOp names attribute 0 as the op's location.
       FileParts parts;
       parts.strings = {"test.op"};
       parts.addEntry(varints({kStringAttr, 0}));
       parts.ir = oneOp(0);
       return parts.build();
     },
     "attribute #0 is not a location"},
    {"unknown_mask_bits",
     [] { return fileWithIR(oneOp(0x80)); },
     "unknown bits in op mask 128"},
    {"operand_before_any_value",
     [] { return fileWithIR(oneOp(kMaskOperands, varints({1, 10}))); }, // zigzag of 5
     "operand refers to value 5 back, but only 0 values are defined"},
    {"operand_far_ahead",
     [] { return fileWithIR(oneOp(kMaskOperands, varints({1, 199}))); }, // zigzag of -100
     "operand refers to value 100 ahead, beyond the end of the input"},
    {"forward_reference_never_defined",
     [] {
       // Operands are zigzag distances back from the latest value. The 1 is the zigzag form of -1,
       // one ahead, which is value #0 when none exists yet. The 0 after it is already the second
       // op's name, and that op has no results.
       FileParts parts = withOneLocation();
       // Two ops: the first uses the next value, the second defines none.
       parts.ir = varints({2, 0}) + std::string(1, char(kMaskOperands)) +
                  varints({0, 1, 1, 0}) + std::string(1, '\0') + varints({0});
       return parts.build();
     },
     "value #0 is used but never defined"},
    {"value_used_outside_its_region",
     [] {
       // After region, block and argument counts of one, the zeros give the argument's type and
       // location and the number of ops. Distance 0 in the second op means the latest value, the
       // block argument, whose region is already closed.
       FileParts parts = withOneLocation();
       parts.addEntry(varints({kIntegerType, 32, 0}));
       // Op 1 has a region with one block of one i32 argument; op 2 then
       // uses that argument.
       parts.ir = varints({2, 0}) + std::string(1, char(kMaskRegions)) +
                  varints({0, 1, 1, 1, 0, 0, 0}) + varints({0}) +
                  std::string(1, char(kMaskOperands)) + varints({0, 1, 0});
       return parts.build();
     },
     "value #0 is used outside the region that defines it"},
    {"successor_outside_a_region",
     [] { return fileWithIR(oneOp(kMaskSuccessors, varints({1, 0}))); },
     "successor 0 is out of range (0 entries)"},
    {"region_nesting_bomb", [] { return fileWithIR(nestedOps(300)); },
     "regions nest more than 128 levels deep"},
    // The text parser's limit, one level past it.
    {"regions_deeper_than_text_allows", [] { return fileWithIR(nestedOps(129)); },
     "regions nest more than 128 levels deep"},
    // A top-level module's region does not count, unless the module is one
    // of several ops and so nested in the implicit module.
    {"top_level_module_too_deep",
     [] {
       FileParts parts = withOneLocation();
       parts.strings = {"test.op", "builtin.module"};
       // 130 regions, of which the outermost belongs to the module and does not count. That leaves
       // 129, one past the limit.
       parts.ir = nestedOps(130, 1);
       return parts.build();
     },
     "regions nest more than 128 levels deep"},
    {"module_too_deep_beside_another_op",
     [] {
       FileParts parts = withOneLocation();
       parts.strings = {"test.op", "builtin.module"};
       // The extra sibling makes the module one of two top-level ops, so its own region counts as
       // well and 129 levels are already too many.
       parts.ir = nestedOps(129, 1, 1);
       return parts.build();
     },
     "regions nest more than 128 levels deep"},
    // Text has no attribute syntax for a location.
    {"location_in_an_array",
     [] {
       FileParts parts = withOneLocation();
       parts.addEntry(varints({kArrayAttr, 1, 0}));
       return parts.build();
     },
     "location #0 is used as an attribute value"},
    {"location_as_an_attribute",
     [] {
       // The dictionary has one pair: name string 1, "a", with attribute 0, the location, as its
       // value.
       FileParts parts = withOneLocation();
       parts.strings = {"test.op", "a"};
       parts.addEntry(varints({kDictionaryAttr, 1, 1, 0}));
       return parts.build();
     },
     "location #0 is used as an attribute value"},
    {"location_in_a_property_record",
     [] {
       // Attribute references inside a record are stored plus one, which keeps 0 free to mean
       // absent. The op picks record 0.
       FileParts parts = withOneLocation();
       parts.strings = {"bctest.segmented"};
       parts.records = {varints({1})}; // attribute 0, plus one
       parts.ir = oneOp(kMaskProperties, varints({0}));
       return parts.build();
     },
     "location #0 is used as an attribute value"},
    {"unknown_op_with_properties_not_a_dictionary",
     [] {
       // The low bit of the properties number tells an attribute from a record. (1 << 1) | 1 is
       // therefore attribute 1, the unit attribute added above.
       FileParts parts = withOneLocation();
       parts.addEntry(varints({kUnitAttr}));
       parts.ir = oneOp(kMaskProperties, varints({(1 << 1) | 1}));
       return parts.build();
     },
     "properties of op 'test.op' are not a dictionary"},
    {"null_character_in_op_name",
     [] {
       FileParts parts = withOneLocation();
       // The explicit length of 8 keeps the characters after the null; built from the literal
       // alone, the string would stop at "test.o".
       parts.strings = {std::string("test.o\0p", 8)};
       parts.ir = oneOp(0);
       return parts.build();
     },
     "null character in op name"},
    {"unregistered_op_refused",
     [] {
       FileParts parts = withOneLocation();
       parts.strings = {"nodialect.op"};
       parts.ir = oneOp(0);
       return parts.build();
     },
     "operation 'nodialect.op' is not registered in this context"},
    {"record_out_of_range",
     [] { return fileWithIR(oneOp(kMaskProperties, varints({6}))); },
     "property record #3 is out of range"},
    {"record_for_op_without_hooks",
     [] {
       // The record itself exists and is record 0, but "test.op" is an unregistered op with no
       // hook to read it.
       FileParts parts = withOneLocation();
       parts.records = {varints({0})};
       parts.ir = oneOp(kMaskProperties, varints({0}));
       return parts.build();
     },
     "op 'test.op' has a property record but cannot read one"},
    {"record_with_wrong_class",
     [] {
       FileParts parts = withOneLocation();
       parts.strings = {"bctest.segmented"};
       parts.addEntry(varints({kUnitAttr}));
       // 2 is attribute 1 plus one, the unit attribute, read where an integer attribute is
       // required. The 0 is an absent flag and the 1 an empty sparse array, so the rest of the
       // record is well formed.
       parts.records = {varints({2, 0, 1})};
       parts.ir = oneOp(kMaskProperties, varints({0}));
       return parts.build();
     },
     "expected pelmo::IntegerAttr, but got: unit"},
    {"record_with_bad_sparse_index",
     [] {
       FileParts parts = withOneLocation();
       parts.strings = {"bctest.segmented"};
       parts.addEntry(varints({kIntegerType, 32, 0}));
       parts.addEntry(varints({kIntegerAttr, 0, 2}));
       // After the count attribute and the absent flag, 3 means one element in sparse form, 2 is
       // the number of index bits, and (1 << 2) | 3 is value 1 at index 3. Two bits can express
       // index 3, but the array ends at index 2.
       parts.records = {varints({2, 0, 3, 2, (1 << 2) | 3})};
       parts.ir = oneOp(kMaskProperties, varints({0}));
       return parts.build();
     },
     "reading a sparse array found index 3 but only 3 storage available."},
    {"record_with_unread_bytes",
     [] {
       FileParts parts = withOneLocation();
       parts.strings = {"bctest.segmented"};
       parts.addEntry(varints({kIntegerType, 32, 0}));
       parts.addEntry(varints({kIntegerAttr, 0, 2}));
       // The 1 is a sparse array without elements and completes the record. The two 7s are extra,
       // and only the record's stored length reveals them.
       parts.records = {varints({2, 0, 1, 7, 7})};
       parts.ir = oneOp(kMaskProperties, varints({0}));
       return parts.build();
     },
     "2 unexpected bytes at the end of the property record"},
    {"properties_for_op_without_any",
     [] {
       FileParts parts = withOneLocation();
       parts.strings = {"builtin.module"};
       parts.addEntry(varints({kUnitAttr}));
       // The number again means attribute 1. Unlike "test.op", the module op is registered and has
       // no properties to set.
       parts.ir = oneOp(kMaskProperties, varints({(1 << 1) | 1}));
       return parts.build();
     },
     "this operation has empty properties"},
    {"huge_result_count",
     [] { return fileWithIR(oneOp(kMaskResults, varints({uint64_t(1) << 50}))); },
     "result count 1125899906842624 exceeds"},
};

// Inherits tryRead, so every corrupt file is also checked for a non-silent failure and an empty
// block.
class BytecodeCorruptFileTest
    : public BytecodeMalformedTest,
      public ::testing::WithParamInterface<CorruptFileCase> {};

TEST_P(BytecodeCorruptFileTest, EndsInADiagnostic) {
  const CorruptFileCase &c = GetParam();
  // Selected by name because this is the only case that needs a different context setting. If the
  // case were renamed, "nodialect.op" would be accepted and the test would fail.
  if (StringRef(c.name) == "unregistered_op_refused")
    ctx.allowUnregisteredDialects(false);
  EXPECT_FALSE(tryRead(c.build()));
  // One bad file may give several diagnostics, for instance an inner one and a general one, so it
  // is enough that one of them contains the expected text.
  bool found = false;
  for (const std::string &message : messages)
    found |= message.find(c.message) != std::string::npos;
  EXPECT_TRUE(found) << "expected \"" << c.message << "\" among:\n"
                     << joinMessages();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BytecodeCorruptFileTest, ::testing::ValuesIn(kCorruptFileCases),
    [](const ::testing::TestParamInfo<CorruptFileCase> &info) {
      return std::string(info.param.name);
    });

TEST_F(BytecodeMalformedTest, DeepestNestingReadsBackFromText) {
  // The limit of regions is the text parser's: what the reader accepts at
  // the limit prints as text that parses, in either form of the top level.
  struct Case {
    const char *name;
    int levels;
    uint64_t outerName;
    int siblings;
  };
  // These are the accepted neighbours of the refused cases in the table above: 128, 129 and 128
  // levels here, against 129, 130 and 129 there.
  const Case cases[] = {
      {"ops at the top", 128, 0, 0},
      {"in a top-level module", 129, 1, 0},
      {"a module beside another op", 128, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FileParts parts = withOneLocation();
    // Replaces the string list to add the module's name as string 1, which outerName selects;
    // "test.op" stays string 0 for the inner ops.
    parts.strings = {"test.op", "builtin.module"};
    parts.ir = nestedOps(c.levels, c.outerName, c.siblings);
    messages.clear();
    OwningOpRef<ModuleOp> module = readBytecodeModule(parts.build(), &ctx, "file.bc");
    ASSERT_TRUE(module.get()) << joinMessages();
    std::string text = print(module.get().getOperation());
    // Parses the printed text in the same context. The comparison of the two printouts then shows
    // that the depth survived and was not merely accepted.
    OwningOpRef<ModuleOp> again = parseSourceString<ModuleOp>(text, &ctx);
    ASSERT_TRUE(again.get()) << joinMessages();
    EXPECT_EQ(print(again.get().getOperation()), text);
  }
}

TEST_F(BytecodeMalformedTest, ValuesNestAsDeepInTextAsInBytecode) {
  // IR made with values nested `levels` deep, in each place an op holds
  // them: its printed form parses exactly when its bytecode reads, and
  // around the limit both outcomes occur.
  Builder b(&ctx);
  Location fileLoc = FileLineColLoc::get(&ctx, "f.pelmo", 1, 1);
  OperationName name("test.op", &ctx);
  // Wraps an integer in one-element arrays: arrays(2) is [[1 : i32]].
  auto arrays = [&](int levels) {
    Attribute attr = b.getI32IntegerAttr(1);
    for (int i = 0; i < levels; ++i)
      attr = ArrayAttr::get(&ctx, {attr});
    return attr;
  };
  // Nests through the input type: one level is (i32) -> i32, two levels are ((i32) -> i32) -> i32.
  auto functionTypes = [&](int levels) {
    Type type = b.getI32Type();
    for (int i = 0; i < levels; ++i)
      type = FunctionType::get(&ctx, {type}, {b.getI32Type()});
    return type;
  };
  // A null result type stands for an op without results. The ops are made directly and not parsed,
  // so nesting past the parser's limit can be built at all.
  auto make = [&](Location loc, NamedAttrList attrs, Type resultType) {
    return Operation::create(loc, name, resultType ? TypeRange(resultType) : TypeRange(),
                             {}, std::move(attrs), PropertyRef(), {}, 0);
  };
  struct Case {
    const char *name;
    std::function<Operation *(int)> make;
  };
  const Case cases[] = {
      {"arrays in the attribute dictionary",
       [&](int levels) {
         NamedAttrList attrs;
         attrs.append("a", arrays(levels));
         return make(fileLoc, std::move(attrs), Type());
       }},
      {"dictionaries as properties",
       [&](int levels) {
         // Needs at least one level, since with none the properties would be the unit attribute
         // and not a dictionary.
         Attribute attr = b.getUnitAttr();
         for (int i = 0; i < levels; ++i)
           attr = DictionaryAttr::get(&ctx, {b.getNamedAttr("d", attr)});
         Operation *op = make(fileLoc, NamedAttrList(), Type());
         EXPECT_TRUE(succeeded(op->setPropertiesFromAttribute(attr, nullptr)));
         return op;
       }},
      {"function types as a result type",
       [&](int levels) { return make(fileLoc, NamedAttrList(), functionTypes(levels)); }},
      {"function types as a block argument type",
       [&](int levels) {
         Operation *op = Operation::create(fileLoc, name, TypeRange(), {}, NamedAttrList(),
                                           PropertyRef(), {}, 1);
         // The op is created with one empty region. The argument can only be added after the
         // region has a block, and the region takes over the new block.
         op->getRegion(0).push_back(new Block());
         op->getRegion(0).front().addArgument(functionTypes(levels), fileLoc);
         return op;
       }},
      {"function types as a type attribute",
       [&](int levels) {
         NamedAttrList attrs;
         attrs.append("t", TypeAttr::get(functionTypes(levels)));
         return make(fileLoc, std::move(attrs), Type());
       }},
      {"named locations",
       [&](int levels) {
         Location loc = fileLoc;
         for (int i = 0; i < levels; ++i)
           loc = NameLoc::get(b.getStringAttr("n"), loc);
         return make(loc, NamedAttrList(), Type());
       }},
      {"a dense literal of many dimensions",
       [&](int levels) {
         // One dimension per level, but only two elements in total: the first size is 2 and the
         // others are 1. The two values differ, so the literal has to be spelled out with its
         // nested brackets and cannot be shortened to one repeated value.
         SmallVector<int64_t, 64> shape(levels, 1);
         shape[0] = 2;
         auto type = VectorType::get(shape, b.getI8Type());
         NamedAttrList attrs;
         attrs.append("d", DenseElementsAttr::get(
                               type, {b.getI8IntegerAttr(1), b.getI8IntegerAttr(2)}));
         return make(fileLoc, std::move(attrs), Type());
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    bool sawAccepted = false, sawRefused = false;
    // Covers 50 to 65 levels, around the attribute limit of 60 named in the corrupt-file table.
    // The exact limit is left out on purpose of the check: text and bytecode only have to agree on
    // it.
    for (int levels = 50; levels < 66; ++levels) {
      OwningOpRef<ModuleOp> module = ModuleOp::create(fileLoc);
      module.get().getBody()->push_back(c.make(levels));
      Operation *root = module.get().getOperation();
      std::string text = print(root);
      // Cleared after printing, so the failure output holds just what parsing, writing and reading
      // reported for this depth.
      messages.clear();
      OwningOpRef<ModuleOp> parsed = parseSourceString<ModuleOp>(text, &ctx);
      // The helper expects the write to succeed at every depth, including those the reader then
      // refuses.
      OwningOpRef<ModuleOp> read = readBytecodeModule(write(root, 6), &ctx, "file.bc");
      EXPECT_EQ(bool(parsed.get()), bool(read.get())) << levels << " levels\n" << joinMessages();
      // The verifier refuses what neither reads, so that nothing is written
      // that does not read back.
      EXPECT_EQ(bool(parsed.get()), succeeded(verify(root))) << levels << " levels";
      if (parsed.get()) {
        EXPECT_EQ(print(parsed.get().getOperation()), text);
      }
      if (read.get()) {
        // An accepted depth must also come back unchanged, so a reader that cut off the innermost
        // levels would be caught here.
        EXPECT_EQ(print(read.get().getOperation()), text);
      }
      (parsed.get() ? sawAccepted : sawRefused) = true;
    }
    // If every depth were accepted, or every depth refused, the comparisons above would hold
    // without ever having met the limit.
    EXPECT_TRUE(sawAccepted && sawRefused);
  }
}

// tryRead starts with an empty block, so the case of a block that already holds ops is tested
// here. Undoing a failed read must remove only what that read added.
TEST_F(BytecodeMalformedTest, ReadingAppendsAfterExistingOps) {
  // A failed read leaves the ops that were already in the block alone.
  std::string good = sampleFile(6);
  Block block;
  ASSERT_TRUE(succeeded(readBytecodeFile(good, &block, &ctx)));
  // Counted and not assumed, so the test does not depend on how many ops the sample puts at the
  // top level.
  size_t before = block.getOperations().size();
  // One byte short, so the reader gets as far as it can before it fails and has the most to undo.
  EXPECT_TRUE(failed(
      readBytecodeFile(StringRef(good.data(), good.size() - 1), &block, &ctx)));
  EXPECT_EQ(block.getOperations().size(), before);
  // Reads the whole file once more to show that the block is still usable after the failure and
  // that a second success adds the same number of ops behind the first.
  ASSERT_TRUE(succeeded(readBytecodeFile(good, &block, &ctx)));
  EXPECT_EQ(block.getOperations().size(), 2 * before);
}

} // namespace
