//===- Dialect.h - The base of every dialect --------------------*- C++ -*-===//
//
// A dialect is a namespace of ops, types and attributes, owned by a context.
// Its constructor (with the context) registers everything; the virtual
// hooks below are asked by the parser, printer, verifier and canonicaliser.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_DIALECT_H
#define PELMO_IR_DIALECT_H

#include "pelmo/IR/AttributeSupport.h"
#include "pelmo/IR/Attributes.h"
#include "pelmo/IR/DialectInterface.h"
#include "pelmo/IR/OperationSupport.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Support.h"
#include "pelmo/IR/TypeID.h"
#include "pelmo/IR/TypeSupport.h"
#include "pelmo/IR/Types.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelmo {

class DialectAsmParser;
class DialectAsmPrinter;
class Location;
class NamedAttribute;
class OpAsmParser;
class OpAsmPrinter;
class OpBuilder;
class Operation;
class OperationState;
class RewritePatternSet;

class Dialect {
public:
  using ParseOpHook =
      function_ref<ParseResult(OpAsmParser &parser, OperationState &result)>;
  using PrintOpHook = function_ref<void(Operation *op, OpAsmPrinter &printer)>;

  virtual ~Dialect();

  StringRef getNamespace() const { return name; }
  PelmoContext *getContext() const { return context; }
  TypeID getTypeID() const { return dialectID; }

  //===--------------------------------------------------------------------===//
  // Hooks, in this order
  //===--------------------------------------------------------------------===//

  /// Dialect-wide canonicalisation patterns. Default: none.
  virtual void getCanonicalizationPatterns(RewritePatternSet &results) const;

  /// An op producing `value` of `type`, made with `builder`, or null.
  /// Default: null (the dialect materialises no constants).
  virtual Operation *materializeConstant(OpBuilder &builder, Attribute value,
                                         Type type, Location loc);

  /// Reads a dialect attribute after `#ns.` (or inside `#ns<...>`). Default:
  /// the error "dialect 'ns' provides no attribute parsing hook" and null.
  virtual Attribute parseAttribute(DialectAsmParser &parser, Type type) const;
  /// Writes a dialect attribute after `#ns.`. Default: fatal.
  virtual void printAttribute(Attribute attr, DialectAsmPrinter &printer) const;

  /// Reads a dialect type after `!ns.`. Default: the error "dialect 'ns'
  /// provides no type parsing hook" and null.
  virtual Type parseType(DialectAsmParser &parser) const;
  /// Writes a dialect type after `!ns.`. Default: fatal.
  virtual void printType(Type type, DialectAsmPrinter &printer) const;

  /// A parser for an op name the dialect does not register. Default: none.
  virtual std::optional<ParseOpHook> getParseOperationHook(StringRef opName) const;
  /// A printer for an op the dialect does not register. Default: none.
  virtual std::optional<PrintOpHook> getOperationPrinter(Operation *op) const;

  /// Checks an attribute of a region argument. Default: success.
  virtual LogicalResult verifyRegionArgAttribute(Operation *op,
                                                 unsigned regionIndex,
                                                 unsigned argIndex,
                                                 NamedAttribute attribute);
  /// Checks an attribute of a region result. Default: success.
  virtual LogicalResult verifyRegionResultAttribute(Operation *op,
                                                    unsigned regionIndex,
                                                    unsigned resultIndex,
                                                    NamedAttribute attribute);
  /// Checks a discardable attribute in this dialect's namespace on any op.
  /// Default: success.
  virtual LogicalResult verifyOperationAttribute(Operation *op,
                                                 NamedAttribute attribute);

  /// An op interface implemented on behalf of ops of this dialect, by
  /// interface identity and op name. Default: none (null).
  virtual void *getRegisteredInterfaceForOp(TypeID interfaceID,
                                            OperationName opName);

  //===--------------------------------------------------------------------===//
  // Dialect interfaces
  //===--------------------------------------------------------------------===//

  /// Takes ownership. Adding a second interface of the same kind is fatal.
  void addInterface(std::unique_ptr<DialectInterface> interface);
  template <typename... Interfaces> void addInterfaces() {
    (addInterface(std::make_unique<Interfaces>(this)), ...);
  }
  template <typename InterfaceT, typename... Args>
  InterfaceT &addInterface(Args &&...args) {
    auto owned = std::make_unique<InterfaceT>(this, std::forward<Args>(args)...);
    InterfaceT &result = *owned;
    addInterface(std::move(owned));
    return result;
  }

