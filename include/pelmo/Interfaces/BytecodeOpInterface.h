//===- BytecodeOpInterface.h - Properties in bytecode -----------*- C++ -*-===//
//
// Ops that write and read their properties record themselves in bytecode.
// Reading happens before the op exists: the op class's static
// readProperties fills the state the op will be created from.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_INTERFACES_BYTECODEOPINTERFACE_H
#define PELMO_INTERFACES_BYTECODEOPINTERFACE_H

#include "pelmo/IR/OpDefinition.h"

namespace pelmo {

class DialectBytecodeReader;
class DialectBytecodeWriter;

namespace detail {
struct BytecodeOpInterfaceTraits {
  struct Concept {
    virtual ~Concept() = default;
    virtual LogicalResult readProperties(DialectBytecodeReader &reader,
                                         OperationState &state) const = 0;
    virtual void writeProperties(Operation *op, DialectBytecodeWriter &writer) const = 0;
  };
  template <typename ConcreteOp> struct Model : Concept {
    LogicalResult readProperties(DialectBytecodeReader &reader,
                                 OperationState &state) const final {
      return ConcreteOp::readProperties(reader, state);
    }
    void writeProperties(Operation *op, DialectBytecodeWriter &writer) const final {
      ConcreteOp(op).writeProperties(writer);
    }
  };
};
} // namespace detail

class BytecodeOpInterface
    : public OpInterface<BytecodeOpInterface, detail::BytecodeOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;

  /// Reads the properties of an op named `name` (which must implement the
  /// interface) into `state`.
  static LogicalResult readProperties(OperationName name, DialectBytecodeReader &reader,
                                      OperationState &state) {
    return name.getInterface<BytecodeOpInterface>()->readProperties(reader, state);
  }
  void writeProperties(DialectBytecodeWriter &writer) const {
    getImpl()->writeProperties(getOperation(), writer);
  }
};

} // namespace pelmo

#endif // PELMO_INTERFACES_BYTECODEOPINTERFACE_H
