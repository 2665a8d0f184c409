//===- AMDGPUDialectTest.cpp - Loading and registering the amdgpu dialect -===//
//
// What loading the dialect leaves in a context: the dependent dialects (and
// the one case where one is skipped), the op classes in their fixed order,
// the type and attribute records, the inliner's answers and the promised
// op interfaces.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"
#include "amdgpu/AMDGPUOpClasses.h"

#include "pelmo/Bytecode/BytecodeReader.h"
#include "pelmo/Bytecode/BytecodeWriter.h"
#include "pelmo/Dialect/Arith/ArithOps.h"
#include "pelmo/Dialect/Func/FuncOps.h"
#include "pelmo/Dialect/GPU/GPUDialect.h"
#include "pelmo/Dialect/MemRef/MemRefInterfaces.h"
#include "pelmo/Dialect/ROCDL/ROCDLDialect.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/DialectInlinerInterface.h"
#include "pelmo/IR/IRMapping.h"
#include "pelmo/IR/OwningOpRef.h"
#include "pelmo/Parser/Parser.h"

#include "kesto/raw_ostream.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace pelmo;

namespace {

using namespace pelmo::amdgpu;

/// A class of the dialect: its op name and its identity.
struct OpClass {
  // The full name with its dialect prefix, as used for lookups in the context. It points at a
  // string literal, so copies of the struct need no ownership.
  const char *opName;
  TypeID typeID;
};

// Name and class are paired by hand in the table below, and nothing here checks that they match.
// AllOpNamesInClassNameOrder does that, by looking each name up and comparing the identity found
// with this one.
template <typename T> OpClass opClass(const char *opName) { return {opName, TypeID::get<T>()}; }

/// The registration order: the byte order of the class names.
const std::vector<OpClass> &allOpClasses() {
  // Sorting is by C++ class name, not by op name, and the two can differ: ScaledExtPackedMatrixOp
  // precedes ScaledExtPackedOp because 'M' sorts before 'O', although "scaled_ext_packed" is a
  // prefix of the longer op name. A new op has to go in at its class name's place. The table is
  // built on the first call and lives until the program ends, so the returned reference stays
  // valid.
  static const std::vector<OpClass> classes = {
      opClass<DPPOp>("amdgpu.dpp"),
      opClass<DotOp>("amdgpu.dot"),
      opClass<DsAsyncBarrierArriveOp>("amdgpu.ds_async_barrier_arrive"),
      opClass<DsBarrierArriveOp>("amdgpu.ds_barrier_arrive"),
      opClass<DsBarrierInitOp>("amdgpu.ds_barrier_init"),
      opClass<DsBarrierPollStateOp>("amdgpu.ds_barrier_poll_state"),
      opClass<DsBarrierStateInitCountOp>("amdgpu.ds_barrier_state_init_count"),
      opClass<DsBarrierStatePendingCountOp>("amdgpu.ds_barrier_state_pending_count"),
      opClass<DsBarrierStatePhaseOp>("amdgpu.ds_barrier_state_phase"),
      opClass<DsBarrierStatePhaseParity>("amdgpu.ds_barrier_state_phase_parity"),
      opClass<ExtPackedFp8Op>("amdgpu.ext_packed_fp8"),
      opClass<FatRawBufferCastOp>("amdgpu.fat_raw_buffer_cast"),
      opClass<GatherToLDSOp>("amdgpu.gather_to_lds"),
      opClass<GlobalLoadAsyncToLDSOp>("amdgpu.global_load_async_to_lds"),
      opClass<GlobalPrefetchOp>("amdgpu.global_prefetch"),
      opClass<GlobalTransposeLoadOp>("amdgpu.global_transpose_load"),
      opClass<LDSBarrierOp>("amdgpu.lds_barrier"),
      opClass<MFMAOp>("amdgpu.mfma"),
      opClass<MakeDmaBaseOp>("amdgpu.make_dma_base"),
      opClass<MakeDmaDescriptorOp>("amdgpu.make_dma_descriptor"),
      opClass<MakeGatherDmaBaseOp>("amdgpu.make_gather_dma_base"),
      opClass<MakeGatherDmaDescriptorOp>("amdgpu.make_gather_dma_descriptor"),
      opClass<MemoryCounterWaitOp>("amdgpu.memory_counter_wait"),
      opClass<PackedScaledTruncOp>("amdgpu.packed_scaled_trunc"),
      opClass<PackedStochRoundFp8Op>("amdgpu.packed_stoch_round_fp8"),
      opClass<PackedTrunc2xFp8Op>("amdgpu.packed_trunc_2xfp8"),
      opClass<PermlaneSwapOp>("amdgpu.permlane_swap"),
      opClass<PermlaneVarOp>("amdgpu.permlane_var"),
      opClass<RawBufferAtomicCmpswapOp>("amdgpu.raw_buffer_atomic_cmpswap"),
      opClass<RawBufferAtomicFaddOp>("amdgpu.raw_buffer_atomic_fadd"),
      opClass<RawBufferAtomicFmaxOp>("amdgpu.raw_buffer_atomic_fmax"),
      opClass<RawBufferAtomicSmaxOp>("amdgpu.raw_buffer_atomic_smax"),
      opClass<RawBufferAtomicUminOp>("amdgpu.raw_buffer_atomic_umin"),
      opClass<RawBufferLoadOp>("amdgpu.raw_buffer_load"),
      opClass<RawBufferStoreOp>("amdgpu.raw_buffer_store"),
      opClass<ScaledExtPackedMatrixOp>("amdgpu.scaled_ext_packed_matrix"),
      opClass<ScaledExtPackedOp>("amdgpu.scaled_ext_packed"),
      opClass<ScaledMFMAOp>("amdgpu.scaled_mfma"),
      opClass<ScaledWMMAOp>("amdgpu.scaled_wmma"),
      opClass<SchedBarrierOp>("amdgpu.sched_barrier"),
      opClass<SparseMFMAOp>("amdgpu.sparse_mfma"),
      opClass<SparseWMMAOp>("amdgpu.sparse_wmma"),
      opClass<SwizzleBitModeOp>("amdgpu.swizzle_bitmode"),
      opClass<TensorLoadToLDSOp>("amdgpu.tensor_load_to_lds"),
      opClass<TensorStoreFromLDSOp>("amdgpu.tensor_store_from_lds"),
      opClass<TransposeLoadOp>("amdgpu.transpose_load"),
      opClass<WMMAOp>("amdgpu.wmma"),
  };
  return classes;
}

// Keeps the order of the input, because the callers compare load order and not just membership.
// Each name is copied into a std::string so it can be compared with a plain list of literals.
std::vector<std::string> namespacesOf(const std::vector<Dialect *> &dialects) {
  std::vector<std::string> names;
  for (Dialect *dialect : dialects)
    names.push_back(dialect->getNamespace().str());
  return names;
}

//===----------------------------------------------------------------------===//
// Loading
//===----------------------------------------------------------------------===//

TEST(AMDGPUDialectLoading, FreshContextLoadsDependentsFirst) {
  PelmoContext ctx;
  AMDGPUDialect *dialect = ctx.getOrLoadDialect<AMDGPUDialect>();
  // Fatal on failure, since the following lines dereference the pointer.
  ASSERT_NE(dialect, nullptr);
  EXPECT_EQ(dialect->getNamespace(), "amdgpu");
  EXPECT_EQ(dialect->getTypeID(), TypeID::get<AMDGPUDialect>());
  // Loading finishes inner first, so the dependents come before amdgpu, in
  // the order they were asked for.
  EXPECT_EQ(namespacesOf(ctx.getLoadedDialects()),
            (std::vector<std::string>{"builtin", "rocdl", "arith", "gpu", "amdgpu"}));
  EXPECT_NE(ctx.getLoadedDialect<ROCDL::ROCDLDialect>(), nullptr);
  EXPECT_NE(ctx.getLoadedDialect<arith::ArithDialect>(), nullptr);
  EXPECT_NE(ctx.getLoadedDialect<gpu::GPUDialect>(), nullptr);
  // A second request gives the same object and loads nothing.
  EXPECT_EQ(ctx.getOrLoadDialect<AMDGPUDialect>(), dialect);
  // Five is builtin, the three dependents and amdgpu itself, so a dependent loaded twice or a new
  // one added would show here.
  EXPECT_EQ(ctx.getLoadedDialects().size(), 5u);
}

TEST(AMDGPUDialectLoading, LoadedDependentsAreKept) {
  PelmoContext ctx;
  // The dependents are loaded in the reverse of the order amdgpu asks for them (rocdl, arith,
  // gpu). The expected list can therefore tell dialects kept in place from ones that were loaded
  // again or reordered.
  Dialect *gpuDialect = ctx.getOrLoadDialect<gpu::GPUDialect>();
  Dialect *arithDialect = ctx.getOrLoadDialect<arith::ArithDialect>();
  Dialect *rocdlDialect = ctx.getOrLoadDialect<ROCDL::ROCDLDialect>();
  ctx.getOrLoadDialect<AMDGPUDialect>();
  EXPECT_EQ(namespacesOf(ctx.getLoadedDialects()),
            (std::vector<std::string>{"builtin", "gpu", "arith", "rocdl", "amdgpu"}));
  // Comparing addresses shows that the very objects loaded above are still in use, which an equal
  // namespace alone would not prove.
  EXPECT_EQ(ctx.getLoadedDialect("gpu"), gpuDialect);
  EXPECT_EQ(ctx.getLoadedDialect("arith"), arithDialect);
  EXPECT_EQ(ctx.getLoadedDialect("rocdl"), rocdlDialect);
}

TEST(AMDGPUDialectLoading, ByRegisteredName) {
  PelmoContext ctx;
  registerAMDGPUDialect(ctx);
  // Registering makes the dialect available by name but does not construct it. Without this check
  // the load below could pass on a dialect that was already there.
  EXPECT_EQ(ctx.getLoadedDialect("amdgpu"), nullptr);
  Dialect *dialect = ctx.getOrLoadDialect("amdgpu");
  ASSERT_NE(dialect, nullptr);
  EXPECT_EQ(dialect->getTypeID(), TypeID::get<AMDGPUDialect>());
  EXPECT_EQ(ctx.getLoadedDialect<AMDGPUDialect>(), dialect);
  // Loading by name takes the dependents along too, just as loading by class does.
  EXPECT_NE(ctx.getLoadedDialect("gpu"), nullptr);
}

TEST(AMDGPUDialectLoading, ParserLoadsRegisteredDialectOnDemand) {
  PelmoContext ctx;
  registerAMDGPUDialect(ctx);
  // No dialect is loaded explicitly here, so the "amdgpu" prefix in the text is what has to
  // trigger the load.
  Type type = parseType("!amdgpu.tdm_descriptor", &ctx);
  ASSERT_TRUE(type);
  EXPECT_TRUE(isa<TDMDescriptorType>(type));
  EXPECT_NE(ctx.getLoadedDialect<AMDGPUDialect>(), nullptr);
}

TEST(AMDGPUDialectLoading, BytecodeReaderLoadsRegisteredDialectOnDemand) {
  // Bytecode written where the dialects are loaded reads back where they are
  // only registered, as text does.
  std::string bytes;
  {
    // The inner scope ends the writing context before reading starts, so the bytes are all that
    // passes between the two. Within it the module is declared after its context and is therefore
    // destroyed before it.
    PelmoContext writer;
    writer.getOrLoadDialect<AMDGPUDialect>();
    OwningOpRef<ModuleOp> module =
        parseSourceString<ModuleOp>("amdgpu.lds_barrier\n", &writer);
    ASSERT_TRUE(module.get());
    raw_string_ostream os(bytes);
    ASSERT_TRUE(succeeded(writeBytecodeToFile(module.get().getOperation(), os)));
    // Makes sure that everything written has reached the string before the stream goes away and
    // the bytes are read.
    os.flush();
  }
  PelmoContext reader;
  registerAMDGPUDialect(reader);
  // Declared after the reader context for the same reason as in the writing scope: the module must
  // be destroyed while its context still exists.
  OwningOpRef<ModuleOp> read = readBytecodeModule(bytes, &reader);
  ASSERT_TRUE(read.get());
  EXPECT_NE(reader.getLoadedDialect<AMDGPUDialect>(), nullptr);
  // The source held a single op at module level, so the front of the body must be that barrier,
  // recognised as its registered class and not merely by name.
  EXPECT_TRUE(isa<LDSBarrierOp>(&read.get().getBody()->front()));
}

/// Stands in for a "gpu" dialect whose own loading brings in amdgpu: while it
/// is constructed, amdgpu must not try to load "gpu" again.
class GpuLoadingAMDGPU : public Dialect {
public:
  // The base class is set up first under the name "gpu" but with this class's own identity. The
  // body then loads amdgpu while this constructor is still running, so amdgpu's request for "gpu"
  // arrives before the context has a finished dialect of that name.
  explicit GpuLoadingAMDGPU(PelmoContext *context)
      : Dialect(getDialectNamespace(), context, TypeID::get<GpuLoadingAMDGPU>()) {
    context->getOrLoadDialect<AMDGPUDialect>();
  }
  // Static, so that the constructor can call it for the base class initialiser before the object
  // is complete.
  static constexpr StringRef getDialectNamespace() { return "gpu"; }
};

TEST(AMDGPUDialectLoading, DependentUnderConstructionIsSkipped) {
  PelmoContext ctx;
  ctx.getOrLoadDialect<GpuLoadingAMDGPU>();
  EXPECT_EQ(namespacesOf(ctx.getLoadedDialects()),
            (std::vector<std::string>{"builtin", "rocdl", "arith", "amdgpu", "gpu"}));
  EXPECT_EQ(ctx.getLoadedDialect("gpu")->getTypeID(), TypeID::get<GpuLoadingAMDGPU>());
  // The rest of the dialect is complete all the same.
  EXPECT_TRUE(TDMDescriptorType::get(&ctx));
  EXPECT_TRUE(ScopeAttr::get(&ctx, Scope::DEV));
}

//===----------------------------------------------------------------------===//
// What initialize registers
//===----------------------------------------------------------------------===//

TEST(AMDGPUDialectRegistration, AllOpNamesInClassNameOrder) {
  // Exactly the 47 ops, in the byte order of their class names (DPPOp
  // before DotOp, MFMAOp before MakeDmaBaseOp), each under its own identity.
  PelmoContext ctx;
  AMDGPUDialect *dialect = ctx.getOrLoadDialect<AMDGPUDialect>();
  // Built from the shared table, so comparing the vectors checks order, spelling and completeness
  // at once.
  std::vector<std::string> expected;
  for (const OpClass &op : allOpClasses())
    expected.push_back(op.opName);
  std::vector<std::string> registered;
  for (StringRef name : dialect->getRegisteredOperationNames())
    registered.push_back(name.str());
  EXPECT_EQ(registered, expected);
  // Pins the count separately: an op dropped from both the dialect and the table would still leave
  // the two lists equal.
  EXPECT_EQ(registered.size(), 47u);

  // The list above holds names alone. Going through the context's lookup ties each name to its
  // class and to this dialect object, so two entries with swapped classes would fail here.
  for (const OpClass &op : allOpClasses()) {
    std::optional<RegisteredOperationName> byName =
        RegisteredOperationName::lookup(op.opName, &ctx);
    ASSERT_TRUE(byName.has_value()) << op.opName;
    EXPECT_EQ(byName->getTypeID(), op.typeID) << op.opName;
    EXPECT_EQ(&byName->getDialect(), dialect) << op.opName;
  }
}

TEST(AMDGPUDialectRegistration, TypeAndAttributeRecords) {
  PelmoContext ctx;
  AMDGPUDialect *dialect = ctx.getOrLoadDialect<AMDGPUDialect>();
  // The names are spelled out because they need not follow the class name: ScopeAttr, for one, is
  // registered as "amdgpu.cache_scope".
  const std::pair<const char *, TypeID> types[] = {
      {"amdgpu.tdm_base", TypeID::get<TDMBaseType>()},
      {"amdgpu.tdm_gather_base", TypeID::get<TDMGatherBaseType>()},
      {"amdgpu.tdm_descriptor", TypeID::get<TDMDescriptorType>()},
      {"amdgpu.ds_barrier_state", TypeID::get<DsBarrierStateType>()},
  };
  for (const auto &[name, id] : types) {
    const AbstractType *record = AbstractType::lookup(name, &ctx);
    ASSERT_NE(record, nullptr) << name;
    EXPECT_EQ(record->getTypeID(), id) << name;
    // The record refers back to its dialect, and comparing addresses checks that it is this
    // context's instance.
    EXPECT_EQ(&record->getDialect(), dialect) << name;
  }
  const std::pair<const char *, TypeID> attrs[] = {
      {"amdgpu.address_space", TypeID::get<AddressSpaceAttr>()},
      {"amdgpu.dpp_perm", TypeID::get<DPPPermAttr>()},
      {"amdgpu.load_temporal_hint", TypeID::get<LoadTemporalHintAttr>()},
      {"amdgpu.cache_scope", TypeID::get<ScopeAttr>()},
  };
  for (const auto &[name, id] : attrs) {
    const AbstractAttribute *record = AbstractAttribute::lookup(name, &ctx);
    ASSERT_NE(record, nullptr) << name;
    EXPECT_EQ(record->getTypeID(), id) << name;
    EXPECT_EQ(&record->getDialect(), dialect) << name;
  }
  // Identities are distinct from each other and from the dialect's.
  std::vector<TypeID> ids = {TypeID::get<AMDGPUDialect>()};
  for (const auto &entry : types)
    ids.push_back(entry.second);
  for (const auto &entry : attrs)
    ids.push_back(entry.second);
  // Compares each unordered pair once. With the dialect, four types and four attributes there are
  // 9 identities and so 36 comparisons.
  for (size_t i = 0; i < ids.size(); ++i)
    for (size_t j = i + 1; j < ids.size(); ++j)
      EXPECT_NE(ids[i], ids[j]) << i << " " << j;
}

TEST(AMDGPUDialectRegistration, TheTwelvePromisedInterfaces) {
  PelmoContext ctx;
  AMDGPUDialect *dialect = ctx.getOrLoadDialect<AMDGPUDialect>();
  // The promises are stored as pairs of op identity and interface identity, so both halves of each
  // expected entry are plain TypeIDs.
  TypeID access = memref::IndexedAccessOpInterface::getInterfaceID();
  TypeID memCopy = memref::IndexedMemCopyOpInterface::getInterfaceID();
  const std::vector<std::pair<TypeID, TypeID>> expected = {
      {TypeID::get<TransposeLoadOp>(), access},
      {TypeID::get<GlobalTransposeLoadOp>(), access},
      {TypeID::get<MakeDmaDescriptorOp>(), access},
      {TypeID::get<MakeGatherDmaDescriptorOp>(), access},
      {TypeID::get<DsBarrierInitOp>(), access},
      {TypeID::get<DsBarrierPollStateOp>(), access},
      {TypeID::get<DsAsyncBarrierArriveOp>(), access},
      {TypeID::get<DsBarrierArriveOp>(), access},
      {TypeID::get<GatherToLDSOp>(), memCopy},
      {TypeID::get<GlobalLoadAsyncToLDSOp>(), memCopy},
      {TypeID::get<MakeDmaBaseOp>(), memCopy},
      {TypeID::get<MakeGatherDmaBaseOp>(), memCopy},
  };
  // The dialect hands out a view, which is copied into a vector to be compared with the expected
  // one. That comparison is ordered, so rearranging the promises fails the test even when the set
  // is unchanged.
  ArrayRef<std::pair<TypeID, TypeID>> promised = dialect->getPromisedInterfaces();
  std::vector<std::pair<TypeID, TypeID>> actual(promised.begin(), promised.end());
  EXPECT_EQ(actual, expected);
  // No other op has a pair, with either interface.
  for (const OpClass &op : allOpClasses()) {
    // Ops with a promise are skipped whichever interface it is for, as the exact comparison above
    // already covers them. That leaves 47 - 12 = 35 ops, each checked against both interfaces.
    bool listed = false;
    for (const auto &pair : expected)
      listed |= pair.first == op.typeID;
    if (listed)
      continue;
    EXPECT_FALSE(dialect->hasPromisedInterface(op.typeID, access)) << op.opName;
    EXPECT_FALSE(dialect->hasPromisedInterface(op.typeID, memCopy)) << op.opName;
  }
}

TEST(AMDGPUDialectRegistration, NoConstantMaterialiser) {
  PelmoContext ctx;
  AMDGPUDialect *dialect = ctx.getOrLoadDialect<AMDGPUDialect>();
  OpBuilder builder(&ctx);
  Type i32 = IntegerType::get(&ctx, 32);
  // A plain i32 constant of 1 is refused with null, so code that folds to constants cannot count
  // on this dialect to build the op for them.
  EXPECT_EQ(dialect->materializeConstant(builder, IntegerAttr::get(i32, 1), i32,
                                         UnknownLoc::get(&ctx)),
            nullptr);
}

//===----------------------------------------------------------------------===//
// Inliner
//===----------------------------------------------------------------------===//

TEST(AMDGPUDialectInliner, OpsMayMoveAnywhereButCallsAndRegionsStay) {
  PelmoContext ctx;
  // Needed for "other.op" in the source below, which belongs to no registered dialect.
  ctx.allowUnregisteredDialects();
  // The source uses func ops, and func is not among the dialects that amdgpu brings in.
  ctx.getOrLoadDialect<func::FuncDialect>();
  AMDGPUDialect *dialect = ctx.getOrLoadDialect<AMDGPUDialect>();
  // The interface is fetched from the dialect and questioned directly; no inlining pass runs in
  // this test.
  const auto *inliner = dialect->getRegisteredInterface<DialectInlinerInterface>();
  ASSERT_NE(inliner, nullptr);
  EXPECT_EQ(inliner->getDialect(), dialect);

  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(R"(
    func.func @callee(%a: !amdgpu.tdm_descriptor) {
      "other.op"(%a) : (!amdgpu.tdm_descriptor) -> ()
      func.return
    }
    func.func @caller() {
      func.return
    }
  )", &ctx);
  ASSERT_TRUE(module);
  std::vector<Operation *> ops;
  // Collects ops from outside amdgpu as well, func ops and the unregistered one among them, to
  // show that the answer does not depend on which dialect an op comes from.
  module->getOperation()->walk([&](Operation *op) { ops.push_back(op); });
  // Relies on the source order: the callee is written first and the caller second, so swapping
  // them in the text would swap the two variables.
  auto funcs = module->getBody()->getOperations().begin();
  Operation *callee = &*funcs;
  Operation *caller = &*std::next(funcs);
  Region *dest = &caller->getRegion(0);
  Region *src = &callee->getRegion(0);

  IRMapping mapping;
  // Each op is tried against both function bodies, including the one it may already be in, and
  // with both values of the clone flag, so none of these inputs may change the answer.
  for (Operation *op : ops)
    for (bool wouldBeCloned : {false, true}) {
      EXPECT_TRUE(inliner->isLegalToInline(op, dest, wouldBeCloned, mapping))
          << op->getName().getStringRef().str();
      EXPECT_TRUE(inliner->isLegalToInline(op, src, wouldBeCloned, mapping));
    }
  // These are different overloads from the one above: the first takes a pair of ops, the second a
  // pair of regions. Both refuse, so permission to move a single op does not extend to a call or a
  // whole region. The module contains no call op, and the two functions simply serve as arguments.
  for (bool wouldBeCloned : {false, true}) {
    EXPECT_FALSE(inliner->isLegalToInline(caller, callee, wouldBeCloned));
    EXPECT_FALSE(inliner->isLegalToInline(dest, src, wouldBeCloned, mapping));
  }
  EXPECT_TRUE(inliner->shouldAnalyzeRecursively(callee));
}

} // namespace
