//===- BuiltinOps.cpp - The builtin module op -----------------------------===//

#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinDialect.h"

// Implements the module op, an optionally named container whose single region holds one block
// without arguments. build() and parse() both fill an OperationState with the region and the name,
// and create() turns a built state into the operation. The verifier checks the resulting shape,
// and print() writes the form that parse() reads.
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::ModuleOp)

namespace pelmo {

void registerBuiltinOperations(BuiltinDialect &dialect) {
  dialect.addOperations<ModuleOp>();
}

void ModuleOp::build(OpBuilder &builder, OperationState &state,
                     std::optional<StringRef> name) {
  // The block is added at once because verifyInvariantsImpl() rejects a region without one.
  state.addRegion()->emplaceBlock();
  if (name)
    state.addAttribute(getSymNameAttrName(), builder.getStringAttr(*name));
}

ModuleOp ModuleOp::create(Location loc, std::optional<StringRef> name) {
  OpBuilder builder(loc.getContext());
  OperationState state(loc, getOperationName());
  build(builder, state, name);
  return ModuleOp(Operation::create(state));
}

std::optional<StringRef> ModuleOp::getName() {
  if (auto name = dyn_cast_if_present<StringAttr>(
          getOperation()->getDiscardableAttr(getSymNameAttrName())))
    return name.getValue();
  return std::nullopt;
}

LogicalResult ModuleOp::verifyInvariantsImpl() {
  Region &body = getBodyRegion();
  if (!body.hasOneBlock())
    return emitOpError("requires one block in its region");
  // front() needs a block to exist, so this test must follow the block count.
  if (body.front().getNumArguments() != 0)
    return emitOpError("expects its body block to have no arguments");
  return success();
}

ParseResult ModuleOp::parse(OpAsmParser &parser, OperationState &result) {
  StringAttr name;
  if (succeeded(parser.parseOptionalSymbolName(name)))
    result.addAttribute(getSymNameAttrName(), name);
  if (failed(parser.parseOptionalAttrDictWithKeyword(result.attributes)))
    return failure();
  Region *body = result.addRegion();
  if (failed(parser.parseRegion(*body)))
    return failure();
  // A body parsed without any block still gets one, so the module meets the one-block rule.
  if (body->empty())
    body->emplaceBlock();
  return success();
}

void ModuleOp::print(OpAsmPrinter &printer) {
  if (std::optional<StringRef> name = getName()) {
    printer << ' ';
    printer.printSymbolName(*name);
  }
  // The name is excluded here since it was already printed as a symbol.
  printer.printOptionalAttrDictWithKeyword(getOperation()->getDiscardableAttrs(),
                                           {getSymNameAttrName()});
  printer << ' ';
  printer.printRegion(getBodyRegion(), /*printEntryBlockArgs=*/false,
                      /*printBlockTerminators=*/false);
}

} // namespace pelmo