  /// The interface of that kind, or null. Asking for a kind that was
  /// promised for this dialect but never added is fatal.
  const DialectInterface *getRegisteredInterface(TypeID interfaceID) const;
  template <typename InterfaceT> const InterfaceT *getRegisteredInterface() const {
    return static_cast<const InterfaceT *>(
        getRegisteredInterface(InterfaceT::getInterfaceID()));
  }

  //===--------------------------------------------------------------------===//
  // Promised interfaces
  //===--------------------------------------------------------------------===//

  /// Promises that another library attaches InterfaceT to ConcreteT (an op,
  /// type or attribute class, or this dialect's class for dialect
  /// interfaces). A pair is kept once.
  template <typename InterfaceT, typename ConcreteT>
  void declarePromisedInterface() {
    declarePromisedInterface(TypeID::get<ConcreteT>(),
                             InterfaceT::getInterfaceID());
  }
  template <typename InterfaceT, typename... ConcreteTs>
  void declarePromisedInterfaces() {
    (declarePromisedInterface<InterfaceT, ConcreteTs>(), ...);
  }
  void declarePromisedInterface(TypeID concreteID, TypeID interfaceID);

  bool hasPromisedInterface(TypeID concreteID, TypeID interfaceID) const;
  template <typename ConcreteT, typename InterfaceT>
  bool hasPromisedInterface() const {
    return hasPromisedInterface(TypeID::get<ConcreteT>(),
                                InterfaceT::getInterfaceID());
  }
  /// (concrete class, interface) pairs in the order first promised.
  ArrayRef<std::pair<TypeID, TypeID>> getPromisedInterfaces() const {
    return promisedInterfaces;
  }

  /// Called by interface lookups that found no model: fatal when the pair
  /// was promised ("checking for an interface (`name`) that was promised by
  /// dialect 'ns' but never implemented..."), nothing otherwise.
  void handleUseOfUndefinedPromisedInterface(TypeID concreteID,
                                             TypeID interfaceID,
                                             StringRef interfaceName = "") const;
  /// Called when a model is attached: the promise is kept.
  void handleAdditionOfUndefinedPromisedInterface(TypeID concreteID,
                                                  TypeID interfaceID);

  //===--------------------------------------------------------------------===//
  // Registered op names
  //===--------------------------------------------------------------------===//

  /// Full names of the ops this dialect registered, in registration order.
  ArrayRef<StringRef> getRegisteredOperationNames() const {
    return registeredOperationNames;
  }

  /// Whether an op name in this namespace that the dialect does not register
  /// is accepted (in generic form). Off by default: such a name is a typo,
  /// refused also where ops of unknown dialects are allowed.
  bool allowsUnknownOperations() const { return unknownOperationsAllowed; }

protected:
  /// `name` is copied. Subclasses construct with
  /// `Dialect("ns", ctx, TypeID::get<MyDialect>())`.
  Dialect(StringRef name, PelmoContext *context, TypeID id);

  /// Registers op classes (each provides `static StringRef getOperationName()`).
  template <typename... Ops> void addOperations() {
    (addOperation<Ops>(), ...);
  }

  /// Registers type classes: builds each abstract record, then registers
  /// its storage (singletons are created now).
  template <typename... Ts> void addTypes() { (addType<Ts>(), ...); }
  template <typename... As> void addAttributes() { (addAttribute<As>(), ...); }

  /// Registers a record built by hand (fatal on a duplicate TypeID or name).
  void addType(TypeID typeID, AbstractType &&typeInfo);
  void addAttribute(TypeID typeID, AbstractAttribute &&attrInfo);

  /// Records an op registered for this dialect (done by addOperations).
  void noteRegisteredOperation(StringRef opName);

  /// Accepts op names of this namespace that the dialect does not register.
  void allowUnknownOperations(bool allow = true) {
    unknownOperationsAllowed = allow;
  }

private:
  template <typename Op> void addOperation() {
    RegisteredOperationName::insert<Op>(*this);
    noteRegisteredOperation(Op::getOperationName());
  }
  template <typename T> void addType() {
    addType(T::getTypeID(), AbstractType::get<T>(*this));
    detail::TypeUniquer::registerType<T>(context);
  }
  template <typename T> void addAttribute() {
    addAttribute(T::getTypeID(), AbstractAttribute::get<T>(*this));
    detail::AttributeUniquer::registerAttribute<T>(context);
  }

  std::string name;
  PelmoContext *context;
  TypeID dialectID;
  std::vector<std::unique_ptr<DialectInterface>> interfaces;
  std::vector<std::pair<TypeID, TypeID>> promisedInterfaces;
  std::vector<StringRef> registeredOperationNames;
  bool unknownOperationsAllowed = false;
};

} // namespace pelmo

#endif // PELMO_IR_DIALECT_H
