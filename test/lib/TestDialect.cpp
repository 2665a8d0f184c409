//===- TestDialect.cpp - Registration of the test dialect -----------------===//

#include "TestDialect.h"

#include "pelmo/IR/PelmoContext.h"

#ifdef PELMO_TEST_HAS_REWRITE
#include "rewrite/TestRewriteDialect.h"
#endif

namespace pelmo {
namespace test {

TestDialect::TestDialect(PelmoContext *context)
    : Dialect(getDialectNamespace(), context, TypeID::get<TestDialect>()) {
  addOperations<AddOp, AccessOp, StoreOp, WidenOp, GroupsOp>();
  // Framework tests mix these ops with made-up ones of the same namespace.
  allowUnknownOperations();
}

void loadTestDialect(PelmoContext &context) {
  context.getOrLoadDialect<TestDialect>();
#ifdef PELMO_TEST_HAS_REWRITE
  loadRewriteTestDialect(context);
#endif
}

} // namespace test
} // namespace pelmo
