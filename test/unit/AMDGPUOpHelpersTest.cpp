//===- AMDGPUOpHelpersTest.cpp - Checks shared by amdgpu verifiers --------===//

#include "amdgpu/AMDGPUDialect.h"

#include "pelmo/Dialect/GPU/GPUDialect.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/Operation.h"
#include "pelmo/IR/OperationSupport.h"
#include "pelmo/Parser/Parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelmo;
using namespace pelmo::amdgpu;

namespace {

// Fixture for helpers that need only a context: types and attributes are parsed from text, without
// building a module.
class AMDGPUOpHelpersTest : public ::testing::Test {
protected:
  // The index count test creates a "test.op", which no dialect registers.
  AMDGPUOpHelpersTest() {
    ctx.allowUnregisteredDialects();
    ctx.getOrLoadDialect<AMDGPUDialect>();
  }

  // A parse failure is reported with the offending text, but the null type is still returned.
  Type type(StringRef text) {
    Type parsed = parseType(text, &ctx);
    EXPECT_TRUE(parsed) << text.str();
    return parsed;
  }
  Attribute attr(StringRef text) {
    Attribute parsed = parseAttribute(text, &ctx);
    EXPECT_TRUE(parsed) << text.str();
    return parsed;
  }

  PelmoContext ctx;
};

// The expected count is the memref's rank, whether its dimensions are static or dynamic:
// memref<f32> takes 0 indices and memref<?x?x?xi8, 3> takes 3.
TEST_F(AMDGPUOpHelpersTest, VerifyIndexCount) {
  struct Case {
    const char *memref;
    const char *role;
    // Signed, so a negative count must be reported as it is and not as a huge unsigned number.
    int64_t count;
    const char *message; // empty when the count is right
  };
  const Case cases[] = {
      {"memref<f32>", "buffer", 0, ""},
      {"memref<4x8xf32>", "source", 2, ""},
      {"memref<?x?x?xi8, 3>", "lds", 3, ""},
      {"memref<4x8xf32>", "global", 1, "'test.op' op expected 2 global indices, got 1"},
      {"memref<f32>", "atomic barrier", 1, "'test.op' op expected 0 atomic barrier indices, got 1"},
      {"memref<4xf32>", "destination", -1, "'test.op' op expected 1 destination indices, got -1"},
  };
  // One op serves all cases, as it only supplies the location and the 'test.op' prefix of the
  // messages.
  OperationState state(UnknownLoc::get(&ctx), "test.op");
  Operation *op = Operation::create(state);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.memref) + " " + c.role);
    std::vector<std::string> messages;
    ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic &diag) {
      messages.push_back(diag.str());
      return success();
    });
    MemRefType memref = cast<MemRefType>(type(c.memref));
    LogicalResult result = verifyIndexCount(op, c.role, memref, c.count);
    EXPECT_EQ(succeeded(result), *c.message == '\0');
    std::vector<std::string> expected;
    // A correct count must produce no diagnostic at all, so the expected list then stays empty.
    if (*c.message)
      expected.push_back(c.message);
    EXPECT_EQ(messages, expected);
  }
  // The op was never inserted into a block, so nothing else frees it.
  op->destroy();
}

// Besides the gpu workgroup attribute, the integer 3 counts whatever its type, i32, i64 or index.
// Its negative, other integers, and a string that merely spells the name do not.
TEST_F(AMDGPUOpHelpersTest, WorkgroupMemorySpace) {
  struct Case {
    const char *space; // null for no memory space
    bool workgroup;
  };
  const Case cases[] = {
      {nullptr, false},
      {"#gpu.address_space<workgroup>", true},
      {"#gpu.address_space<global>", false},
      {"#gpu.address_space<private>", false},
      {"3 : i64", true},
      {"3 : i32", true},
      {"3 : index", true},
      {"2 : i64", false},
      {"-3 : i64", false},
      {"#amdgpu.address_space<fat_raw_buffer>", false},
      {"\"workgroup\"", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.space ? c.space : "none");
    // A null attribute is a legal input and means no memory space, which is not workgroup memory.
    Attribute space = c.space ? attr(c.space) : Attribute();
    EXPECT_EQ(isWorkgroupMemorySpace(space), c.workgroup);
  }
  // As a memref's memory space, the way verifiers ask.
  auto lds = cast<MemRefType>(type("memref<8xf16, 3>"));
  EXPECT_TRUE(isWorkgroupMemorySpace(lds.getMemorySpace()));
  // This memref names no memory space, the counterpart of the null case above.
  auto global = cast<MemRefType>(type("memref<8xf16>"));
  EXPECT_FALSE(isWorkgroupMemorySpace(global.getMemorySpace()));
}

} // namespace
