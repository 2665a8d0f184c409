//===- DialectInterface.h - Interfaces implemented by dialects --*- C++ -*-===//
//
// A dialect interface is an object a dialect owns and hands out by the
// interface's TypeID (the inliner interface, for example).
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_DIALECTINTERFACE_H
#define PELMO_IR_DIALECTINTERFACE_H

#include "pelmo/IR/Support.h"
#include "pelmo/IR/TypeID.h"

namespace pelmo {

class Dialect;
class PelmoContext;

class DialectInterface {
public:
  virtual ~DialectInterface();

  Dialect *getDialect() const { return dialect; }
  PelmoContext *getContext() const;
  /// The interface kind's identity.
  TypeID getID() const { return interfaceID; }

protected:
  DialectInterface(Dialect *dialect, TypeID id)
      : dialect(dialect), interfaceID(id) {}

private:
  Dialect *dialect;
  TypeID interfaceID;
};

namespace detail {
/// CRTP base giving an interface kind its identity.
template <typename ConcreteType>
class DialectInterfaceBase : public DialectInterface {
public:
  using Base = DialectInterfaceBase<ConcreteType>;
  static TypeID getInterfaceID() { return TypeID::get<ConcreteType>(); }

protected:
  DialectInterfaceBase(Dialect *dialect)
      : DialectInterface(dialect, getInterfaceID()) {}
};
} // namespace detail

} // namespace pelmo

#endif // PELMO_IR_DIALECTINTERFACE_H
