//===- TestDialect.cpp - Registration of the test dialect -----------------===//

#include "TestDialect.h"

#include "pelmo/IR/PelmoContext.h"

namespace pelmo {
namespace test {

TestDialect::TestDialect(PelmoContext *context)
    : Dialect(getDialectNamespace(), context, TypeID::get<TestDialect>()) {
  addOperations<AddOp, AccessOp, StoreOp, WidenOp, GroupsOp>();
}

void loadTestDialect(PelmoContext &context) { context.getOrLoadDialect<TestDialect>(); }

} // namespace test
} // namespace pelmo
