//===- AMDGPUAttrsTest.cpp - amdgpu enums and enum attributes -------------===//
//
// The keyword tables of the four enums, in both directions, and what the
// attribute classes built on them promise: uniquing by value, the bare
// forms op syntax embeds, and the absence of traits and sub-elements.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"

#include "AMDGPUTestSupport.h"

#include "pelmo/Dialect/GPU/GPUDialect.h"
#include "pelmo/Dialect/ROCDL/ROCDLDialect.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/BuiltinAttributeInterfaces.h"
#include "pelmo/IR/BuiltinAttributes.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <string>
#include <vector>

using namespace pelmo;
using namespace pelmo::amdgpu;
using amdgpu_test::printFull;
using amdgpu_test::printOwn;

namespace {

/// The keywords of each enum in value order; the value of a keyword is its
/// position.
const std::vector<StringRef> kAddressSpaceKeywords = {"fat_raw_buffer", "buffer_rsrc",
                                                      "fat_structured_buffer"};
const std::vector<StringRef> kDPPPermKeywords = {
    "quad_perm", "row_shl",    "row_shr",         "row_ror",      "wave_shl",     "wave_shr",
    "wave_ror",  "wave_rol",   "row_mirror",      "row_half_mirror", "row_bcast_15", "row_bcast_31"};
const std::vector<StringRef> kLoadTemporalHintKeywords = {"RT",    "NT",    "HT",   "LU",
                                                          "NT_RT", "RT_NT", "NT_HT"};
const std::vector<StringRef> kScopeKeywords = {"WGP", "SE", "DEV", "SYS"};

/// Checks one enum's three conversions against its keyword table, including
/// the first value past the end and a value far beyond it.
template <typename EnumT>
void checkConversions(const std::vector<StringRef> &keywords,
                      StringRef (*stringify)(EnumT),
                      std::optional<EnumT> (*symbolizeText)(StringRef),
                      std::optional<EnumT> (*symbolizeNumber)(uint32_t)) {
  uint32_t count = uint32_t(keywords.size());
  for (uint32_t value = 0; value < count; ++value) {
    SCOPED_TRACE(keywords[value].str());
    EXPECT_EQ(stringify(EnumT(value)), keywords[value]);
    EXPECT_EQ(symbolizeText(keywords[value]), EnumT(value));
    EXPECT_EQ(symbolizeNumber(value), EnumT(value));
  }
  for (uint32_t outside : {count, count + 1, 0x80000000u, 0xffffffffu}) {
    SCOPED_TRACE(outside);
    EXPECT_TRUE(stringify(EnumT(outside)).empty());
    EXPECT_EQ(symbolizeNumber(outside), std::nullopt);
  }
  EXPECT_EQ(symbolizeText(""), std::nullopt);
}

TEST(AMDGPUEnums, ConversionsFollowTheKeywordTables) {
  checkConversions<AddressSpace>(kAddressSpaceKeywords, stringifyAddressSpace,
                                 symbolizeAddressSpace, symbolizeAddressSpace);
  checkConversions<DPPPerm>(kDPPPermKeywords, stringifyDPPPerm, symbolizeDPPPerm,
                            symbolizeDPPPerm);
  checkConversions<LoadTemporalHint>(kLoadTemporalHintKeywords, stringifyLoadTemporalHint,
                                     symbolizeLoadTemporalHint, symbolizeLoadTemporalHint);
  checkConversions<Scope>(kScopeKeywords, stringifyScope, symbolizeScope, symbolizeScope);
}

TEST(AMDGPUEnums, KeywordsMatchOnlyWhole) {
  // Near misses: another case, a prefix, an extension, a missing underscore,
  // blanks around, a neighbouring number.
  const char *scopeMisses[] = {"se", "sys", "SY", "SYSS", " SE", "SE ", "Wgp"};
  for (const char *text : scopeMisses)
    EXPECT_EQ(symbolizeScope(text), std::nullopt) << text;
  const char *hintMisses[] = {"RTNT", "rt_nt", "RT_", "NT_HT_", "NTHT"};
  for (const char *text : hintMisses)
    EXPECT_EQ(symbolizeLoadTemporalHint(text), std::nullopt) << text;
  const char *permMisses[] = {"row_bcast_", "row_bcast_1", "row_bcast_16", "row_bcast_32",
                              "row_bcast_150", "ROW_SHL", "quad"};
  for (const char *text : permMisses)
    EXPECT_EQ(symbolizeDPPPerm(text), std::nullopt) << text;
  const char *spaceMisses[] = {"buffer", "fat_raw", "fat_raw_buffer2", "FAT_RAW_BUFFER"};
  for (const char *text : spaceMisses)
    EXPECT_EQ(symbolizeAddressSpace(text), std::nullopt) << text;
}

//===----------------------------------------------------------------------===//
// Attributes
//===----------------------------------------------------------------------===//

class AMDGPUAttrsTest : public ::testing::Test {
protected:
  AMDGPUAttrsTest() : dialect(ctx.getOrLoadDialect<AMDGPUDialect>()) {}

