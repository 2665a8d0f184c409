//===- SharedSpinMutex.h - Reader-writer lock for tiny sections -*- C++ -*-===//
//
// Shared by the IR library's sources only.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_LIB_IR_SHAREDSPINMUTEX_H
#define PELMO_LIB_IR_SHAREDSPINMUTEX_H

#include <atomic>
#include <cstdint>
#include <thread>

namespace pelmo {
namespace detail {

/// A reader-writer lock in one atomic word, for the uniquer's probes: they
/// last a few dozen instructions and are nearly never contended, so a
/// system-level rwlock costs more than the probe. Waiters spin briefly, then
/// yield. A waiting writer holds off new readers so that it is not starved.
/// Meets the SharedMutex requirements (std::shared_lock, std::unique_lock).
class SharedSpinMutex {
public:
  void lock() {
    for (unsigned spins = 0;; ++spins) {
      uint32_t current = state.load(std::memory_order_relaxed);
      if ((current & ~kWriterWaiting) == 0) {
        if (state.compare_exchange_weak(current, kWriter, std::memory_order_acquire,
                                        std::memory_order_relaxed))
          return;
      } else if (!(current & kWriterWaiting)) {
        state.fetch_or(kWriterWaiting, std::memory_order_relaxed);
      }
      pause(spins);
    }
  }
  void unlock() { state.fetch_and(kWriterWaiting, std::memory_order_release); }

  void lock_shared() {
    for (unsigned spins = 0;; ++spins) {
      uint32_t current = state.load(std::memory_order_relaxed);
      if (!(current & (kWriter | kWriterWaiting)) &&
          state.compare_exchange_weak(current, current + 1, std::memory_order_acquire,
                                      std::memory_order_relaxed))
        return;
      pause(spins);
    }
  }
  void unlock_shared() { state.fetch_sub(1, std::memory_order_release); }

private:
  static constexpr uint32_t kWriter = 1u << 31;
  static constexpr uint32_t kWriterWaiting = 1u << 30;

  static void pause(unsigned spins) {
    if (spins >= 64)
      std::this_thread::yield();
  }

  std::atomic<uint32_t> state{0};
};

} // namespace detail
} // namespace pelmo

#endif // PELMO_LIB_IR_SHAREDSPINMUTEX_H
