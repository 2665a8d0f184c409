//===- IndexingUtils.cpp - Index arithmetic over shapes -------------------===//

#include "pelmo/Dialect/Utils/IndexingUtils.h"

#include <algorithm>

namespace pelmo {

int64_t linearize(ArrayRef<int64_t> offsets, ArrayRef<int64_t> basis) {
  // Unsigned arithmetic: callers may pass dynamic markers, and signed
  // overflow must not be undefined behaviour.
  uint64_t sum = 0;
  size_t count = std::min(offsets.size(), basis.size());
  for (size_t i = 0; i < count; ++i)
    sum += uint64_t(offsets[i]) * uint64_t(basis[i]);
  return int64_t(sum);
}

} // namespace pelmo