  PelmoContext ctx;
  AMDGPUDialect *dialect;
};

TEST_F(AMDGPUAttrsTest, UniquedByValue) {
  ScopeAttr se = ScopeAttr::get(&ctx, Scope::SE);
  EXPECT_EQ(se, ScopeAttr::get(&ctx, Scope::SE));
  EXPECT_NE(se, ScopeAttr::get(&ctx, Scope::SYS));
  EXPECT_EQ(se.getValue(), Scope::SE);
  EXPECT_EQ(ScopeAttr::get(&ctx, Scope::SYS).getValue(), Scope::SYS);

  // Equal numbers in different classes are different attributes.
  Attribute values[] = {AddressSpaceAttr::get(&ctx, AddressSpace::buffer_rsrc),
                        DPPPermAttr::get(&ctx, DPPPerm::row_shl),
                        LoadTemporalHintAttr::get(&ctx, LoadTemporalHint::NT),
                        ScopeAttr::get(&ctx, Scope::SE)};
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = i + 1; j < 4; ++j)
      EXPECT_NE(values[i], values[j]);

  // Every value round-trips through get/getValue.
  for (uint32_t raw : {0u, 6u, 11u})
    EXPECT_EQ(uint32_t(DPPPermAttr::get(&ctx, DPPPerm(raw)).getValue()), raw);
}

template <typename AttrT> using EnumOf = decltype(std::declval<AttrT>().getValue());
/// Both ways of making an attribute of one enum class from a raw value.
struct EnumAttrMakers {
  Attribute (*get)(PelmoContext *, uint32_t);
  Attribute (*getChecked)(PelmoContext *, uint32_t);
};
template <typename AttrT>
constexpr EnumAttrMakers makersOf = {
    [](PelmoContext *ctx, uint32_t value) -> Attribute {
      return AttrT::get(ctx, EnumOf<AttrT>(value));
    },
    [](PelmoContext *ctx, uint32_t value) -> Attribute {
      return AttrT::getChecked([ctx] { return emitError(UnknownLoc::get(ctx)); }, ctx,
                               EnumOf<AttrT>(value));
    }};

