//===- AMDGPUEnums.h - Enumerations of the amdgpu dialect -------*- C++ -*-===//
//
// The four enumerations that amdgpu attributes wrap and ops carry as
// properties, with their keyword conversions. Each value is 32 bits wide and
// the values are dense from 0; enumerators are spelled like their keywords.
//
//===----------------------------------------------------------------------===//

#ifndef AMDGPU_AMDGPUENUMS_H
#define AMDGPU_AMDGPUENUMS_H

#include "kesto/StringRef.h"

#include <cstdint>
#include <optional>

namespace pelmo {
namespace amdgpu {

/// Memory spaces of buffer-backed memrefs.
enum class AddressSpace : uint32_t {
  fat_raw_buffer = 0,
  buffer_rsrc = 1,
  fat_structured_buffer = 2,
};

/// Permutation kinds of amdgpu.dpp.
enum class DPPPerm : uint32_t {
  quad_perm = 0,
  row_shl = 1,
  row_shr = 2,
  row_ror = 3,
  wave_shl = 4,
  wave_shr = 5,
  wave_ror = 6,
  wave_rol = 7,
  row_mirror = 8,
  row_half_mirror = 9,
  row_bcast_15 = 10,
  row_bcast_31 = 11,
};

/// Temporal hints of prefetching loads, for the near and far caches.
enum class LoadTemporalHint : uint32_t {
  RT = 0,    ///< regular temporal for both
  NT = 1,    ///< non-temporal for both
  HT = 2,    ///< high-priority temporal for both
  LU = 3,    ///< last use
  NT_RT = 4, ///< non-temporal near, regular far
  RT_NT = 5, ///< regular near, non-temporal far
  NT_HT = 6, ///< non-temporal near, high-priority temporal far
};

/// Cache scopes: workgroup processor, shader engine, device, system.
enum class Scope : uint32_t {
  WGP = 0,
  SE = 1,
  DEV = 2,
  SYS = 3,
};

// Value to keyword (empty for a value outside the enumeration); keyword or
// number to value (exact, case-sensitive match). None of them allocates.

kesto::StringRef stringifyAddressSpace(AddressSpace value);
std::optional<AddressSpace> symbolizeAddressSpace(kesto::StringRef keyword);
std::optional<AddressSpace> symbolizeAddressSpace(uint32_t value);

kesto::StringRef stringifyDPPPerm(DPPPerm value);
std::optional<DPPPerm> symbolizeDPPPerm(kesto::StringRef keyword);
std::optional<DPPPerm> symbolizeDPPPerm(uint32_t value);

kesto::StringRef stringifyLoadTemporalHint(LoadTemporalHint value);
std::optional<LoadTemporalHint> symbolizeLoadTemporalHint(kesto::StringRef keyword);
std::optional<LoadTemporalHint> symbolizeLoadTemporalHint(uint32_t value);

kesto::StringRef stringifyScope(Scope value);
std::optional<Scope> symbolizeScope(kesto::StringRef keyword);
std::optional<Scope> symbolizeScope(uint32_t value);

} // namespace amdgpu
} // namespace pelmo

#endif // AMDGPU_AMDGPUENUMS_H
