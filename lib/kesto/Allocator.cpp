//===- Allocator.cpp ------------------------------------------------------===//
#include "kesto/Allocator.h"
#include "kesto/ErrorHandling.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

using namespace kesto;

BumpPtrAllocator &BumpPtrAllocator::operator=(BumpPtrAllocator &&other) noexcept {
  if (this == &other)
    return *this;
  freeAll();
  Cur = std::exchange(other.Cur, nullptr);
  End = std::exchange(other.End, nullptr);
  Slabs = std::move(other.Slabs);
  other.Slabs.clear();
  BytesAllocated = std::exchange(other.BytesAllocated, 0);
  return *this;
}

void *BumpPtrAllocator::allocateSlow(size_t size, size_t align) {
  // Slabs double every 128 allocations so large workloads need few of them;
  // an oversized request gets a slab of its own.
  size_t slabSize = kSlabSize << std::min<size_t>(Slabs.size() / 128, 20);
  if (size > SIZE_MAX - align)
    report_fatal_error("allocation size overflow");
  size_t needed = size + align - 1;
  bool ownSlab = needed > slabSize;
  size_t bytes = ownSlab ? needed : slabSize;
  char *slab = static_cast<char *>(std::malloc(bytes));
  if (!slab)
    report_fatal_error("out of memory");
  Slabs.emplace_back(slab, bytes);
  uintptr_t aligned = (reinterpret_cast<uintptr_t>(slab) + align - 1) & ~uintptr_t(align - 1);
  BytesAllocated += size;
  // A slab of its own is full at once; keep bumping in the current one.
  if (ownSlab)
    return reinterpret_cast<void *>(aligned);
  Cur = reinterpret_cast<char *>(aligned + size);
  End = slab + bytes;
  return reinterpret_cast<void *>(aligned);
}

void BumpPtrAllocator::Reset() {
  BytesAllocated = 0;
  if (Slabs.empty())
    return;
  // Keep one ordinary slab to avoid a malloc on the next allocation.
  auto keep = std::find_if(Slabs.begin(), Slabs.end(),
                           [](const auto &s) { return s.second == kSlabSize; });
  std::pair<char *, size_t> kept{nullptr, 0};
  if (keep != Slabs.end()) {
    kept = *keep;
    Slabs.erase(keep);
  }
  freeAll();
  if (kept.first) {
    Slabs.push_back(kept);
    Cur = kept.first;
    End = kept.first + kept.second;
  }
}

size_t BumpPtrAllocator::getTotalMemory() const {
  size_t total = 0;
  for (const auto &s : Slabs)
    total += s.second;
  return total;
}

void BumpPtrAllocator::freeAll() {
  for (const auto &s : Slabs)
    std::free(s.first);
  Slabs.clear();
  Cur = End = nullptr;
}
