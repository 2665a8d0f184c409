//===- AMDGPUEnums.cpp - Keyword conversions of the amdgpu enums ----------===//

#include "amdgpu/AMDGPUEnums.h"

#include "pelmo/IR/EnumAttr.h"

namespace pelmo {
namespace amdgpu {

using pelmo::detail::stringifyEnumKeyword;
using pelmo::detail::symbolizeEnumKeyword;
using pelmo::detail::symbolizeEnumValue;

namespace {
// Keywords indexed by value.
constexpr StringRef kAddressSpaceKeywords[] = {
    "fat_raw_buffer", "buffer_rsrc", "fat_structured_buffer"};
// A keyword's position is its enumerator's numeric value, so "quad_perm" is 0, "wave_shl" is 4 and
// "row_bcast_31" is 11. Reordering or inserting an entry without the matching change to the enum
// would make both conversion directions disagree with it.
constexpr StringRef kDPPPermKeywords[] = {
    "quad_perm", "row_shl",    "row_shr",    "row_ror",
    "wave_shl",  "wave_shr",   "wave_ror",   "wave_rol",
    "row_mirror", "row_half_mirror", "row_bcast_15", "row_bcast_31"};
// The combined hints follow the four simple ones, so "NT_RT" is 4 and "RT_NT" is 5; the two differ
// just in the order of their halves and must not be swapped.
constexpr StringRef kLoadTemporalHintKeywords[] = {
    "RT", "NT", "HT", "LU", "NT_RT", "RT_NT", "NT_HT"};
constexpr StringRef kScopeKeywords[] = {"WGP", "SE", "DEV", "SYS"};
} // namespace

// Casting the enumerator to uint32_t gives the table index. The same table serves the two
// symbolize overloads below, which keeps printing and parsing in step.
StringRef stringifyAddressSpace(AddressSpace value) {
  return stringifyEnumKeyword(kAddressSpaceKeywords, uint32_t(value));
}
std::optional<AddressSpace> symbolizeAddressSpace(StringRef keyword) {
  return symbolizeEnumKeyword<AddressSpace>(kAddressSpaceKeywords, keyword);
}
// This overload starts from a raw number instead of a keyword, and the optional result obliges the
// caller to handle a number that names no enumerator.
std::optional<AddressSpace> symbolizeAddressSpace(uint32_t value) {
  return symbolizeEnumValue<AddressSpace>(kAddressSpaceKeywords, value);
}

StringRef stringifyDPPPerm(DPPPerm value) {
  return stringifyEnumKeyword(kDPPPermKeywords, uint32_t(value));
}
std::optional<DPPPerm> symbolizeDPPPerm(StringRef keyword) {
  return symbolizeEnumKeyword<DPPPerm>(kDPPPermKeywords, keyword);
}
std::optional<DPPPerm> symbolizeDPPPerm(uint32_t value) {
  return symbolizeEnumValue<DPPPerm>(kDPPPermKeywords, value);
}

StringRef stringifyLoadTemporalHint(LoadTemporalHint value) {
  return stringifyEnumKeyword(kLoadTemporalHintKeywords, uint32_t(value));
}
std::optional<LoadTemporalHint> symbolizeLoadTemporalHint(StringRef keyword) {
  return symbolizeEnumKeyword<LoadTemporalHint>(kLoadTemporalHintKeywords, keyword);
}
std::optional<LoadTemporalHint> symbolizeLoadTemporalHint(uint32_t value) {
  return symbolizeEnumValue<LoadTemporalHint>(kLoadTemporalHintKeywords, value);
}

StringRef stringifyScope(Scope value) {
  return stringifyEnumKeyword(kScopeKeywords, uint32_t(value));
}
// Scope 2 prints as "DEV", and reading "DEV" back through this overload yields 2 again.
std::optional<Scope> symbolizeScope(StringRef keyword) {
  return symbolizeEnumKeyword<Scope>(kScopeKeywords, keyword);
}
std::optional<Scope> symbolizeScope(uint32_t value) {
  return symbolizeEnumValue<Scope>(kScopeKeywords, value);
}

} // namespace amdgpu
} // namespace pelmo
