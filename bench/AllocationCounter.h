//===- AllocationCounter.h - Counting every allocation of a bench ---------===//
//
// Interposes malloc and friends so that a benchmark sees every allocation of
// the process, those made inside the framework's shared libraries included.
// Include it from exactly one source file of a benchmark binary: it defines
// the allocator's entry points.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_BENCH_ALLOCATIONCOUNTER_H
#define PELMO_BENCH_ALLOCATIONCOUNTER_H

// <cstdlib> and <malloc.h> come first so that the definitions below take
// the C library's declarations, noexcept included.

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The address sanitizer brings its own allocator; counting is off then.
#if defined(__SANITIZE_ADDRESS__)
#define PELMO_BENCH_COUNTS_ALLOCATIONS 0
#else
#define PELMO_BENCH_COUNTS_ALLOCATIONS 1
#endif

namespace pelmo::bench {
/// Bytes held now and the most held since the last reset of `peakBytes`.
inline std::atomic<int64_t> liveBytes{0};
inline std::atomic<int64_t> peakBytes{0};
/// Calls that obtained memory (malloc, calloc, realloc, the aligned forms).
inline std::atomic<int64_t> allocationCount{0};

/// Allocations made while `body` runs.
template <typename Fn>
int64_t countAllocations(Fn &&body) {
  int64_t before = allocationCount.load(std::memory_order_relaxed);
  body();
  return allocationCount.load(std::memory_order_relaxed) - before;
}
} // namespace pelmo::bench

#if PELMO_BENCH_COUNTS_ALLOCATIONS
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *pointer);
}

namespace pelmo::bench::detail {
inline void noteAllocated(void *pointer) {
  if (!pointer)
    return;
  allocationCount.fetch_add(1, std::memory_order_relaxed);
  int64_t size = int64_t(malloc_usable_size(pointer));
  int64_t now = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
  int64_t peak = peakBytes.load(std::memory_order_relaxed);
  while (now > peak &&
         !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed))
    ;
}

inline void noteFreed(void *pointer) {
  if (pointer)
    liveBytes.fetch_sub(int64_t(malloc_usable_size(pointer)), std::memory_order_relaxed);
}
} // namespace pelmo::bench::detail

extern "C" {
void *malloc(size_t size) {
  void *pointer = __libc_malloc(size);
  pelmo::bench::detail::noteAllocated(pointer);
  return pointer;
}
void *calloc(size_t count, size_t size) {
  void *pointer = __libc_calloc(count, size);
  pelmo::bench::detail::noteAllocated(pointer);
  return pointer;
}
void *realloc(void *pointer, size_t size) {
  int64_t before = pointer ? int64_t(malloc_usable_size(pointer)) : 0;
  void *moved = __libc_realloc(pointer, size);
  if (moved) {
    pelmo::bench::liveBytes.fetch_sub(before, std::memory_order_relaxed);
    pelmo::bench::detail::noteAllocated(moved);
  } else if (size == 0) {
    pelmo::bench::liveBytes.fetch_sub(before, std::memory_order_relaxed);
  }
  return moved;
}
void *memalign(size_t alignment, size_t size) {
  void *pointer = __libc_memalign(alignment, size);
  pelmo::bench::detail::noteAllocated(pointer);
  return pointer;
}
void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void **result, size_t alignment, size_t size) {
  void *pointer = memalign(alignment, size);
  if (!pointer)
    return ENOMEM;
  *result = pointer;
  return 0;
}
void free(void *pointer) {
  pelmo::bench::detail::noteFreed(pointer);
  __libc_free(pointer);
}
}
#endif // PELMO_BENCH_COUNTS_ALLOCATIONS

#endif // PELMO_BENCH_ALLOCATIONCOUNTER_H
