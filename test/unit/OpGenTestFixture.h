//===- OpGenTestFixture.h - Shared setup of the op generator tests -*- C++ -*-===//

#ifndef TEST_UNIT_OPGENTESTFIXTURE_H
#define TEST_UNIT_OPGENTESTFIXTURE_H

#include "OpGenTestDialect.h"

#include "pelmo/IR/Builders.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/PelmoContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmo::opgentest {

/// A context with the test dialect, a block whose arguments serve as values,
/// and the messages of every diagnostic reported.
class OpGenTest : public ::testing::Test {
protected:
  OpGenTest()
      : loc(UnknownLoc::get(&context)), builder(&context), f32(builder.getF32Type()),
        f16(builder.getF16Type()), i32(builder.getI32Type()), i64(builder.getI64Type()),
        index(builder.getIndexType()), memref(MemRefType::get({64}, f32)),
        memref2d(MemRefType::get({4, 16}, f32)) {
    context.getOrLoadDialect<OpGenTestDialect>();
    builder.setInsertionPointToEnd(&block);
  }

  Value arg(Type type) { return block.addArgument(type, loc); }

  /// The messages reported so far, and forgets them.
  std::vector<std::string> takeDiagnostics() {
    std::vector<std::string> result;
    result.swap(diagnostics);
    return result;
  }

  /// An emitter reporting at the fixture's location.
  InFlightDiagnostic emit() { return emitError(loc); }

  /// The printed form of an attribute, as diagnostics write it.
  static std::string print(Attribute attr) {
    std::string text;
    raw_string_ostream os(text);
    os << attr;
    return os.str();
  }

  NamedAttribute named(StringRef name, Attribute value) {
    return NamedAttribute(StringAttr::get(&context, name), value);
  }
  DictionaryAttr dict(ArrayRef<NamedAttribute> entries) {
    return DictionaryAttr::get(&context, entries);
  }
  DenseI32ArrayAttr sizes(ArrayRef<int32_t> values) {
    return DenseI32ArrayAttr::get(&context, values);
  }
  IntegerAttr intAttr(Type type, int64_t value) { return IntegerAttr::get(type, value); }

  PelmoContext context;
  std::vector<std::string> diagnostics;
  ScopedDiagnosticHandler handler{&context, [this](Diagnostic &diag) {
                                    diagnostics.push_back(diag.str());
                                    return success();
                                  }};
  Location loc;
  Block block;
  OpBuilder builder;
  Type f32, f16, i32, i64, index;
  MemRefType memref, memref2d;
};

} // namespace pelmo::opgentest

#endif // TEST_UNIT_OPGENTESTFIXTURE_H
