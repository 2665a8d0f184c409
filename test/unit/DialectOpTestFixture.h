//===- DialectOpTestFixture.h - Building ops of one dialect in tests -*- C++ -*-===//

#ifndef TEST_UNIT_DIALECTOPTESTFIXTURE_H
#define TEST_UNIT_DIALECTOPTESTFIXTURE_H

#include "pelmo/Bytecode/BytecodeItemStream.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/PelmoContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pelmo::unittest {

/// The printed form of anything with an operator<<: types, attributes.
template <typename T> std::string text(T value) {
  std::string result;
  raw_string_ostream os(result);
  os << value;
  return os.str();
}
inline std::string text(Operation *op) {
  std::string result;
  raw_string_ostream os(result);
  os << *op;
  return os.str();
}

/// A context with DialectT loaded, a builder at the end of a block whose
/// arguments serve as values, and the messages of every diagnostic reported.
template <typename DialectT> class DialectOpTest : public ::testing::Test {
protected:
  DialectOpTest()
      : loc(UnknownLoc::get(&context)), builder(&context), f32(builder.getF32Type()),
        f16(builder.getF16Type()), i32(builder.getI32Type()), i64(builder.getI64Type()) {
    context.getOrLoadDialect<DialectT>();
    builder.setInsertionPointToEnd(&block);
  }

  Value arg(Type type) { return block.addArgument(type, loc); }

  /// The messages reported so far, and forgets them.
  std::vector<std::string> takeDiagnostics() {
    std::vector<std::string> result;
    result.swap(diagnostics);
    return result;
  }

  NamedAttribute named(StringRef name, Attribute value) {
    return NamedAttribute(StringAttr::get(&context, name), value);
  }
  DenseI32ArrayAttr sizes(ArrayRef<int32_t> values) {
    return DenseI32ArrayAttr::get(&context, values);
  }
  /// The operand segment sizes of an op that keeps them.
  std::vector<int32_t> segments(Operation *op) {
    auto array = cast<DenseI32ArrayAttr>(*op->getInherentAttr("operandSegmentSizes"));
    return std::vector<int32_t>(array.asArrayRef().begin(), array.asArrayRef().end());
  }

  /// The items of `op`'s bytecode properties record at `version`.
  template <typename OpT> std::vector<BytecodeItem> write(OpT op, int64_t version) {
    BytecodeItemWriter writer(version);
    op.writeProperties(writer);
    return writer.getItems();
  }
  /// Reads an OpT properties record from `items` at `version` into `result`.
  template <typename OpT>
  LogicalResult read(ArrayRef<BytecodeItem> items, uint64_t version,
                     typename OpT::Properties &result) {
    OperationState state(loc, OpT::getOperationName());
    BytecodeItemReader reader(loc, items, version);
    LogicalResult status = OpT::readProperties(reader, state);
    result = state.getOrAddProperties<typename OpT::Properties>();
    return status;
  }

  PelmoContext context;
  std::vector<std::string> diagnostics;
  ScopedDiagnosticHandler handler{&context, [this](Diagnostic &diag) {
                                    diagnostics.push_back(diag.str());
                                    return success();
                                  }};
  Location loc;
  Block block;
  OpBuilder builder;
  Type f32, f16, i32, i64;
};

} // namespace pelmo::unittest

#endif // TEST_UNIT_DIALECTOPTESTFIXTURE_H
