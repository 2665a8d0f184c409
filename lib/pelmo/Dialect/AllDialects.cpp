//===- AllDialects.cpp - Every neighbour dialect at once ------------------===//

#include "pelmo/Dialect/AllDialects.h"

#include "pelmo/Dialect/Arith/ArithOps.h"
#include "pelmo/Dialect/Func/FuncOps.h"
#include "pelmo/Dialect/GPU/GPUDialect.h"
#include "pelmo/Dialect/MemRef/MemRefOps.h"
#include "pelmo/Dialect/ROCDL/ROCDLDialect.h"
#include "pelmo/Dialect/Vector/VectorOps.h"

namespace pelmo {

namespace {
// Registers or loads one fixed set of dialects in a context, by expanding a call over a list of
// dialect types in list order. Loading registers the whole set before it loads the first one.
template <typename... Dialects> void registerEach(PelmoContext &context) {
  (context.registerDialect<Dialects>(), ...);
}
template <typename... Dialects> void loadEach(PelmoContext &context) {
  (context.getOrLoadDialect<Dialects>(), ...);
}
} // namespace

// Both functions below expand this one list, so a dialect added here is registered and loaded
// alike, and the two sets cannot drift apart.
#define PELMO_NEIGHBOUR_DIALECTS                                                           \
  func::FuncDialect, arith::ArithDialect, vector::VectorDialect, memref::MemRefDialect,   \
      gpu::GPUDialect, ROCDL::ROCDLDialect

void registerAllDialects(PelmoContext &context) {
  registerEach<PELMO_NEIGHBOUR_DIALECTS>(context);
}

void loadAllDialects(PelmoContext &context) {
  registerAllDialects(context);
  loadEach<PELMO_NEIGHBOUR_DIALECTS>(context);
}

} // namespace pelmo
