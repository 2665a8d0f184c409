//===- AMDGPUCustomFormsTest.cpp - Printing ops the custom forms cannot hold -===//
//
// Every amdgpu op has a custom printer. Told to trust an op that failed
// verification (an emptied required property, operand groups or results
// that do not fit the definition), the printer writes the op wholly in the
// generic form, which reads back to the same op; one the custom form holds
// reads back too.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"

#include "pelmo/Dialect/AllDialects.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/IR/OwningOpRef.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Parser/Parser.h"

#include "DialectOpTestFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace pelmo;

namespace {

/// One valid instance of every amdgpu op; the ops without operands are in a
/// function with arguments, one of which they may be given.
constexpr const char *kEveryOp = R"(
func.func @barrier(%bar: memref<4x8x!amdgpu.ds_barrier_state, 3>, %one: memref<8x!amdgpu.ds_barrier_state, #gpu.address_space<workgroup>>, %i: index, %j: index, %n: i32, %m: i64, %s: !amdgpu.ds_barrier_state) {
  amdgpu.ds_async_barrier_arrive %bar[%j, %i] : memref<4x8x!amdgpu.ds_barrier_state, 3>
  %0 = amdgpu.ds_barrier_arrive %one[%i], %m : memref<8x!amdgpu.ds_barrier_state, #gpu.address_space<workgroup>>, i64 -> !amdgpu.ds_barrier_state
  amdgpu.ds_barrier_init %bar[%i, %j], %n : memref<4x8x!amdgpu.ds_barrier_state, 3>, i32
  %1 = amdgpu.ds_barrier_poll_state %one[%i] : memref<8x!amdgpu.ds_barrier_state, #gpu.address_space<workgroup>> -> !amdgpu.ds_barrier_state
  %2 = amdgpu.ds_barrier_state_init_count %s : !amdgpu.ds_barrier_state -> i32
  %3 = amdgpu.ds_barrier_state_pending_count %s : !amdgpu.ds_barrier_state -> i32
  %4 = amdgpu.ds_barrier_state_phase %s : !amdgpu.ds_barrier_state -> i32
  %5 = amdgpu.ds_barrier_state_phase_parity %s : !amdgpu.ds_barrier_state -> i1
  amdgpu.lds_barrier
  amdgpu.sched_barrier allow = none
  amdgpu.memory_counter_wait tensor(3) load(1)
  func.return
}
func.func @buffer(%m: memref<4x8xf32>, %buf: memref<128x64xf32>, %bf: memref<64xf32>, %bi: memref<64xi32>, %bd: memref<64xf64>, %h: memref<16x32xf16>, %i: i32, %j: i32, %s: i32, %f: f32, %d: f64, %v: vector<2xf16>) {
  %0 = amdgpu.fat_raw_buffer_cast %m : memref<4x8xf32> to memref<4x8xf32, #amdgpu.address_space<fat_raw_buffer>>
  %1 = amdgpu.raw_buffer_load %buf[%i, %j] sgprOffset %s : memref<128x64xf32>, i32, i32 -> vector<4xf32>
  amdgpu.raw_buffer_store %v -> %h[%i, %j] : vector<2xf16> -> memref<16x32xf16>, i32, i32
  %2 = amdgpu.raw_buffer_atomic_fadd %f -> %bf[%i] sgprOffset %s : f32 -> memref<64xf32>, i32
  %3 = amdgpu.raw_buffer_atomic_fmax %d -> %bd[%i] : f64 -> memref<64xf64>, i32
  %4 = amdgpu.raw_buffer_atomic_smax %i -> %bi[%i] : i32 -> memref<64xi32>, i32
  %5 = amdgpu.raw_buffer_atomic_umin %i -> %bi[%i] : i32 -> memref<64xi32>, i32
  %6 = amdgpu.raw_buffer_atomic_cmpswap %i, %j -> %bi[%i] : i32 -> memref<64xi32>, i32
  func.return
}
func.func @conversion(%f8: f8E4M3FN, %a5: vector<4xf8E5M2>, %f4: vector<8xf4E2M1FN>, %sc: vector<4xf8E8M0FNU>, %f: f32, %r: i32, %v2: vector<2xf32>) {
  %0 = amdgpu.ext_packed_fp8 %f8[0] : f8E4M3FN to f32
  %1 = amdgpu.scaled_ext_packed %a5[2], %f : vector<4xf8E5M2> to vector<2xf32>
  %2 = amdgpu.scaled_ext_packed_matrix %f4 scale(%sc) blockSize(32) firstScaleLane(0) firstScaleByte(2) : vector<8xf4E2M1FN>, vector<4xf8E8M0FNU> -> vector<8xf16>
  %3 = amdgpu.packed_trunc_2xfp8 %f, undef into undef[word 0] : f32 to vector<4xf8E4M3FNUZ>
  %4 = amdgpu.packed_stoch_round_fp8 %f + %r into undef[2] : f32 to vector<4xf8E5M2FNUZ>
  %5 = amdgpu.packed_scaled_trunc %v2 into undef[1], %f : vector<2xf32> to vector<4xf8E4M3FN>
  func.return
}
func.func @crosslane(%f: f32, %g: f32, %sel: i32, %h: vector<4xf16>) {
  %0 = amdgpu.dpp %f %g row_shl(1 : i32) : f32
  %1 = amdgpu.permlane_swap %f 16 : f32
  %2 = amdgpu.permlane_var %f, %sel : f32
  %3 = amdgpu.swizzle_bitmode %h 31 0 1 : vector<4xf16>
  func.return
}
func.func @matrix(%h4: vector<4xf16>, %acc16: vector<16xf32>, %h2: vector<2xf16>, %f: f32, %h: vector<16xf16>, %f8: vector<8xf32>, %s: f8E8M0FNU, %s4: vector<4xf8E8M0FNU>, %fp4: vector<32xf4E2M1FN>, %fp8: vector<32xf8E4M3FN>, %acc4: vector<4xf32>, %w8: vector<64xf8E4M3FN>, %w6: vector<64xf6E3M2FN>, %h8: vector<8xf16>, %idx8: vector<4xi8>, %hs16: vector<16xf16>) {
  %0 = amdgpu.mfma 32x32x8 %h4 * %h4 + %acc16 blgp = none : vector<4xf16>, vector<4xf16>, vector<16xf32>
  %1 = amdgpu.dot %h2 * %h2 + %f {clamp} : vector<2xf16>, vector<2xf16>, f32
  %2 = amdgpu.wmma 16x16x16 %h * %h + %f8 : vector<16xf16>, vector<16xf16>, vector<8xf32>
  %3 = amdgpu.scaled_mfma 16x16x128 (%s[0] * %fp4) * (%s4[3] * %fp8) + %acc4 : f8E8M0FNU, vector<32xf4E2M1FN>, vector<4xf8E8M0FNU>, vector<32xf8E4M3FN>, vector<4xf32>
  %4 = amdgpu.scaled_wmma 16x16x128 (%s4 * %w8) * (%s4 * %w6) + %f8 {a_first_scale_lane = 0 : i32, b_first_scale_lane = 16 : i32} : vector<4xf8E8M0FNU>, vector<64xf8E4M3FN>, vector<4xf8E8M0FNU>, vector<64xf6E3M2FN>, vector<8xf32>
  %5 = amdgpu.sparse_mfma 16x16x32 %h4 * %h8 + %acc4 sparse(%idx8 : vector<4xi8>) : vector<4xf16>, vector<8xf16>, vector<4xf32>
  %6 = amdgpu.sparse_wmma 16x16x32 %h8 * %hs16 + %f8 sparse(%idx8 : vector<4xi8>) {clamp} : vector<8xf16>, vector<16xf16>, vector<8xf32>
  func.return
}
func.func @transfer(%g: memref<64x64xf32, 1>, %l: memref<256xf32, 3>, %g1: memref<1024xf32, 1>, %l2: memref<16x64xf32, 3>, %lds: memref<128x32xf16, 3>, %buf: memref<4096xi8, 1>, %i: index, %j: index, %mask: i1, %pi: i64, %pj: i64) {
  amdgpu.gather_to_lds async %g[%i, %j], %l[%i] : f32, memref<64x64xf32, 1>, memref<256xf32, 3>
  amdgpu.global_load_async_to_lds %g1[%i], %l2[%i, %j], %mask : vector<2xf32>, memref<1024xf32, 1>, memref<16x64xf32, 3>
  %0 = amdgpu.transpose_load %lds[%i, %j] : memref<128x32xf16, 3> -> vector<4xf16>
  %1 = amdgpu.global_transpose_load %buf[%i] : memref<4096xi8, 1> -> vector<8xi8>
  amdgpu.global_prefetch %g[%pi, %pj] RT SE : memref<64x64xf32, 1>
  func.return
}
func.func @tensor_dma(%g: memref<64x64xf16, 1>, %l: memref<4096xf16, 3>, %gi: memref<64x64xi32, 1>, %li: memref<1024xi32, 3>, %i: index, %j: index, %b: !amdgpu.tdm_base<i32>, %gb: !amdgpu.tdm_gather_base<i32, i16>, %rows: vector<16xi16>, %n: index, %m: vector<16xi1>, %t: i1, %p: i32, %q: i32, %lc: i32, %bar: memref<4x!amdgpu.ds_barrier_state, 3>, %d: !amdgpu.tdm_descriptor) {
  %0 = amdgpu.make_dma_base %g[%i, %j], %l[%n] : memref<64x64xf16, 1>, memref<4096xf16, 3> -> !amdgpu.tdm_base<f16>
  %1 = amdgpu.make_gather_dma_base %gi[%i, %j], %li[%n] : memref<64x64xi32, 1>, memref<1024xi32, 3> -> !amdgpu.tdm_gather_base<i32, i16>
  %2 = amdgpu.make_dma_descriptor %b globalSize [%n, 64] globalStride [64, 1] sharedSize [16, 64] padShared(%p every %q) workgroupMask %m earlyTimeout %t atomicBarrier(%bar[%i] : memref<4x!amdgpu.ds_barrier_state, 3>) iterate %j, %lc, %n : !amdgpu.tdm_base<i32> -> !amdgpu.tdm_descriptor
  %3 = amdgpu.make_gather_dma_descriptor %gb[%rows] globalSize [128, %n] globalStride [64, 1] sharedSize [16, 64] workgroupMask %m earlyTimeout %t iterate %j, %lc, %n : !amdgpu.tdm_gather_base<i32, i16>, vector<16xi16> -> !amdgpu.tdm_descriptor
  amdgpu.tensor_load_to_lds %d : !amdgpu.tdm_descriptor
  amdgpu.tensor_store_from_lds %d : !amdgpu.tdm_descriptor
  func.return
}
)";

