//===- AffineMap.cpp - Multi-result affine maps ---------------------------===//

#include "pelmo/IR/AffineMap.h"

#include "AffineDetail.h"
#include "pelmo/IR/BuiltinTypeInterfaces.h"
#include "pelmo/IR/PelmoContext.h"

#include <numeric>

using namespace pelmo;
using namespace pelmo::detail;

// Builds, inspects, rewrites, folds and prints multi-result affine maps. Every factory ends in
// this four-argument get, which asks the context's uniquer for storage keyed by dimension count,
// symbol count and result list, with a callback that records the context in it. The map itself
// wraps that storage pointer, and accessors read straight through it, so they need a non-null map;
// print tests for null first. Operations such as replaceDimsAndSymbols leave this map as it is and
// obtain their answer through get.
AffineMap AffineMap::get(unsigned dimCount, unsigned symbolCount,
                         ArrayRef<AffineExpr> results, PelmoContext *ctx) {
  auto *storage = ctx->getAffineUniquer().get<AffineMapStorage>(
      [ctx](AffineMapStorage *storage) { storage->context = ctx; },
      TypeID::get<AffineMapStorage>(), dimCount, symbolCount, results);
  return AffineMap(storage);
}

AffineMap AffineMap::get(PelmoContext *ctx) { return get(0, 0, {}, ctx); }

AffineMap AffineMap::get(unsigned dimCount, unsigned symbolCount,
                         PelmoContext *ctx) {
  return get(dimCount, symbolCount, {}, ctx);
}

// The context is taken from `result`, so the expression must not be null.
AffineMap AffineMap::get(unsigned dimCount, unsigned symbolCount,
                         AffineExpr result) {
  return get(dimCount, symbolCount, ArrayRef<AffineExpr>(result),
             result.getContext());
}

AffineMap AffineMap::getConstantMap(int64_t value, PelmoContext *ctx) {
  return get(0, 0, getAffineConstantExpr(value, ctx));
}

AffineMap AffineMap::getMultiDimIdentityMap(unsigned numDims,
                                            PelmoContext *ctx) {
  SmallVector<AffineExpr, 8> results;
  for (unsigned i = 0; i < numDims; ++i)
    results.push_back(getAffineDimExpr(i, ctx));
  return get(numDims, 0, results, ctx);
}

// Keeps the trailing dimensions: dims = 4 and results = 2 start at i = 2 and give (d0, d1, d2, d3)
// -> (d2, d3).
AffineMap AffineMap::getMinorIdentityMap(unsigned dims, unsigned results,
                                         PelmoContext *ctx) {
  SmallVector<AffineExpr, 8> exprs;
  // The min keeps the unsigned subtraction from wrapping. With dims = 2 and results = 3 the loop
  // starts at 0, and the map has two results, not three.
  for (unsigned i = dims - std::min(dims, results); i < dims; ++i)
    exprs.push_back(getAffineDimExpr(i, ctx));
  return get(dims, 0, exprs, ctx);
}

// Result i is the dimension permutation[i], so [2, 0, 1] gives (d0, d1, d2) -> (d2, d0, d1).
// Entries are not checked here for range or repeats; isPermutation can test the finished map.
AffineMap AffineMap::getPermutationMap(ArrayRef<unsigned> permutation,
                                       PelmoContext *ctx) {
  SmallVector<AffineExpr, 8> results;
  for (unsigned position : permutation)
    results.push_back(getAffineDimExpr(position, ctx));
  return get(static_cast<unsigned>(permutation.size()), 0, results, ctx);
}

PelmoContext *AffineMap::getContext() const { return map->context; }

unsigned AffineMap::getNumDims() const { return map->numDims; }
unsigned AffineMap::getNumSymbols() const { return map->numSymbols; }
unsigned AffineMap::getNumResults() const {
  return static_cast<unsigned>(map->results.size());
}
ArrayRef<AffineExpr> AffineMap::getResults() const { return map->results; }
AffineExpr AffineMap::getResult(unsigned index) const {
  return map->results[index];
}

// Symbols are not considered, so a map with unused symbols can still be an identity. A map with no
// dimensions and no results also counts as one.
bool AffineMap::isIdentity() const {
  if (getNumDims() != getNumResults())
    return false;
  ArrayRef<AffineExpr> results = getResults();
  for (unsigned i = 0; i < results.size(); ++i) {
    auto dim = dyn_cast<AffineDimExpr>(results[i]);
    if (!dim || dim.getPosition() != i)
      return false;
  }
  return true;
}

bool AffineMap::isEmpty() const {
  return getNumDims() == 0 && getNumSymbols() == 0 && getNumResults() == 0;
}

// With as many results as dimensions, finding no repeated dimension is enough to prove that each
// one occurs.
bool AffineMap::isPermutation() const {
  if (getNumDims() != getNumResults())
    return false;
  // Indexed by dimension position, which relies on each result using positions below getNumDims().
  SmallVector<bool, 8> seen(getNumDims(), false);
  for (AffineExpr result : getResults()) {
    auto dim = dyn_cast<AffineDimExpr>(result);
    if (!dim || seen[dim.getPosition()])
      return false;
    seen[dim.getPosition()] = true;
  }
  return true;
}

