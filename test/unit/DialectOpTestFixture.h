//===- DialectOpTestFixture.h - Building ops of one dialect in tests -*- C++ -*-===//

#ifndef TEST_UNIT_DIALECTOPTESTFIXTURE_H
#define TEST_UNIT_DIALECTOPTESTFIXTURE_H

#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/PelmoContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmo::unittest {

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