// Fresh modules come from parseFixture, text from print, and takeMessages empties the collected
// diagnostics, so that what one step reports is not mistaken for the outcome of the next.
class CustomFormsTest : public unittest::DialectOpTest<amdgpu::AMDGPUDialect> {
protected:
  // The fixture text also uses func ops and a gpu address space attribute, so the amdgpu dialect
  // alone would not be enough to parse it.
  CustomFormsTest() { loadAllDialects(context); }

  /// The fixture, parsed afresh, and its amdgpu ops in order.
  OwningOpRef<ModuleOp> parseFixture(std::vector<Operation *> &ops) {
    // The pointers put into `ops` belong to the returned module and die with it, so the caller
    // must hold on to the module while it uses them. If the text does not parse, the result is
    // null and `ops` stays as it was. The text is the same for each parse, so an index into `ops`
    // names the same op in every module.
    OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(kEveryOp, &context);
    if (module)
      module->walk([&](Operation *op) {
        // Leaves out the module, the functions and their returns, which the walk visits too.
        if (op->getName().getDialectNamespace() == "amdgpu")
          ops.push_back(op);
      });
    return module;
  }

  std::string print(Operation *op, const OpPrintingFlags &flags) {
    std::string text;
    kesto::raw_string_ostream os(text);
    op->print(os, flags);
    return os.str();
  }