TEST_F(AMDGPUAttrsTest, ValuesWithoutTextAreNeverMade) {
  // Such a value would print as an empty keyword (or a number), which reads
  // back as nothing: get stops, getChecked reports and gives null. The
  // neighbours' enum attributes share the mechanism; a bit set takes any
  // combination of its known bits.
  std::vector<std::string> errors;
  ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic &diag) {
    errors.push_back(diag.str());
    return success();
  });
  struct Case {
    const char *attr;
    uint32_t value;
    bool valid;
    EnumAttrMakers make;
  };
  const Case cases[] = {
      {"amdgpu.address_space", 2, true, makersOf<AddressSpaceAttr>},
      {"amdgpu.address_space", 3, false, makersOf<AddressSpaceAttr>},
      {"amdgpu.address_space", 0xffffffffu, false, makersOf<AddressSpaceAttr>},
      {"amdgpu.dpp_perm", 11, true, makersOf<DPPPermAttr>},
      {"amdgpu.dpp_perm", 12, false, makersOf<DPPPermAttr>},
      {"amdgpu.dpp_perm", 0x80000000u, false, makersOf<DPPPermAttr>},
      {"amdgpu.load_temporal_hint", 7, false, makersOf<LoadTemporalHintAttr>},
      {"amdgpu.cache_scope", 3, true, makersOf<ScopeAttr>},
      {"amdgpu.cache_scope", 4, false, makersOf<ScopeAttr>},
      {"gpu.address_space", 0, false, makersOf<gpu::AddressSpaceAttr>},
      {"gpu.address_space", 3, true, makersOf<gpu::AddressSpaceAttr>},
      {"gpu.address_space", 4, false, makersOf<gpu::AddressSpaceAttr>},
      {"rocdl.mfma_perm_b", 7, true, makersOf<ROCDL::MFMAPermBAttr>},
      {"rocdl.mfma_perm_b", 9, false, makersOf<ROCDL::MFMAPermBAttr>},
      {"rocdl.sched_group_mask", 0x7ff, true, makersOf<ROCDL::SchedGroupMaskAttr>},
      {"rocdl.sched_group_mask", 0x800, false, makersOf<ROCDL::SchedGroupMaskAttr>},
      {"rocdl.sched_group_mask", 0x1002, false, makersOf<ROCDL::SchedGroupMaskAttr>},
  };
  for (const Case &c : cases) {
    std::string message = "value " + std::to_string(c.value) +
                          " is not valid for enum attribute '" + c.attr + "'";
    SCOPED_TRACE(message);
    errors.clear();
    if (c.valid) {
      EXPECT_EQ(c.make.getChecked(&ctx, c.value), c.make.get(&ctx, c.value));
      EXPECT_TRUE(errors.empty());
      continue;
    }
    EXPECT_DEATH(c.make.get(&ctx, c.value), message);
    EXPECT_FALSE(c.make.getChecked(&ctx, c.value));
    EXPECT_EQ(errors, (std::vector<std::string>{message}));
  }
}

TEST_F(AMDGPUAttrsTest, PrintedForms) {
  // In full (the bare-keyword bodies contain a blank, so the framework puts
  // them in the bracketed envelope) and in the own form that op syntax embeds.
  AddressSpaceAttr space = AddressSpaceAttr::get(&ctx, AddressSpace::buffer_rsrc);
  DPPPermAttr perm = DPPPermAttr::get(&ctx, DPPPerm::row_bcast_15);
  LoadTemporalHintAttr hint = LoadTemporalHintAttr::get(&ctx, LoadTemporalHint::LU);
  ScopeAttr scope = ScopeAttr::get(&ctx, Scope::DEV);
  EXPECT_EQ(printFull(space), "#amdgpu.address_space<buffer_rsrc>");
  EXPECT_EQ(printFull(perm), "#amdgpu<dpp_perm row_bcast_15>");
  EXPECT_EQ(printFull(hint), "#amdgpu<load_temporal_hint LU>");
  EXPECT_EQ(printFull(scope), "#amdgpu<cache_scope DEV>");
  EXPECT_EQ(printOwn(space), "<buffer_rsrc>");
  EXPECT_EQ(printOwn(perm), "row_bcast_15");
  EXPECT_EQ(printOwn(hint), "LU");
  EXPECT_EQ(printOwn(scope), "DEV");
}

TEST_F(AMDGPUAttrsTest, ForeignAttributesPrintNothing) {
  Attribute foreign[] = {UnitAttr::get(&ctx), StringAttr::get(&ctx, "dpp_perm"),
                         gpu::AddressSpaceAttr::get(&ctx, gpu::AddressSpace::Global)};
  for (Attribute attr : foreign) {
    amdgpu_test::StringPrinter printer;
    dialect->printAttribute(attr, printer);
    EXPECT_EQ(printer.str(), "");
  }
}

TEST_F(AMDGPUAttrsTest, NoTraitsNoSubElements) {
  Attribute attrs[] = {AddressSpaceAttr::get(&ctx, AddressSpace::fat_raw_buffer),
                       DPPPermAttr::get(&ctx, DPPPerm::wave_rol),
                       LoadTemporalHintAttr::get(&ctx, LoadTemporalHint::RT_NT),
                       ScopeAttr::get(&ctx, Scope::WGP)};
  for (Attribute attr : attrs) {
    EXPECT_FALSE(attr.hasTrait<MemRefLayoutAttrInterface::Trait>());
    EXPECT_FALSE(isa<MemRefLayoutAttrInterface>(attr));
    unsigned visited = 0;
    attr.walkImmediateSubElements([&](Attribute) { ++visited; }, [&](Type) { ++visited; });
    EXPECT_EQ(visited, 0u);
    EXPECT_EQ(attr.replaceImmediateSubElements({}, {}), attr);
  }
}

} // namespace
