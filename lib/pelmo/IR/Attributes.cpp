//===- Attributes.cpp - The Attribute handle and abstract attribute records===//

#include "pelmo/IR/Attributes.h"

#include "PelmoContextImpl.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/EnumAttr.h"

using namespace pelmo;

//===----------------------------------------------------------------------===//
// AbstractAttribute
//===----------------------------------------------------------------------===//

const AbstractAttribute *AbstractAttribute::lookup(TypeID typeID, PelmoContext *ctx) {
  return ctx->lookupAbstractAttribute(typeID);
}

const AbstractAttribute *AbstractAttribute::lookup(StringRef name, PelmoContext *ctx) {
  return ctx->lookupAbstractAttribute(name);
}

//===----------------------------------------------------------------------===//
// Attribute
//===----------------------------------------------------------------------===//

PelmoContext *Attribute::getContext() const {
  return getDialect().getContext();
}

// Visits in post-order: nested attributes and types come before the attribute that holds them. For
// an array of the strings "a" and "b" the attribute callback sees "a", "b", then the array.
// Nothing records what was visited, so an attribute nested twice is reported twice.
void Attribute::walk(function_ref<void(Attribute)> walkAttrsFn,
                     function_ref<void(Type)> walkTypesFn) const {
  walkImmediateSubElements(
      [&](Attribute attr) {
        // A container may hand out null handles, such as a null array element; they are skipped
        // here, so the callbacks need not expect them.
        if (attr)
          attr.walk(walkAttrsFn, walkTypesFn);
      },
      [&](Type type) {
        if (type)
          type.walk(walkAttrsFn, walkTypesFn);
      });
  walkAttrsFn(*this);
}

raw_ostream &pelmo::operator<<(raw_ostream &os, Attribute attr) {
  attr.print(os);
  return os;
}

//===----------------------------------------------------------------------===//
// NamedAttribute
//===----------------------------------------------------------------------===//

NamedAttribute::NamedAttribute(StringAttr name, Attribute value)
    : name(name), value(value) {}

StringAttr NamedAttribute::getName() const {
  return StringAttr(static_cast<const AttributeStorage *>(name.getImpl()));
}

StringRef NamedAttribute::getNameStr() const { return getName().getValue(); }

void NamedAttribute::setName(StringAttr newName) { name = newName; }

// Orders by the text of the name alone. Two entries with the same name are equivalent here even
// when their values differ.
bool NamedAttribute::operator<(const NamedAttribute &other) const {
  return getNameStr().compare(other.getNameStr()) < 0;
}

// Lets a binary search compare an entry with a bare name, as DictionaryAttr::getNamed does,
// without creating a StringAttr for the key. It has to agree with the order above.
bool NamedAttribute::operator<(StringRef other) const {
  return getNameStr().compare(other) < 0;
}

hash_code pelmo::hash_value(const NamedAttribute &attr) {
  return hash_combine(attr.getName(), attr.getValue());
}

//===----------------------------------------------------------------------===//
// Enum attributes
//===----------------------------------------------------------------------===//

void pelmo::detail::reportInvalidEnumAttrValue(const char *attrName, uint32_t value) {
  // Ends the program, so it is for callers that cannot return a failure; emitInvalidEnumAttrValue
  // is the recoverable counterpart.
  report_fatal_error("value " + Twine(value) + " is not valid for enum attribute '" +
                     attrName + "'");
}

LogicalResult
pelmo::detail::emitInvalidEnumAttrValue(function_ref<InFlightDiagnostic()> emitError,
                                        const char *attrName, uint32_t value) {
  // An empty callback is allowed: the caller then gets the failure without a message.
  if (emitError)
    emitError() << "value " << value << " is not valid for enum attribute '" << attrName
                << "'";
  return failure();
}
