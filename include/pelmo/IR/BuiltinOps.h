//===- BuiltinOps.h - The builtin module op ---------------------*- C++ -*-===//
//
// "builtin.module": the top-level container. One region with one block, no
// terminator, isolated from above. Written `module {...}`, optionally with a
// symbol name (`module @name {...}`) and `attributes {...}`.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_BUILTINOPS_H
#define PELMO_IR_BUILTINOPS_H

#include "pelmo/IR/OpDefinition.h"

#include <optional>

namespace pelmo {

class BuiltinDialect;
class OpBuilder;

class ModuleOp
    : public Op<ModuleOp, OpTrait::OneRegion, OpTrait::ZeroResults,
                OpTrait::ZeroSuccessors, OpTrait::ZeroOperands, OpTrait::OpInvariants,
                OpTrait::NoTerminator, OpTrait::SingleBlock,
                OpTrait::IsolatedFromAbove> {
public:
  using Op::Op;

  static constexpr StringRef getOperationName() { return "builtin.module"; }
  /// The discardable attribute holding the optional symbol name.
  static StringRef getSymNameAttrName() { return "sym_name"; }

  /// A module in no block, with an empty body block.
  static ModuleOp create(Location loc, std::optional<StringRef> name = std::nullopt);
  static void build(OpBuilder &builder, OperationState &state,
                    std::optional<StringRef> name = std::nullopt);

  Region &getBodyRegion() { return getOperation()->getRegion(0); }
  Block *getBody() { return &getBodyRegion().front(); }
  /// Appends `op` to the body.
  void push_back(Operation *op) { getBody()->push_back(op); }
  std::optional<StringRef> getName();

  Block::iterator begin() { return getBody()->begin(); }
  Block::iterator end() { return getBody()->end(); }

  LogicalResult verifyInvariantsImpl();
  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
};

} // namespace pelmo

PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::ModuleOp)

#endif // PELMO_IR_BUILTINOPS_H
