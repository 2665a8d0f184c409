//===- Allocator.h - Bump-pointer allocation --------------------*- C++ -*-===//
//
// BumpPtrAllocator hands out memory from large slabs and frees it all at
// once; objects placed in it are never destroyed individually. Used for
// uniqued storage that lives as long as its context.
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_ALLOCATOR_H
#define KESTO_ALLOCATOR_H

#include "kesto/StringRef.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace kesto {

class BumpPtrAllocator {
public:
  static constexpr size_t kSlabSize = 4096;

  BumpPtrAllocator() = default;
  BumpPtrAllocator(const BumpPtrAllocator &) = delete;
  BumpPtrAllocator &operator=(const BumpPtrAllocator &) = delete;
  BumpPtrAllocator(BumpPtrAllocator &&other) noexcept { *this = std::move(other); }
  BumpPtrAllocator &operator=(BumpPtrAllocator &&other) noexcept;
  ~BumpPtrAllocator() { freeAll(); }

  /// `size` bytes aligned to `align` (a power of two).
  void *Allocate(size_t size, size_t align) {
    assert(align && !(align & (align - 1)) && "alignment must be a power of two");
    uintptr_t cur = reinterpret_cast<uintptr_t>(Cur);
    uintptr_t aligned = (cur + align - 1) & ~uintptr_t(align - 1);
    uintptr_t end = reinterpret_cast<uintptr_t>(End);
    if (Cur && aligned <= end && size <= end - aligned) {
      Cur = reinterpret_cast<char *>(aligned + size);
      BytesAllocated += size;
      return reinterpret_cast<void *>(aligned);
    }
    return allocateSlow(size, align);
  }
  template <typename T> T *Allocate(size_t count = 1) {
    return static_cast<T *>(Allocate(sizeof(T) * count, alignof(T)));
  }
  /// Memory is only released by Reset or destruction.
  void Deallocate(const void *, size_t = 0, size_t = 0) {}

  /// Frees every slab but the first, which is reused.
  void Reset();

  /// Bytes handed out since construction or the last Reset.
  size_t getBytesAllocated() const { return BytesAllocated; }
  /// Bytes held from the system.
  size_t getTotalMemory() const;

private:
  void *allocateSlow(size_t size, size_t align);
  void freeAll();

  char *Cur = nullptr, *End = nullptr;
  std::vector<std::pair<char *, size_t>> Slabs;
  size_t BytesAllocated = 0;
};

/// Copies strings into a BumpPtrAllocator and returns stable references.
class StringSaver {
public:
  explicit StringSaver(BumpPtrAllocator &alloc) : Alloc(alloc) {}
  /// A null-terminated copy.
  StringRef save(StringRef s) {
    char *p = Alloc.Allocate<char>(s.size() + 1);
    if (!s.empty())
      std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return StringRef(p, s.size());
  }

private:
  BumpPtrAllocator &Alloc;
};

} // namespace kesto

/// Placement new into an allocator: `new (allocator) Foo(...)`.
inline void *operator new(size_t size, kesto::BumpPtrAllocator &alloc) {
  return alloc.Allocate(size, alignof(std::max_align_t));
}
inline void operator delete(void *, kesto::BumpPtrAllocator &) {}

#endif // KESTO_ALLOCATOR_H
