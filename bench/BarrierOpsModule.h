//===- BarrierOpsModule.h - A module of mixed amdgpu barrier ops ----------===//
//
// One function of N barrier and wait ops: the in-LDS barrier ops and the
// accessors of their states, LDS and scheduling barriers and memory-counter
// waits, with runs of adjacent waits and LDS barriers for the canonicaliser
// to merge; and one function that is a single run of N waits.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_BENCH_BARRIEROPSMODULE_H
#define PELMO_BENCH_BARRIEROPSMODULE_H

#include <cstdint>
#include <string>

namespace pelmo::bench {

/// One function of `numOps` barrier ops in the printer's own form, so that
/// printing gives the text back. The ops run in a cycle of 16: three waits
/// in a row merge into one and two LDS barriers into one, and the unused
/// accessor results are dead. An accessor reads the state defined last, so
/// any prefix is valid.
inline std::string makeBarrierModuleText(int64_t numOps) {
  std::string text;
  text.reserve(size_t(numOps) * 100 + 512);
  text += "module {\n  func.func @bench(%arg0: memref<8x!amdgpu.ds_barrier_state, 3>, "
          "%arg1: memref<!amdgpu.ds_barrier_state, #gpu.address_space<workgroup>>, "
          "%arg2: index, %arg3: i32, %arg4: i64) {\n";
  static const char *const barrier = "memref<8x!amdgpu.ds_barrier_state, 3>";
  static const char *const scalar =
      "memref<!amdgpu.ds_barrier_state, #gpu.address_space<workgroup>>";
  int64_t next = 0;
  std::string lastState;
  for (int64_t n = 0; n < numOps; ++n) {
    auto effect = [&](const std::string &rest) { text += "    " + rest + "\n"; };
    auto define = [&](const std::string &rest) {
      std::string result = "%" + std::to_string(next++);
      text += "    " + result + " = " + rest + "\n";
      return result;
    };
    auto read = [&](const char *accessor, const char *type) {
      define(std::string("amdgpu.ds_barrier_state_") + accessor + " " + lastState +
             " : !amdgpu.ds_barrier_state -> " + type);
    };
    switch (n % 16) {
    case 0:
      effect(std::string("amdgpu.ds_barrier_init %arg0[%arg2], %arg3 : ") + barrier + ", i32");
      break;
    case 1:
      lastState = define(std::string("amdgpu.ds_barrier_arrive %arg0[%arg2], %arg4 : ") +
                         barrier + ", i64 -> !amdgpu.ds_barrier_state");
      break;
    case 2:
      read("pending_count", "i32");
      break;
    case 3:
      lastState = define(std::string("amdgpu.ds_barrier_poll_state %arg1[] : ") + scalar +
                         " -> !amdgpu.ds_barrier_state");
      break;
    case 4:
      read("phase_parity", "i1");
      break;
    case 5:
      effect(std::string("amdgpu.ds_async_barrier_arrive %arg0[%arg2] {note} : ") + barrier);
      break;
    case 6:
      effect("amdgpu.sched_barrier allow = valu|salu");
      break;
    case 7:
      effect("amdgpu.memory_counter_wait load(0) ds(2)");
      break;
    case 8:
      effect("amdgpu.lds_barrier");
      break;
    case 9:
      read("init_count", "i32");
      break;
    // A run of three waits and one of two LDS barriers.
    case 10:
      effect("amdgpu.memory_counter_wait store(3)");
      break;
    case 11:
      effect("amdgpu.memory_counter_wait load(1) store(2) tensor(0)");
      break;
    case 12:
      effect("amdgpu.memory_counter_wait exp(4)");
      break;
    case 13:
      effect("amdgpu.lds_barrier");
      break;
    case 14:
      effect("amdgpu.lds_barrier {kept}");
      break;
    default:
      effect("amdgpu.sched_barrier allow = none");
      break;
    }
  }
  text += "    func.return\n  }\n}\n";
  return text;
}

/// One function of `numOps` adjacent waits, which the canonicaliser merges
/// into one: the counters vary so that each merge takes a minimum.
inline std::string makeWaitRunModuleText(int64_t numOps) {
  std::string text;
  text.reserve(size_t(numOps) * 60 + 64);
  text += "module {\n  func.func @bench() {\n";
  for (int64_t n = 0; n < numOps; ++n)
    text += "    amdgpu.memory_counter_wait load(" + std::to_string(n % 7) + ") ds(" +
            std::to_string(n % 5) + ")\n";
  text += "    func.return\n  }\n}\n";
  return text;
}

} // namespace pelmo::bench

#endif // PELMO_BENCH_BARRIEROPSMODULE_H
