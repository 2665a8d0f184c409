//===- FuncDialect.cpp - The "func" dialect -------------------------------===//

#include "pelmo/Dialect/Func/FuncOps.h"

#include "pelmo/IR/PropertyConversion.h"

// Defines the function and return operations with their storage, checks and text form. A function
// keeps its signature and name as two properties; the attribute functions convert these to and
// from generic named attributes, while build and parse fill them directly. The entry block's
// arguments repeat the signature's input types, so the function's verifier compares the two, and
// the return's verifier compares its operands with the signature's result types.
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::func::FuncDialect)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::func::FuncOp)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::func::ReturnOp)

namespace pelmo {
namespace func {

FuncDialect::FuncDialect(PelmoContext *context)
    : Dialect(getDialectNamespace(), context, TypeID::get<FuncDialect>()) {
  addOperations<FuncOp, ReturnOp>();
}

FuncDialect::~FuncDialect() = default;

//===----------------------------------------------------------------------===//
// FuncOp: properties
//===----------------------------------------------------------------------===//

static constexpr StringRef kFunctionTypeName = "function_type";
static constexpr StringRef kSymNameName = "sym_name";

ArrayRef<StringRef> FuncOp::getAttributeNames() {
  // Static, since the returned reference must outlive the call.
  static const StringRef names[] = {kFunctionTypeName, kSymNameName};
  return names;
}

/// The slot kinds: a type attribute holding a function type, and a string.
static TypeAttr asFunctionTypeAttr(Attribute attr) {
  // Gives null for a null attribute, for another kind of attribute and for a type attribute such
  // as `i32` that wraps no function type. Callers take null as a rejection.
  auto typeAttr = dyn_cast_if_present<TypeAttr>(attr);
  return typeAttr && isa<FunctionType>(typeAttr.getValue()) ? typeAttr : TypeAttr();
}

LogicalResult FuncOp::setPropertiesFromAttr(Properties &props, Attribute attr,
                                            function_ref<InFlightDiagnostic()> emitError) {
  DictionaryAttr dict = getPropertiesDictionary(attr, emitError);
  if (!dict)
    return failure();
  // An absent key leaves the property as it was and is no error here; verifyInvariantsImpl reports
  // a missing one. This key is handled by hand because the wrapped type has to be checked as well.
  if (Attribute value = dict.get(kFunctionTypeName)) {
    TypeAttr typeAttr = asFunctionTypeAttr(value);
    if (!typeAttr)
      return emitInvalidPropertyAttr(emitError, kFunctionTypeName, value);
    props.function_type = typeAttr;
  }
  return convertPropertyAttr(dict, kSymNameName, props.sym_name, emitError);
}

Attribute FuncOp::getPropertiesAsAttr(PelmoContext *context, const Properties &props) {
  NamedAttrList attrs;
  populateInherentAttrs(context, props, attrs);
  // With neither property set the result is a null attribute, not an empty dictionary.
  if (attrs.empty())
    return Attribute();
  return attrs.getDictionary(context);
}

hash_code FuncOp::computePropertiesHash(const Properties &props) {
  // Hashes the attributes' addresses and not their contents, so the value means nothing outside
  // the running process.
  return hash_combine(props.function_type.getAsOpaquePointer(),
                      props.sym_name.getAsOpaquePointer());
}

std::optional<Attribute> FuncOp::getInherentAttr(PelmoContext *, const Properties &props,
                                                 StringRef name) {
  // A known name always gives an engaged optional, holding a null attribute when the property is
  // unset. An empty optional means that the name is not one of this op's properties.
  if (name == kFunctionTypeName)
    return Attribute(props.function_type);
  if (name == kSymNameName)
    return Attribute(props.sym_name);
  return std::nullopt;
}

void FuncOp::setInherentAttr(Properties &props, StringRef name, Attribute value) {
  // A value of the wrong kind clears the property without a message, which verifyInvariantsImpl
  // then reports as missing. An unknown name is ignored.
  if (name == kFunctionTypeName)
    props.function_type = asFunctionTypeAttr(value);
  else if (name == kSymNameName)
    props.sym_name = dyn_cast_if_present<StringAttr>(value);
}

void FuncOp::populateInherentAttrs(PelmoContext *context, const Properties &props,
                                   NamedAttrList &attrs) {
  // Unset properties are left out, so no null value enters the list.
  if (props.function_type)
    attrs.append(StringAttr::get(context, kFunctionTypeName), props.function_type);
  if (props.sym_name)
    attrs.append(StringAttr::get(context, kSymNameName), props.sym_name);
}

LogicalResult FuncOp::verifyInherentAttrs(OperationName, NamedAttrList &attrs,
                                          function_ref<InFlightDiagnostic()> emitError) {
  // Checks only the attributes that are present; absence passes. As `emitError` may be null, each
  // message is guarded while the failure is still returned.
  if (Attribute value = attrs.get(kFunctionTypeName))
    if (!asFunctionTypeAttr(value)) {
      if (emitError)
        emitError() << "attribute '" << kFunctionTypeName
                    << "' failed to satisfy constraint: type attribute of function type";
      return failure();
    }
  if (Attribute value = attrs.get(kSymNameName))
    if (!isa<StringAttr>(value)) {
      if (emitError)
        emitError() << "attribute '" << kSymNameName
                    << "' failed to satisfy constraint: string attribute";
      return failure();
    }
  return success();
}

//===----------------------------------------------------------------------===//
// FuncOp
//===----------------------------------------------------------------------===//

void FuncOp::build(OpBuilder &builder, OperationState &state, StringRef name,
                   FunctionType type, ArrayRef<NamedAttribute> attrs) {
  Properties &props = state.getOrAddProperties<Properties>();
  props.sym_name = builder.getStringAttr(name);
  props.function_type = TypeAttr::get(type);
  state.addAttributes(attrs);
  // The region is added even when no body will follow, because addEntryBlock and the printer reach
  // the body through it. It starts without blocks.
  state.addRegion();
}

FuncOp FuncOp::create(Location loc, StringRef name, FunctionType type) {
  // This builder only makes attributes and has no insertion point, so the new function is not
  // placed in any block.
  OpBuilder builder(loc.getContext());
  OperationState state(loc, getOperationName());
  build(builder, state, name, type);
  return FuncOp(Operation::create(state));
}

StringRef FuncOp::getSymName() {
  StringAttr name = getProperties().sym_name;
  // An unset name reads as an empty one, so the name can be read on an op that has not passed
  // verification.
  return name ? name.getValue() : StringRef();
}

void FuncOp::setSymName(StringRef name) {
  getProperties().sym_name = StringAttr::get(getContext(), name);
}

FunctionType FuncOp::getFunctionType() {
  TypeAttr type = getProperties().function_type;
  // The cast relies on each setter in this file storing nothing but a function type or null in the
  // property.
  return type ? cast<FunctionType>(type.getValue()) : FunctionType();
}

// Changes the signature alone. If the inputs of a function with a body change, the entry block's
// arguments must be changed too, or verify fails.
void FuncOp::setFunctionType(FunctionType type) {
  getProperties().function_type = TypeAttr::get(type);
}

Block *FuncOp::addEntryBlock() {
  Block &entry = getBody().emplaceBlock();
  // The signature holds no locations, so each argument takes that of the function.
  SmallVector<Location, 4> locs(getArgumentTypes().size(), getLoc());
  entry.addArguments(getArgumentTypes(), locs);
  return &entry;
}

LogicalResult FuncOp::verifyInvariantsImpl() {
  // verify reads the signature without testing it for null, so it counts on this check having
  // passed.
  if (!getProperties().function_type)
    return emitOpError("requires attribute 'function_type'");
  if (!getProperties().sym_name)
    return emitOpError("requires attribute 'sym_name'");
  return success();
}

LogicalResult FuncOp::verify() {
  // A declaration has no entry block to compare.
  if (isDeclaration())
    return success();
  ArrayRef<Type> inputs = getArgumentTypes();
  Block &entry = front();
  // The counts are compared first so that the loop below stays within the block's arguments. A
  // signature (i32, i64) over a block with one argument fails here, asking for 2.
  if (entry.getNumArguments() != inputs.size())
    return emitOpError("entry block must have ")
           << inputs.size() << " arguments to match function signature";
  for (unsigned i = 0; i < inputs.size(); ++i)
    if (entry.getArgument(i).getType() != inputs[i])
      return emitOpError("type of entry block argument #")
             << i << "(" << entry.getArgument(i).getType()
             << ") must match the type of the corresponding argument in function signature("
             << inputs[i] << ")";
  return success();
}

ParseResult FuncOp::parse(OpAsmParser &parser, OperationState &result) {
  StringAttr name;
  if (failed(parser.parseSymbolName(name)))
    return failure();

  // Either named arguments (`%a: i32`, a definition) or bare types (a
  // declaration); the first entry decides.
  SmallVector<OpAsmParser::Argument, 4> arguments;
  // Filled by both forms, unlike `arguments`, so the signature can be built from it in either
  // case.
  SmallVector<Type, 4> argTypes;
  bool named = false, first = true;
  // A named argument may carry its location, as the printer writes it with
  // debug information.
  auto addNamed = [&](OpAsmParser::Argument &argument) -> ParseResult {
    if (failed(parser.parseOptionalLocationSpecifier(argument.sourceLoc)))
      return failure();
    arguments.push_back(argument);
    argTypes.push_back(argument.type);
    return success();
  };
  auto parseEntry = [&]() -> ParseResult {
    if (first) {
      first = false;
      OpAsmParser::Argument argument;
      // No value means that the entry is not an argument, and control falls through to the type
      // below. `(%a: i32, i64)` sets `named` and then fails at i64, where an argument is required.
      OptionalParseResult parsed = parser.parseOptionalArgument(argument, /*allowType=*/true);
      if (parsed.has_value()) {
        if (failed(*parsed))
          return failure();
        named = true;
        return addNamed(argument);
      }
    } else if (named) {
      OpAsmParser::Argument argument;
      if (failed(parser.parseArgument(argument, /*allowType=*/true)))
        return failure();
      return addNamed(argument);
    }
    // Reached by a first entry that is a bare type and by those after it. In `(i32, %a: i64)` the
    // second entry therefore fails, as a type is expected.
    Type type;
    if (failed(parser.parseType(type)))
      return failure();
    argTypes.push_back(type);
    return success();
  };
  if (failed(parser.parseCommaSeparatedList(AsmParser::Delimiter::Paren, parseEntry,
                                            " in argument list")))
    return failure();

  SmallVector<Type, 4> resultTypes;
  if (failed(parser.parseOptionalArrowTypeList(resultTypes)))
    return failure();
  if (failed(parser.parseOptionalAttrDictWithKeyword(result.attributes)))
    return failure();

  Properties &props = result.getOrAddProperties<Properties>();
  props.sym_name = name;
  props.function_type =
      TypeAttr::get(FunctionType::get(parser.getContext(), argTypes, resultTypes));

  // Added before it is known whether a body follows, so that a parsed declaration has the same
  // single region as a built one.
  Region *body = result.addRegion();
  // Taken before the body is tried, so both errors below point to where it should begin.
  SMLoc bodyLoc = parser.getCurrentLocation();
  // The named arguments are passed along so that the body can refer to them.
  OptionalParseResult parsedBody = parser.parseOptionalRegion(*body, arguments);
  if (parsedBody.has_value()) {
    if (failed(*parsedBody))
      return failure();
    // A body without blocks could not be told from a declaration, so `{}` is refused.
    if (body->empty())
      return parser.emitError(bodyLoc, "expected non-empty function body");
  } else if (named) {
    // `@f(i32)` may stand without a body, but `@f(%a: i32)` may not.
    return parser.emitError(bodyLoc, "expected '{' to begin the function body");
  }
  return success();
}

void FuncOp::print(OpAsmPrinter &printer) {
  printer << ' ';
  printer.printSymbolName(getSymName());
  printer << '(';
  ArrayRef<Type> inputs = getArgumentTypes();
  // A declaration has only types to print. A definition prints its entry block's arguments
  // instead, which gives the named form that parse expects before a body.
  if (isDeclaration()) {
    printer.printTypeListComma(inputs);
  } else {
    Block &entry = front();
    for (unsigned i = 0; i < entry.getNumArguments(); ++i) {
      if (i)
        printer << ", ";
      printer.printRegionArgument(entry.getArgument(i));
    }
  }
  printer << ')';
  ArrayRef<Type> results = getResultTypes();
  // Without results the arrow is left out as well, which parse accepts since the arrow is optional
  // there.
  if (!results.empty()) {
    printer << ' ';
    printer.printArrowTypeList(results);
  }
  printer.printOptionalAttrDictWithKeyword(getOperation()->getDiscardableAttrs());
  if (!isDeclaration()) {
    printer << ' ';
    // The entry arguments already stand in the signature, so they are not repeated in the body.
    // Terminators are printed because a return may carry operands.
    printer.printRegion(getBody(), /*printEntryBlockArgs=*/false,
                        /*printBlockTerminators=*/true);
  }
}

//===----------------------------------------------------------------------===//
// ReturnOp
//===----------------------------------------------------------------------===//

void ReturnOp::build(OpBuilder &, OperationState &state, ValueRange operands) {
  state.addOperands(operands);
}

LogicalResult ReturnOp::verify() {
  // The parent's own invariants may have failed (its signature can be missing);
  // that is reported on the parent, so there is nothing to compare against here.
  auto function = dyn_cast_if_present<FuncOp>(getOperation()->getParentOp());
  // A return whose parent is missing or is another kind of op also passes here.
  if (!function || !function.getProperties().function_type || !function.getProperties().sym_name)
    return success();
  ArrayRef<Type> results = function.getResultTypes();
  OperandRange operands = getOperands();
  // Equal counts keep the indexing in the loop below in range. Types are then compared by
  // position, and only the first mismatch is reported.
  if (operands.size() != results.size())
    return emitOpError("has ") << operands.size() << " operands, but enclosing function (@"
                               << function.getSymName() << ") returns " << results.size();
  for (unsigned i = 0; i < results.size(); ++i)
    if (operands[i].getType() != results[i])
      return emitError() << "type of return operand " << i << " (" << operands[i].getType()
                         << ") doesn't match function result type (" << results[i]
                         << ") in function @" << function.getSymName();
  return success();
}

ParseResult ReturnOp::parse(OpAsmParser &parser, OperationState &result) {
  if (failed(parser.parseOptionalAttrDict(result.attributes)))
    return failure();
  SmallVector<OpAsmParser::UnresolvedOperand, 4> operands;
  // Saved before the operands are read, so that resolveOperands can report a problem at their
  // start.
  SMLoc operandsLoc = parser.getCurrentLocation();
  if (failed(parser.parseOperandList(operands)))
    return failure();
  // A bare return has no colon and no types, so parsing ends here; print stops at the same point.
  if (operands.empty())
    return success();
  SmallVector<Type, 4> types;
  if (failed(parser.parseColonTypeList(types)))
    return failure();
  // Pairs names and types by position: in `%a, %b : i32, f32`, %b must be an f32.
  return parser.resolveOperands(operands, types, operandsLoc, result.operands);
}

void ReturnOp::print(OpAsmPrinter &printer) {
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
  OperandRange operands = getOperands();
  if (operands.empty())
    return;
  printer << ' ';
  printer.printOperands(operands);
  printer << " : ";
  printer.printTypeListComma(operands.getTypes());
}

} // namespace func
} // namespace pelmo
