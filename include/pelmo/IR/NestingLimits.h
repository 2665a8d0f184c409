//===- NestingLimits.h - How deeply IR read from input may nest -*- C++ -*-===//
//
// The text parser and the bytecode reader refuse the same nesting, so that
// whatever one of them reads, the other reads too once it is written out.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_NESTINGLIMITS_H
#define PELMO_IR_NESTINGLIMITS_H

namespace pelmo {

/// Regions nested in one another, counted from the body of the top-level
/// module: its own region does not count, since the printer writes the
/// module whether or not the input spelled it. The recursive walks over IR
/// (printer, verifier, destruction) stay far from the end of the stack.
constexpr unsigned kMaxRegionDepth = 128;

/// Types, attributes and locations nested in one another: a value counts
/// one level more than the deepest value it holds (an integer or float
/// attribute holds its type, a dense literal each dimension of its list).
/// The text form spells at most two brackets per level, so every value
/// within the limit prints as text the parser reads.
constexpr unsigned kMaxValueDepth = 60;

} // namespace pelmo

#endif // PELMO_IR_NESTINGLIMITS_H