// True as well for a map without results; isSingleConstant also demands exactly one.
bool AffineMap::isConstant() const {
  for (AffineExpr result : getResults())
    if (!isa<AffineConstantExpr>(result))
      return false;
  return true;
}

bool AffineMap::isSingleConstant() const {
  return getNumResults() == 1 && isa<AffineConstantExpr>(getResult(0));
}

// Requires a first result that is a constant expression, which isSingleConstant establishes.
int64_t AffineMap::getSingleConstantResult() const {
  return cast<AffineConstantExpr>(getResult(0)).getValue();
}

unsigned AffineMap::getDimPosition(unsigned index) const {
  return cast<AffineDimExpr>(getResult(index)).getPosition();
}

// The first match wins: looking up d1 in (d1, d0, d1) returns 0.
std::optional<unsigned> AffineMap::getResultPosition(AffineExpr input) const {
  ArrayRef<AffineExpr> results = getResults();
  for (unsigned i = 0; i < results.size(); ++i)
    if (results[i] == input)
      return i;
  return std::nullopt;
}

// The new counts are taken as given, not derived from the replacements, so the caller must make
// them cover every dimension and symbol the rewritten results use.
AffineMap AffineMap::replaceDimsAndSymbols(ArrayRef<AffineExpr> dimReplacements,
                                           ArrayRef<AffineExpr> symReplacements,
                                           unsigned numResultDims,
                                           unsigned numResultSyms) const {
  SmallVector<AffineExpr, 8> results;
  for (AffineExpr result : getResults())
    results.push_back(
        result.replaceDimsAndSymbols(dimReplacements, symReplacements));
  return get(numResultDims, numResultSyms, results, getContext());
}

// Operands come in order, dimensions first and then symbols: with two dimensions and one symbol,
// operandConstants[2] is the value of s0.
LogicalResult AffineMap::constantFold(ArrayRef<int64_t> operandConstants,
                                      SmallVectorImpl<int64_t> &results) const {
  // This check keeps the indexing in the two loops below within bounds.
  if (operandConstants.size() != getNumInputs())
    return failure();
  PelmoContext *ctx = getContext();
  SmallVector<AffineExpr, 8> dims, symbols;
  for (unsigned i = 0; i < getNumDims(); ++i)
    dims.push_back(getAffineConstantExpr(operandConstants[i], ctx));
  for (unsigned i = 0; i < getNumSymbols(); ++i)
    symbols.push_back(
        getAffineConstantExpr(operandConstants[getNumDims() + i], ctx));
  // Values gather here first, so a failure partway leaves the caller's `results` untouched. On
  // success its earlier contents are replaced, not appended to.
  SmallVector<int64_t, 8> folded;
  for (AffineExpr result : getResults()) {
    auto constant =
        dyn_cast<AffineConstantExpr>(result.replaceDimsAndSymbols(dims, symbols));
    if (!constant)
      return failure();
    folded.push_back(constant.getValue());
  }
  results.assign(folded.begin(), folded.end());
  return success();
}

void AffineMap::print(raw_ostream &os) const {
  if (!map) {
    os << "<<null affine map>>";
    return;
  }
  os << "(";
  for (unsigned i = 0; i < getNumDims(); ++i)
    os << (i ? ", " : "") << "d" << i;
  os << ")";
  // The symbol list is left out when empty, while the dimension and result parentheses are printed
  // even with nothing inside.
  if (getNumSymbols()) {
    os << "[";
    for (unsigned i = 0; i < getNumSymbols(); ++i)
      os << (i ? ", " : "") << "s" << i;
    os << "]";
  }
  os << " -> (";
  ArrayRef<AffineExpr> results = getResults();
  for (unsigned i = 0; i < results.size(); ++i) {
    if (i)
      os << ", ";
    results[i].print(os);
  }
  os << ")";
}

void AffineMap::dump() const {
  print(kesto::errs());
  kesto::errs() << "\n";
}

raw_ostream &pelmo::operator<<(raw_ostream &os, AffineMap map) {
  map.print(os);
  return os;
}

// Builds offset + d0 * stride0 + d1 * stride1 and so on, as a single result. Each dynamic value
// becomes a fresh symbol, the offset before the strides: a dynamic offset with strides [dynamic,
// 4] gives s0 + d0 * s1 + d1 * 4 with two symbols. Operands supplied for the symbols must follow
// that order. Empty strides leave just the offset.
AffineMap pelmo::makeStridedLinearLayoutMap(ArrayRef<int64_t> strides,
                                            int64_t offset, PelmoContext *ctx) {
  unsigned numSymbols = 0;
  AffineExpr expr;
  if (ShapedType::isDynamic(offset))
    expr = getAffineSymbolExpr(numSymbols++, ctx);
  else
    expr = getAffineConstantExpr(offset, ctx);
  for (unsigned i = 0; i < strides.size(); ++i) {
    AffineExpr dim = getAffineDimExpr(i, ctx);
    AffineExpr stride = ShapedType::isDynamic(strides[i])
                            ? getAffineSymbolExpr(numSymbols++, ctx)
                            : getAffineConstantExpr(strides[i], ctx);
    expr = expr + dim * stride;
  }
  return AffineMap::get(static_cast<unsigned>(strides.size()), numSymbols,
                        ArrayRef<AffineExpr>(expr), ctx);
}