  /// The messages reported so far, joined, and forgets them.
  std::string takeMessages() {
    std::string joined;
    for (const std::string &message : takeDiagnostics())
      joined += message + "\n";
    return joined;
  }
};

/// `op` built again with `types` as its results; it takes the old op's place.
Operation *withResults(Operation *op, ArrayRef<Type> types) {
  // The number of results is fixed when an op is created, so changing it means building a new op.
  // Regions and successors are not carried over, which suits the ops of the fixture, as they have
  // none.
  OperationState state(op->getLoc(), op->getName());
  state.addOperands(op->getOperands());
  state.addTypes(types);
  // Properties travel as one attribute and the discardable attributes apart from them, so the copy
  // differs from the old op in its results alone.
  state.propertiesAttr = op->getPropertiesAsAttribute();
  state.addAttributes(op->getDiscardableAttrs());
  Operation *copy = Operation::create(state);
  op->getBlock()->getOperations().insert(Block::iterator(op), copy);
  // Nothing in the fixture uses the result of an op, so the old one has no users left when it is
  // erased. A fixture line that consumed such a result would break this step. The caller's pointer
  // to the old op is dead afterwards; only the returned one may be used.
  op->erase();
  return copy;
}

// The name is more than a label: the test takes the prefix "empty " as the mark of an emptied
// property and reads the property's name from what follows it. Changing the wording here means
// changing the test too.
struct Breakage {
  std::string name;
  /// Breaks the op, returning it or what took its place.
  std::function<Operation *(Operation *)> apply;
};

