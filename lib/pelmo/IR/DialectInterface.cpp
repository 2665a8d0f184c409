//===- DialectInterface.cpp - Interfaces implemented by dialects ----------===//

#include "pelmo/IR/DialectInterface.h"

#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/DialectInlinerInterface.h"
#include "pelmo/IR/Value.h"
#include "pelmo/IR/ValueRange.h"

using namespace pelmo;

// Supplies the fallback answers an inliner gets from a dialect interface that overrides nothing.
// The three legality queries answer false, so such a dialect takes no part in inlining until it
// opts in. The terminator hooks abort, because no generic rewrite of a terminator exists here,
// while the value, call and block hooks leave the IR as it is. The one piece of state used is the
// dialect pointer, through which the context is reached.
DialectInterface::~DialectInterface() = default;

PelmoContext *DialectInterface::getContext() const {
  return dialect->getContext();
}

//===----------------------------------------------------------------------===//
// DialectInlinerInterface defaults
//===----------------------------------------------------------------------===//

DialectInlinerInterface::~DialectInlinerInterface() = default;

bool DialectInlinerInterface::isLegalToInline(Operation *, Operation *,
                                              bool) const {
  return false;
}

// The mapping goes unread here, so an override must do its own lookups if it needs remapped
// values.
bool DialectInlinerInterface::isLegalToInline(Region *, Region *, bool,
                                              IRMapping &) const {
  return false;
}

bool DialectInlinerInterface::isLegalToInline(Operation *, Region *, bool,
                                              IRMapping &) const {
  return false;
}

bool DialectInlinerInterface::shouldAnalyzeRecursively(Operation *) const {
  return true;
}

// Reaching this default ends the process; a dialect that allows inlining must override it before
// its terminators get here.
void DialectInlinerInterface::handleTerminator(Operation *, Block *) const {
  report_fatal_error("must implement handleTerminator in the case of "
                     "multiple inlined blocks");
}

void DialectInlinerInterface::handleTerminator(Operation *, ValueRange) const {
  report_fatal_error("must implement handleTerminator in the case of one "
                     "inlined block");
}

Operation *DialectInlinerInterface::materializeCallConversion(OpBuilder &,
                                                              Value, Type,
                                                              Location) const {
  // Null tells the caller that no conversion op was built.
  return nullptr;
}

Value DialectInlinerInterface::handleArgument(OpBuilder &, Operation *,
                                              Operation *, Value argument,
                                              DictionaryAttr) const {
  // The argument is handed on unchanged and the builder stays unused, so no op is inserted.
  return argument;
}

Value DialectInlinerInterface::handleResult(OpBuilder &, Operation *,
                                            Operation *, Value result,
                                            DictionaryAttr) const {
  return result;
}

void DialectInlinerInterface::processInlinedCallBlocks(Operation *,
                                                       BlockRange) const {}

bool DialectInlinerInterface::allowSingleBlockOptimization(BlockRange) const {
  return true;
}
