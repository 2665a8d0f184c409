//===- DialectInlinerInterface.h - Inlining questions to dialects -*- C++ -*-===//
//
// An inliner asks the dialect of each op whether it may be inlined and how
// to rewire terminators, arguments and results. Every answer defaults to
// the conservative one: nothing is legal to inline.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_DIALECTINLINERINTERFACE_H
#define PELMO_IR_DIALECTINLINERINTERFACE_H

#include "pelmo/IR/DialectInterface.h"
#include "pelmo/IR/Support.h"

namespace pelmo {

class Block;
class BlockRange;
class DictionaryAttr;
class IRMapping;
class Location;
class OpBuilder;
class Operation;
class Region;
class Type;
class Value;
class ValueRange;

class DialectInlinerInterface
    : public detail::DialectInterfaceBase<DialectInlinerInterface> {
public:
  DialectInlinerInterface(Dialect *dialect) : Base(dialect) {}
  ~DialectInlinerInterface() override;

  /// May `call` be replaced by the body of `callable`? Default: no.
  virtual bool isLegalToInline(Operation *call, Operation *callable,
                               bool wouldBeCloned) const;
  /// May region `src` be inlined into `dest`? Default: no.
  virtual bool isLegalToInline(Region *dest, Region *src, bool wouldBeCloned,
                               IRMapping &valueMapping) const;
  /// May `op` be moved or cloned into `dest`? Default: no.
  virtual bool isLegalToInline(Operation *op, Region *dest, bool wouldBeCloned,
                               IRMapping &valueMapping) const;
  /// Whether the regions of `op` are examined too. Default: yes.
  virtual bool shouldAnalyzeRecursively(Operation *op) const;

  /// Rewires a terminator of an inlined block to branch to `newDest`.
  /// Default: fatal (a dialect with such terminators must answer).
  virtual void handleTerminator(Operation *op, Block *newDest) const;
  /// Replaces `valuesToReplace` by the operands of a terminator of a
  /// single inlined block. Default: fatal.
  virtual void handleTerminator(Operation *op,
                                ValueRange valuesToReplace) const;
  /// Builds a conversion of `input` to `resultType`. Default: none (null).
  virtual Operation *materializeCallConversion(OpBuilder &builder, Value input,
                                               Type resultType,
                                               Location conversionLoc) const;

  /// The value an argument is replaced with. Default: the argument.
  virtual Value handleArgument(OpBuilder &builder, Operation *call,
                               Operation *callable, Value argument,
                               DictionaryAttr argumentAttrs) const;
  /// The value a result is replaced with. Default: the result.
  virtual Value handleResult(OpBuilder &builder, Operation *call,
                             Operation *callable, Value result,
                             DictionaryAttr resultAttrs) const;

  /// Runs on the blocks inlined for a call. Default: nothing.
  virtual void processInlinedCallBlocks(Operation *call,
                                        BlockRange inlinedBlocks) const;
  /// Whether a single inlined block may be merged into the caller's block.
  /// Default: yes.
  virtual bool allowSingleBlockOptimization(BlockRange inlinedBlocks) const;
};

} // namespace pelmo

#endif // PELMO_IR_DIALECTINLINERINTERFACE_H