/// What can leave an op the verifier refuses: each required property emptied
/// in turn, an operand and a result fewer and more.
std::vector<Breakage> breakagesOf(Operation *op) {
  // The list is made from an op of one module and applied to its twin in another, so the functions
  // capture nothing of `op` except attribute names, which live in the context.
  std::vector<Breakage> result;
  for (StringAttr name : op->getName().getAttributeNames()) {
    // The group counts are not an attribute slot that can be missing; the operand breakages below
    // put the operands and their groups at odds instead.
    if (name.getValue() == "operandSegmentSizes")
      continue;
    result.push_back({"empty " + name.getValue().str(), [name](Operation *target) {
                        // A null attribute is what empties the slot.
                        target->setInherentAttr(name, Attribute());
                        return target;
                      }});
  }
  result.push_back({"an operand fewer", [](Operation *target) {
                      // An op without operands, such as amdgpu.lds_barrier, is left unchanged. It
                      // then stays valid and simply has to read back from its custom form.
                      if (unsigned n = target->getNumOperands())
                        target->eraseOperand(n - 1);
                      return target;
                    }});
  // The last operand again (of a type its group takes), or an argument.
  result.push_back({"an operand more", [](Operation *target) {
                      unsigned n = target->getNumOperands();
                      // The fallback needs a block with at least one argument. For
                      // amdgpu.lds_barrier in @barrier the extra operand is %bar, the first
                      // argument of the function.
                      Value extra = n ? target->getOperand(n - 1)
                                      : target->getBlock()->getArgument(0);
                      target->insertOperands(n, ValueRange(extra));
                      return target;
                    }});
  result.push_back({"a result fewer", [](Operation *target) {
                      // The types are copied out first because withResults erases the op that the
                      // range looks into.
                      std::vector<Type> types(target->getResultTypes().begin(),
                                              target->getResultTypes().end());
                      // An op without results is rebuilt with none, so this breakage leaves it as
                      // valid as before.
                      if (!types.empty())
                        types.pop_back();
                      return withResults(target, types);
                    }});
  result.push_back({"a result more", [](Operation *target) {
                      std::vector<Type> types(target->getResultTypes().begin(),
                                              target->getResultTypes().end());
                      // The extra i32 also goes to ops that define no result at all, such as the
                      // barrier and store ops.
                      types.push_back(IntegerType::get(target->getContext(), 32));
                      return withResults(target, types);
                    }});
  return result;
}

