//===- InferTypeOpInterface.h - Result types from operands ------*- C++ -*-===//
//
// Ops whose result types follow from their operands and properties. Builders
// call inferReturnTypes; verification (region invariants) compares the
// inferred types with the written ones through refineReturnTypes.
//
// An op implementing the interface provides
//   static LogicalResult inferReturnTypes(PelmoContext *, std::optional<Location>,
//       ValueRange operands, DictionaryAttr attributes, PropertyRef properties,
//       RegionRange regions, SmallVectorImpl<Type> &inferredReturnTypes);
// and may replace the trait's refineReturnTypes / isCompatibleReturnTypes.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_INTERFACES_INFERTYPEOPINTERFACE_H
#define PELMO_INTERFACES_INFERTYPEOPINTERFACE_H

#include "pelmo/IR/OpDefinition.h"

#include <optional>
#include <type_traits>
#include <utility>

namespace pelmo {

namespace detail {
/// Compares the op's result types with the inferred ones (the op's
/// refineReturnTypes, given the op's location). The op class is known, so
/// its refinement is called without looking up the interface.
///
/// An op class may answer the common case itself with a member
/// `bool hasInferredResultTypes()`: true settles it without building the
/// refinement's arguments, false leaves it to the refinement and its message.
template <typename OpT, typename = void> struct HasInferredResultTypesCheck : std::false_type {};
template <typename OpT>
struct HasInferredResultTypesCheck<
    OpT, std::void_t<decltype(std::declval<OpT &>().hasInferredResultTypes())>>
    : std::true_type {};

template <typename ConcreteOp> LogicalResult verifyInferredResultTypes(Operation *op) {
  if constexpr (HasInferredResultTypesCheck<ConcreteOp>::value)
    if (ConcreteOp(op).hasInferredResultTypes())
      return success();
  SmallVector<Type, 4> resultTypes;
  for (Type type : op->getResultTypes())
    resultTypes.push_back(type);
  return ConcreteOp::refineReturnTypes(op->getContext(), op->getLoc(), op->getOperands(),
                                       op->getDiscardableAttrDictionary(),
                                       op->getPropertiesStorage(), op->getRegions(),
                                       resultTypes);
}
/// Stops the program: "Failed to infer result type(s):" and the op described
/// by `state`.
[[noreturn]] void reportFatalInferReturnTypesError(OperationState &state);

/// The failure of a refinement whose inferred types do not match the
/// return types: reports "'" + name + "' op inferred type(s) " + ... at
/// `location` when one is given.
LogicalResult reportIncompatibleReturnTypes(StringRef opName,
                                            std::optional<Location> location,
                                            ArrayRef<Type> inferred,
                                            ArrayRef<Type> returnTypes);

struct InferTypeOpInterfaceTraits {
  struct Concept {
    virtual ~Concept() = default;
    virtual LogicalResult inferReturnTypes(PelmoContext *context,
                                           std::optional<Location> location,
                                           ValueRange operands, DictionaryAttr attributes,
                                           PropertyRef properties, RegionRange regions,
                                           SmallVectorImpl<Type> &inferredReturnTypes) const = 0;
    virtual LogicalResult refineReturnTypes(PelmoContext *context,
                                            std::optional<Location> location,
                                            ValueRange operands, DictionaryAttr attributes,
                                            PropertyRef properties, RegionRange regions,
                                            SmallVectorImpl<Type> &returnTypes) const = 0;
    virtual bool isCompatibleReturnTypes(TypeRange lhs, TypeRange rhs) const = 0;
  };
  template <typename ConcreteOp> struct Model : Concept {
    LogicalResult inferReturnTypes(PelmoContext *context, std::optional<Location> location,
                                   ValueRange operands, DictionaryAttr attributes,
                                   PropertyRef properties, RegionRange regions,
                                   SmallVectorImpl<Type> &inferredReturnTypes) const final {
      return ConcreteOp::inferReturnTypes(context, location, operands, attributes, properties,
                                          regions, inferredReturnTypes);
    }
    LogicalResult refineReturnTypes(PelmoContext *context, std::optional<Location> location,
                                    ValueRange operands, DictionaryAttr attributes,
                                    PropertyRef properties, RegionRange regions,
                                    SmallVectorImpl<Type> &returnTypes) const final {
      return ConcreteOp::refineReturnTypes(context, location, operands, attributes, properties,
                                           regions, returnTypes);
    }
    bool isCompatibleReturnTypes(TypeRange lhs, TypeRange rhs) const final {
      return ConcreteOp::isCompatibleReturnTypes(lhs, rhs);
    }
  };
};
} // namespace detail

class InferTypeOpInterface
    : public OpInterface<InferTypeOpInterface, detail::InferTypeOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;

  /// Listed among an op's traits; supplies the default refinement and the
  /// region-invariant check.
  template <typename ConcreteOp>
  struct Trait : public OpInterface::InterfaceBase::template Trait<ConcreteOp> {
    /// Infers into a list with room for four types and compares with
    /// `returnTypes`; reports a mismatch at `location` when one is given.
    static LogicalResult refineReturnTypes(PelmoContext *context,
                                           std::optional<Location> location,
                                           ValueRange operands, DictionaryAttr attributes,
                                           PropertyRef properties, RegionRange regions,
                                           SmallVectorImpl<Type> &returnTypes) {
      SmallVector<Type, 4> inferred;
      if (failed(ConcreteOp::inferReturnTypes(context, location, operands, attributes,
                                              properties, regions, inferred)))
        return failure();
      if (ConcreteOp::isCompatibleReturnTypes(TypeRange(ArrayRef<Type>(inferred)),
                                              TypeRange(ArrayRef<Type>(returnTypes))))
        return success();
      return detail::reportIncompatibleReturnTypes(ConcreteOp::getOperationName(), location,
                                                   inferred, returnTypes);
    }
    /// Same length and the identical type at every position.
    static bool isCompatibleReturnTypes(TypeRange lhs, TypeRange rhs) { return lhs == rhs; }
    static LogicalResult verifyRegionTrait(Operation *op) {
      return detail::verifyInferredResultTypes<ConcreteOp>(op);
    }
  };

  LogicalResult inferReturnTypes(PelmoContext *context, std::optional<Location> location,
                                 ValueRange operands, DictionaryAttr attributes,
                                 PropertyRef properties, RegionRange regions,
                                 SmallVectorImpl<Type> &inferredReturnTypes) const {
    return getImpl()->inferReturnTypes(context, location, operands, attributes, properties,
                                       regions, inferredReturnTypes);
  }
  LogicalResult refineReturnTypes(PelmoContext *context, std::optional<Location> location,
                                  ValueRange operands, DictionaryAttr attributes,
                                  PropertyRef properties, RegionRange regions,
                                  SmallVectorImpl<Type> &returnTypes) const {
    return getImpl()->refineReturnTypes(context, location, operands, attributes, properties,
                                        regions, returnTypes);
  }
  bool isCompatibleReturnTypes(TypeRange lhs, TypeRange rhs) const {
    return getImpl()->isCompatibleReturnTypes(lhs, rhs);
  }
};

} // namespace pelmo

#endif // PELMO_INTERFACES_INFERTYPEOPINTERFACE_H
