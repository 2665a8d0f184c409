//===- Dialect.cpp - The base of every dialect ----------------------------===//

#include "pelmo/IR/Dialect.h"

#include "PelmoContextImpl.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/DialectInterface.h"
#include "pelmo/IR/OpAsmParser.h"

#include <algorithm>

using namespace pelmo;

// Supplies the shared base of a dialect: fallback hooks, the interfaces it owns, and the
// registration of its types and attributes in the context. A promise is a pair of class and
// interface recorded before the implementation arrives. Adding a dialect interface withdraws the
// matching promise, while looking up one that is promised but absent is a fatal error instead of a
// plain miss. Promises and registrations may come in either order, because each side marks the
// type or attribute record when it finds the other already there.
Dialect::Dialect(StringRef name, PelmoContext *context, TypeID id)
    : name(name.str()), context(context), dialectID(id) {}

Dialect::~Dialect() = default;

//===----------------------------------------------------------------------===//
// Default hooks
//===----------------------------------------------------------------------===//

void Dialect::getCanonicalizationPatterns(RewritePatternSet &) const {}

// The base builds no operation, so a dialect has to override this for its constants to be
// materialized.
Operation *Dialect::materializeConstant(OpBuilder &, Attribute, Type,
                                        Location) {
  return nullptr;
}

// Bad input is a user error, so it is reported at the parser's position and a null attribute
// signals the failure.
Attribute Dialect::parseAttribute(DialectAsmParser &parser, Type) const {
  parser.emitError(parser.getCurrentLocation())
      << "dialect '" << getNamespace()
      << "' provides no attribute parsing hook";
  return Attribute();
}

void Dialect::printAttribute(Attribute, DialectAsmPrinter &) const {
  // Printing returns nothing and so cannot report failure to its caller; a missing hook stops the
  // program instead.
  report_fatal_error("dialect '" + getNamespace() +
                     "' provides no attribute printing hook");
}

Type Dialect::parseType(DialectAsmParser &parser) const {
  parser.emitError(parser.getCurrentLocation())
      << "dialect '" << getNamespace() << "' provides no type parsing hook";
  return Type();
}

void Dialect::printType(Type, DialectAsmPrinter &) const {
  report_fatal_error("dialect '" + getNamespace() +
                     "' provides no type printing hook");
}

// An empty optional means the dialect has no custom parser for this operation name.
std::optional<Dialect::ParseOpHook>
Dialect::getParseOperationHook(StringRef) const {
  return std::nullopt;
}

std::optional<Dialect::PrintOpHook>
Dialect::getOperationPrinter(Operation *) const {
  return std::nullopt;
}

// Accepts whatever it is given; a dialect that restricts attributes on region arguments must
// override this.
LogicalResult Dialect::verifyRegionArgAttribute(Operation *, unsigned,
                                                unsigned, NamedAttribute) {
  return success();
}

LogicalResult Dialect::verifyRegionResultAttribute(Operation *, unsigned,
                                                   unsigned, NamedAttribute) {
  return success();
}

LogicalResult Dialect::verifyOperationAttribute(Operation *, NamedAttribute) {
  return success();
}

void *Dialect::getRegisteredInterfaceForOp(TypeID, OperationName) {
  return nullptr;
}

//===----------------------------------------------------------------------===//
// Dialect interfaces
//===----------------------------------------------------------------------===//

void Dialect::addInterface(std::unique_ptr<DialectInterface> interface) {
  // The id is read up front because the interface is moved into the list at the end.
  TypeID id = interface->getID();
  // One interface per kind is allowed. Lookup returns the first match, so a second one would never
  // be found.
  for (const auto &existing : interfaces)
    if (existing->getID() == id)
      report_fatal_error("an interface of the same kind is already "
                         "registered with dialect '" +
                         getNamespace() + "'");
  // For interfaces of the dialect itself, the dialect's own id takes the place of the concrete
  // class in the promise.
  handleAdditionOfUndefinedPromisedInterface(dialectID, id);
  interfaces.push_back(std::move(interface));
}

// The returned pointer stays owned by the dialect. Null means the interface is neither present nor
// promised.
const DialectInterface *Dialect::getRegisteredInterface(TypeID interfaceID) const {
  for (const auto &interface : interfaces)
    if (interface->getID() == interfaceID)
      return interface.get();
  // Does not return if the interface was promised, so the null below is reached only for a true
  // absence.
  handleUseOfUndefinedPromisedInterface(dialectID, interfaceID);
  return nullptr;
}