// The first module only supplies the names and the lists of breakages. Each breakage is then
// applied to the same op in a newly parsed module, verified for its messages, printed as trusted,
// parsed again and compared in generic form.
TEST_F(CustomFormsTest, OpsThatFailedVerificationReadBack) {
  std::vector<Operation *> ops;
  OwningOpRef<ModuleOp> fixture = parseFixture(ops);
  // Stops here if the text does not parse, since the next check dereferences the module and an
  // empty `ops` would let the loops pass without testing anything.
  ASSERT_TRUE(fixture) << takeMessages();
  // The fixture has to be valid to begin with, so that a later message can be put down to the
  // breakage and not to the text.
  ASSERT_TRUE(succeeded(verify(*fixture))) << takeMessages();
  // The fixture holds every op of the dialect.
  std::set<std::string> names;
  for (Operation *op : ops)
    names.insert(op->getName().getStringRef().str());
  // An op added to the dialect without a line in the fixture fails here by name, instead of going
  // untested.
  for (StringRef name :
       context.getLoadedDialect<amdgpu::AMDGPUDialect>()->getRegisteredOperationNames())
    EXPECT_EQ(names.count(name.str()), 1u) << name.str() << " has no instance";

  // With this flag the printer does not verify the op beforehand, so the custom printers
  // themselves must notice that an op does not fit their form.
  const OpPrintingFlags trusted = OpPrintingFlags().assumeVerified();
  const OpPrintingFlags generic = OpPrintingFlags().printGenericOpForm();
  unsigned numRequired = 0;
  for (size_t index = 0; index < ops.size(); ++index) {
    std::string opName = ops[index]->getName().getStringRef().str();
    for (const Breakage &breakage : breakagesOf(ops[index])) {
      SCOPED_TRACE(opName + ": " + breakage.name);
      std::vector<Operation *> fresh;
      // Breakages change the op in place, so each one gets its own module; otherwise the second
      // would act on an op already broken by the first.
      OwningOpRef<ModuleOp> module = parseFixture(fresh);
      ASSERT_TRUE(module);
      // The result breakages erase fresh[index] and return its replacement, so only the returned
      // pointer may be used from here on.
      Operation *op = breakage.apply(fresh[index]);
      // Searching backwards from position 0 can only match at the very start, which makes this a
      // test for the prefix.
      bool isSlot = breakage.name.rfind("empty ", 0) == 0;
      (void)verify(op);
      std::string verdict = takeMessages();
      // The prefix "empty " is 6 characters long, so "empty global_static_sizes" leads to a search
      // for "requires attribute 'global_static_sizes'". Without that message the property is
      // optional and the case is dropped uncounted.
      if (isSlot) {
        // Other slots may be empty in a valid op.
        if (verdict.find("requires attribute '" + breakage.name.substr(6) + "'") ==
            std::string::npos)
          continue;
        // Counted so that the check at the end notices if required properties stop being
        // recognised, for instance after a change in the wording of the verifier's message.
        ++numRequired;
      }
      // Operands moved into a group of another type (a count that still fits
      // the groups) are not what this is about: the custom forms leave some
      // operand types unwritten.
      if (verdict.find(" must be ") != std::string::npos)
        continue;
      std::string text = print(module->getOperation(), trusted);
      // Only an emptied required property is sure to need the generic form. Operand and result
      // changes may leave a valid op, which may keep its custom form. Generic text quotes the op
      // name before the operand list, and the fixture has each op once, so a match is the broken
      // op.
      if (isSlot) {
        EXPECT_NE(text.find("\"" + opName + "\"("), std::string::npos) << text;
      }
      OwningOpRef<ModuleOp> reread = parseSourceString<ModuleOp>(text, &context);
      // A null module cannot be printed, so this case ends here; the failure is recorded and the
      // remaining breakages still run.
      if (!reread) {
        ADD_FAILURE() << takeMessages() << text;
        continue;
      }
      // The generic form spells out the attributes, operands and types that a custom form may
      // leave unwritten, so a loss in the trusted text shows up as a difference here.
      EXPECT_EQ(print(reread->getOperation(), generic), print(module->getOperation(), generic));
    }
  }
  // Every required property of the definitions was met (46 when written).
  EXPECT_GE(numRequired, 46u);
}

} // namespace
