//===- NestingLimits.h - How deeply IR read from input may nest -*- C++ -*-===//
//
// The text parser and the bytecode reader refuse the same nesting, so that
// whatever one of them reads, the other reads too once it is written out.
// Both measure what they build, not what they read: a custom parser may
// build a value deeper than its text (a function type from argument types),
// and the generic form wraps what an op holds in levels of its own.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_NESTINGLIMITS_H
#define PELMO_IR_NESTINGLIMITS_H

namespace pelmo {

class Operation;

/// Regions nested in one another, counted from the body of the top-level
/// module: its own region does not count, since the printer writes the
/// module whether or not the input spelled it. The recursive walks over IR
/// (printer, verifier, destruction) stay far from the end of the stack.
constexpr unsigned kMaxRegionDepth = 128;

/// Types, attributes and locations nested in one another, as measured when
/// each is made (Type::getNestingDepth, Attribute::getNestingDepth): a value
/// counts one level more than the deepest value it holds (an integer or
/// float attribute holds its type, a named location its child, a dense
/// literal each dimension of its list). An op is within the limit when
/// getGenericFormNestingDepth is. The text form spells at most two brackets
/// per level, so every op within the limit prints as text the parser reads.
constexpr unsigned kMaxValueDepth = 60;

/// How deeply the generic form of `op` nests the values it holds: its
/// properties and its attributes each in a dictionary, its location, and
/// the types of its results and of the arguments of its blocks (with their
/// locations). Those types count a level more: every op that uses the value
/// spells its type in a function type, `(operand types) -> (result types)`,
/// so that the operands of an op need no look. Costs a look at each value.
unsigned getGenericFormNestingDepth(Operation *op);

/// Whether getGenericFormNestingDepth(op) exceeds kMaxValueDepth; mostly
/// answered by one look at the context (PelmoContext::
/// getDeepestValueNestingDepth), as readers and the verifier ask it of
/// every op.
bool exceedsNestingLimit(Operation *op);

} // namespace pelmo

#endif // PELMO_IR_NESTINGLIMITS_H