//===----------------------------------------------------------------------===//
// Promised interfaces
//===----------------------------------------------------------------------===//

/// Whether some promise names the class `concreteID`.
static bool isPromisedClass(ArrayRef<std::pair<TypeID, TypeID>> promises,
                            TypeID concreteID) {
  // Only the class is compared: a promise of any interface is enough to mark its record.
  for (const auto &pair : promises)
    if (pair.first == concreteID)
      return true;
  return false;
}

void Dialect::declarePromisedInterface(TypeID concreteID, TypeID interfaceID) {
  // Repeating a promise is harmless and adds no second pair.
  if (hasPromisedInterface(concreteID, interfaceID))
    return;
  promisedInterfaces.emplace_back(concreteID, interfaceID);
  // Interface lookups on a registered type or attribute class consult the
  // promises only when its record is marked (classes registered later are
  // marked by addType and addAttribute).
  detail::PelmoContextImpl &impl = context->getImpl();
  // The id does not tell whether it names a type or an attribute, so both tables are tried. A miss
  // in both is fine, for instance when the class is not registered yet.
  if (const AbstractType *type = impl.abstractTypes.lookup(concreteID))
    const_cast<AbstractType *>(type)->notePromisedInterface();
  if (const AbstractAttribute *attr = impl.abstractAttributes.lookup(concreteID))
    const_cast<AbstractAttribute *>(attr)->notePromisedInterface();
}

// Both halves must match; a promise of the same interface for another class does not count.
bool Dialect::hasPromisedInterface(TypeID concreteID, TypeID interfaceID) const {
  for (const auto &pair : promisedInterfaces)
    if (pair.first == concreteID && pair.second == interfaceID)
      return true;
  return false;
}

void Dialect::handleUseOfUndefinedPromisedInterface(
    TypeID concreteID, TypeID interfaceID, StringRef interfaceName) const {
  // Without a promise the interface is simply not implemented, which is an ordinary answer for the
  // caller to handle.
  if (!hasPromisedInterface(concreteID, interfaceID))
    return;
  StringRef shownName = interfaceName.empty() ? StringRef("<unnamed>")
                                              : interfaceName;
  report_fatal_error(
      "checking for an interface (`" + shownName +
      "`) that was promised by dialect '" + getNamespace() +
      "' but never implemented. This is generally an indication that the "
      "library implementing the interface was never loaded or its models "
      "were never attached.");
}

// Does nothing if no such pair was promised. A mark already set on a type or attribute record
// stays; it only says that the promises should be consulted, and the list gives the answer.
void Dialect::handleAdditionOfUndefinedPromisedInterface(TypeID concreteID,
                                                         TypeID interfaceID) {
  promisedInterfaces.erase(
      std::remove(promisedInterfaces.begin(), promisedInterfaces.end(),
                  std::make_pair(concreteID, interfaceID)),
      promisedInterfaces.end());
}

//===----------------------------------------------------------------------===//
// Registration
//===----------------------------------------------------------------------===//

void Dialect::addType(TypeID typeID, AbstractType &&typeInfo) {
  // Covers a promise made before the class was registered. It must come before the insert, which
  // moves the record into the context's table.
  if (isPromisedClass(promisedInterfaces, typeID))
    typeInfo.notePromisedInterface();
  StringRef typeName = typeInfo.getName();
  // The table belongs to the context, so a clash with a class from another dialect is fatal as
  // well.
  if (!context->getImpl().abstractTypes.insert(typeID, std::move(typeInfo)))
    report_fatal_error("a type class named '" + typeName +
                       "' (or of the same identity) is already registered");
}

void Dialect::addAttribute(TypeID typeID, AbstractAttribute &&attrInfo) {
  // The same order as in addType: mark the record first, then hand it over.
  if (isPromisedClass(promisedInterfaces, typeID))
    attrInfo.notePromisedInterface();
  StringRef attrName = attrInfo.getName();
  if (!context->getImpl().abstractAttributes.insert(typeID,
                                                    std::move(attrInfo)))
    report_fatal_error("an attribute class named '" + attrName +
                       "' (or of the same identity) is already registered");
}

// Appends in registration order and does not check for repeated names.
void Dialect::noteRegisteredOperation(StringRef opName) {
  registeredOperationNames.push_back(opName);
}
