//===- FuncOps.h - The "func" dialect ---------------------------*- C++ -*-===//
//
// Functions to hold test IR: `func.func @name(%a: i32) -> f32 { ... }` with a
// FunctionType and a body whose entry block arguments are the parameters,
// and `func.return %v : f32`. A function without a body is a declaration
// (`func.func @name(i32) -> f32`).
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_DIALECT_FUNC_FUNCOPS_H
#define PELMO_DIALECT_FUNC_FUNCOPS_H

#include "pelmo/IR/Builders.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/OpDefinition.h"
#include "pelmo/Interfaces/SideEffectInterfaces.h"

namespace pelmo {
namespace func {

// Declares the function op and its terminator as handles over a generic Operation, along with the
// dialect they belong to. A function's name and signature live in a property struct, while its
// code lives in the op's single region. The parameters therefore appear twice: as input types of
// the signature and, once a body exists, as arguments of the entry block. A body is started with
// addEntryBlock, and the accessors that reach into blocks are meaningful only after that.
class FuncDialect : public Dialect {
public:
  explicit FuncDialect(PelmoContext *context);
  ~FuncDialect() override;
  static constexpr StringRef getDialectNamespace() { return "func"; }
};

/// "func.func". Its name and type are properties ("sym_name",
/// "function_type").
class FuncOp
    : public Op<FuncOp, OpTrait::OneRegion, OpTrait::ZeroResults,
                OpTrait::ZeroSuccessors, OpTrait::ZeroOperands, OpTrait::OpInvariants,
                OpTrait::IsolatedFromAbove> {
public:
  using Op::Op;

  // Both members start out null, so a default-constructed value describes a function with neither
  // name nor type until they are set.
  struct Properties {
    TypeAttr function_type;
    StringAttr sym_name;

    // Compares every member. A member added to the struct must be added here too, or functions
    // that differ only in it would compare equal; computePropertiesHash has to agree with this
    // equality.
    friend bool operator==(const Properties &a, const Properties &b) {
      return a.function_type == b.function_type && a.sym_name == b.sym_name;
    }
    friend bool operator!=(const Properties &a, const Properties &b) { return !(a == b); }
  };

  static constexpr StringRef getOperationName() { return "func.func"; }
  static ArrayRef<StringRef> getAttributeNames();

  // Takes no builder, so there is no insertion point at which the new op could be placed.
  static FuncOp create(Location loc, StringRef name, FunctionType type);
  static void build(OpBuilder &builder, OperationState &state, StringRef name,
                    FunctionType type, ArrayRef<NamedAttribute> attrs = {});

  StringRef getSymName();
  StringRef getName() { return getSymName(); }
  void setSymName(StringRef name);
  FunctionType getFunctionType();
  void setFunctionType(FunctionType type);
  // Read from the signature and not from the entry block, so this also works on a declaration: for
  // `func.func @f(i32) -> f32` it yields the one type i32 although no block argument exists.
  ArrayRef<Type> getArgumentTypes() { return getFunctionType().getInputs(); }
  ArrayRef<Type> getResultTypes() { return getFunctionType().getResults(); }

  // The OneRegion trait gives even a declaration this region, so the reference is valid and an
  // empty region is what marks a missing body.
  Region &getBody() { return getOperation()->getRegion(0); }
  /// True for a function without a body.
  bool isDeclaration() { return getBody().empty(); }
  /// Adds the entry block with one argument per input type; returns it.
  Block *addEntryBlock();
  // Needs a body; check isDeclaration first.
  Block &front() { return getBody().front(); }
  BlockArgument getArgument(unsigned index) { return getBody().getArgument(index); }
  Block::BlockArgListType getArguments() { return getBody().getArguments(); }

  LogicalResult verifyInvariantsImpl();
  LogicalResult verify();
  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);

  // Property functions the registration record calls.
  static LogicalResult setPropertiesFromAttr(Properties &props, Attribute attr,
                                             function_ref<InFlightDiagnostic()> emitError);
  static Attribute getPropertiesAsAttr(PelmoContext *context, const Properties &props);
  static hash_code computePropertiesHash(const Properties &props);
  // The optional leaves room to tell a name that is no property of this op from a property that is
  // merely unset.
  static std::optional<Attribute> getInherentAttr(PelmoContext *context,
                                                  const Properties &props, StringRef name);
  // Has no result and no error callback, unlike setPropertiesFromAttr and verifyInherentAttrs, so
  // a caller learns nothing here about an unsuitable value.
  static void setInherentAttr(Properties &props, StringRef name, Attribute value);
  static void populateInherentAttrs(PelmoContext *context, const Properties &props,
                                    NamedAttrList &attrs);
  static LogicalResult verifyInherentAttrs(OperationName opName, NamedAttrList &attrs,
                                           function_ref<InFlightDiagnostic()> emitError);
};

/// "func.return": the terminator of a function body.
class ReturnOp
    : public Op<ReturnOp, OpTrait::ZeroRegions, OpTrait::ZeroResults,
                OpTrait::ZeroSuccessors, OpTrait::VariadicOperands, OpTrait::OpInvariants,
                OpTrait::HasParent<FuncOp>::Impl, OpTrait::IsTerminator,
                ConditionallySpeculatable::Trait, OpTrait::AlwaysSpeculatableImplTrait,
                MemoryEffectOpInterface::Trait> {
public:
  using Op::Op;

  static constexpr StringRef getOperationName() { return "func.return"; }
  // With the default empty operands this builds the return of a function without results.
  static void build(OpBuilder &builder, OperationState &state, ValueRange operands = {});

  OperandRange getOperands() { return getOperation()->getOperands(); }

  LogicalResult verifyInvariantsImpl() { return success(); }
  LogicalResult verify();
  // Leaving the list untouched is the answer: the op reports no memory effects.
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &effects) { (void)effects; }
  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
};

} // namespace func
} // namespace pelmo

PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::func::FuncDialect)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::func::FuncOp)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::func::ReturnOp)

#endif // PELMO_DIALECT_FUNC_FUNCOPS_H
