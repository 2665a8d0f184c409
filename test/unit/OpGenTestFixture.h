//===- OpGenTestFixture.h - Shared setup of the op generator tests -*- C++ -*-===//

#ifndef TEST_UNIT_OPGENTESTFIXTURE_H
#define TEST_UNIT_OPGENTESTFIXTURE_H

#include "DialectOpTestFixture.h"
#include "OpGenTestDialect.h"

#include "pelmo/IR/Builders.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/PelmoContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmo::opgentest {

/// The shared fixture over the op generator's test dialect.
class OpGenTest : public unittest::DialectOpTest<OpGenTestDialect> {
protected:
  OpGenTest()
      : index(builder.getIndexType()), memref(MemRefType::get({64}, f32)),
        memref2d(MemRefType::get({4, 16}, f32)) {}

  /// An emitter reporting at the fixture's location.
  InFlightDiagnostic emit() { return emitError(loc); }

  /// The printed form of an attribute, as diagnostics write it.
  static std::string print(Attribute attr) {
    std::string text;
    raw_string_ostream os(text);
    os << attr;
    return os.str();
  }

  DictionaryAttr dict(ArrayRef<NamedAttribute> entries) {
    return DictionaryAttr::get(&context, entries);
  }
  IntegerAttr intAttr(Type type, int64_t value) { return IntegerAttr::get(type, value); }

  Type index;
  MemRefType memref, memref2d;
};

} // namespace pelmo::opgentest

#endif // TEST_UNIT_OPGENTESTFIXTURE_H
