//===- AMDGPUEnums.cpp - Keyword conversions of the amdgpu enums ----------===//

#include "amdgpu/AMDGPUEnums.h"

#include "kesto/ArrayRef.h"

using kesto::ArrayRef;
using kesto::StringRef;

namespace pelmo {
namespace amdgpu {

namespace {
// Keywords indexed by value.
constexpr StringRef kAddressSpaceKeywords[] = {
    "fat_raw_buffer", "buffer_rsrc", "fat_structured_buffer"};
constexpr StringRef kDPPPermKeywords[] = {
    "quad_perm", "row_shl",    "row_shr",    "row_ror",
    "wave_shl",  "wave_shr",   "wave_ror",   "wave_rol",
    "row_mirror", "row_half_mirror", "row_bcast_15", "row_bcast_31"};
constexpr StringRef kLoadTemporalHintKeywords[] = {
    "RT", "NT", "HT", "LU", "NT_RT", "RT_NT", "NT_HT"};
constexpr StringRef kScopeKeywords[] = {"WGP", "SE", "DEV", "SYS"};

StringRef keywordOf(ArrayRef<StringRef> keywords, uint32_t value) {
  return value < keywords.size() ? keywords[value] : StringRef();
}

template <typename EnumT>
std::optional<EnumT> valueOf(ArrayRef<StringRef> keywords, StringRef keyword) {
  for (uint32_t i = 0, e = uint32_t(keywords.size()); i != e; ++i)
    if (keywords[i] == keyword)
      return EnumT(i);
  return std::nullopt;
}

template <typename EnumT>
std::optional<EnumT> valueOf(ArrayRef<StringRef> keywords, uint32_t value) {
  if (value < keywords.size())
    return EnumT(value);
  return std::nullopt;
}
} // namespace

StringRef stringifyAddressSpace(AddressSpace value) {
  return keywordOf(kAddressSpaceKeywords, uint32_t(value));
}
std::optional<AddressSpace> symbolizeAddressSpace(StringRef keyword) {
  return valueOf<AddressSpace>(kAddressSpaceKeywords, keyword);
}
std::optional<AddressSpace> symbolizeAddressSpace(uint32_t value) {
  return valueOf<AddressSpace>(kAddressSpaceKeywords, value);
}

StringRef stringifyDPPPerm(DPPPerm value) {
  return keywordOf(kDPPPermKeywords, uint32_t(value));
}
std::optional<DPPPerm> symbolizeDPPPerm(StringRef keyword) {
  return valueOf<DPPPerm>(kDPPPermKeywords, keyword);
}
std::optional<DPPPerm> symbolizeDPPPerm(uint32_t value) {
  return valueOf<DPPPerm>(kDPPPermKeywords, value);
}

StringRef stringifyLoadTemporalHint(LoadTemporalHint value) {
  return keywordOf(kLoadTemporalHintKeywords, uint32_t(value));
}
std::optional<LoadTemporalHint> symbolizeLoadTemporalHint(StringRef keyword) {
  return valueOf<LoadTemporalHint>(kLoadTemporalHintKeywords, keyword);
}
std::optional<LoadTemporalHint> symbolizeLoadTemporalHint(uint32_t value) {
  return valueOf<LoadTemporalHint>(kLoadTemporalHintKeywords, value);
}

StringRef stringifyScope(Scope value) {
  return keywordOf(kScopeKeywords, uint32_t(value));
}
std::optional<Scope> symbolizeScope(StringRef keyword) {
  return valueOf<Scope>(kScopeKeywords, keyword);
}
std::optional<Scope> symbolizeScope(uint32_t value) {
  return valueOf<Scope>(kScopeKeywords, value);
}

} // namespace amdgpu
} // namespace pelmo
