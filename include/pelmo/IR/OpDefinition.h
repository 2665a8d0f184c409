//===- OpDefinition.h - Op classes, traits and op interfaces ----*- C++ -*-===//
//
// An op class is a handle on an Operation: `class FooOp : public
// Op<FooOp, OpTrait::ZeroRegions, ...>`. Its traits give accessors and the
// structural checks, which the registration record (Model<FooOp>, below)
// runs in declared order. The op class supplies, as static members, the
// hooks the record forwards to; OpState has the defaults for ops without
// properties, custom syntax, folder or patterns.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_OPDEFINITION_H
#define PELMO_IR_OPDEFINITION_H

#include "pelmo/IR/Operation.h"
#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/OpAsmPrinter.h"

#include <iterator>
#include <new>
#include <optional>
#include <type_traits>

namespace pelmo {

class Builder;
class OpBuilder;

//===----------------------------------------------------------------------===//
// OpState
//===----------------------------------------------------------------------===//

/// The base of every op class: a handle on one Operation, plus the default
/// static members that the registration record calls.
class OpState {
public:
  Operation *getOperation() const { return state; }
  operator Operation *() const { return state; }
  Operation *operator->() const { return state; }
  explicit operator bool() const { return state != nullptr; }

  PelmoContext *getContext() const { return state->getContext(); }
  Location getLoc() const { return state->getLoc(); }
  bool use_empty() const { return state->use_empty(); }
  void erase() { state->erase(); }

  InFlightDiagnostic emitError(const Twine &message = Twine());
  /// An error whose text starts "'" + op name + "' op ".
  InFlightDiagnostic emitOpError(const Twine &message = Twine());
  InFlightDiagnostic emitWarning(const Twine &message = Twine());
  InFlightDiagnostic emitRemark(const Twine &message = Twine());

  void print(raw_ostream &os) { state->print(os); }
  void dump() { state->dump(); }

  template <typename FnT> auto walk(FnT &&callback) {
    return state->walk(std::forward<FnT>(callback));
  }

  /// Writes the op's full name (the default dialect is not stripped).
  static void printOpName(Operation *op, OpAsmPrinter &printer,
                          StringRef defaultDialect);

  //===--------------------------------------------------------------------===//
  // Defaults for op classes
  //===--------------------------------------------------------------------===//

  using Properties = EmptyProperties;
  static ArrayRef<StringRef> getAttributeNames() { return {}; }

  /// The hand-written verifiers; op classes override as needed.
  LogicalResult verify() { return success(); }
  LogicalResult verifyRegions() { return success(); }

  static void getCanonicalizationPatterns(RewritePatternSet &, PelmoContext *) {}
  static void populateDefaultAttrs(const OperationName &, NamedAttrList &) {}

  /// The property functions of ops without properties: any dictionary is
  /// accepted and read as nothing; anything else fails.
  static LogicalResult setPropertiesFromAttr(EmptyProperties &, Attribute attr,
                                             function_ref<InFlightDiagnostic()> emitError);
  static Attribute getPropertiesAsAttr(PelmoContext *, const EmptyProperties &) {
    return Attribute();
  }
  /// The hash of no values, as for a record with no slots. (The registration
  /// record hashes an empty record as 0 without asking the class.)
  static hash_code computePropertiesHash(const EmptyProperties &) { return hash_combine(); }
  static std::optional<Attribute> getInherentAttr(PelmoContext *, const EmptyProperties &,
                                                  StringRef) {
    return std::nullopt;
  }
  static void setInherentAttr(EmptyProperties &, StringRef, Attribute) {}
  static void populateInherentAttrs(PelmoContext *, const EmptyProperties &, NamedAttrList &) {}
  static LogicalResult verifyInherentAttrs(OperationName, NamedAttrList &,
                                           function_ref<InFlightDiagnostic()>) {
    return success();
  }
  template <typename PropertiesT>
  static void populateDefaultProperties(OperationName, PropertiesT &) {}

protected:
  explicit OpState(Operation *state) : state(state) {}
  Operation *state;
};

//===----------------------------------------------------------------------===//
// Traits
//===----------------------------------------------------------------------===//

namespace OpTrait {

/// The base of every trait: gives the trait's members their op.
template <typename ConcreteType, template <typename> class TraitType>
class TraitBase {
protected:
  Operation *getOperation() {
    return static_cast<ConcreteType *>(this)->getOperation();
  }
};

/// The structural checks; each reports an op error and fails. They run for
/// every op verified, so the count tests are inline and only the reports
/// are calls.
namespace impl {
/// Reports `message` as an op error.
LogicalResult emitStructuralError(Operation *op, const char *message);
/// Reports "<expectation><expected> <what>, but found <found>" as an op error.
LogicalResult emitCountError(Operation *op, const char *expectation, unsigned expected,
                             const char *what, unsigned found);

inline LogicalResult verifyZeroRegions(Operation *op) {
  return op->getNumRegions() == 0 ? success() : emitStructuralError(op, "requires zero regions");
}
inline LogicalResult verifyOneRegion(Operation *op) {
  return op->getNumRegions() == 1 ? success() : emitStructuralError(op, "requires one region");
}
inline LogicalResult verifyNRegions(Operation *op, unsigned numRegions) {
  unsigned found = op->getNumRegions();
  return found == numRegions ? success()
                             : emitCountError(op, "expected ", numRegions, "regions", found);
}
inline LogicalResult verifyZeroResults(Operation *op) {
  return op->getNumResults() == 0 ? success() : emitStructuralError(op, "requires zero results");
}
inline LogicalResult verifyOneResult(Operation *op) {
  return op->getNumResults() == 1 ? success() : emitStructuralError(op, "requires one result");
}
inline LogicalResult verifyNResults(Operation *op, unsigned numResults) {
  unsigned found = op->getNumResults();
  return found == numResults ? success()
                             : emitCountError(op, "expected ", numResults, "results", found);
}
inline LogicalResult verifyZeroSuccessors(Operation *op) {
  return op->getNumSuccessors() == 0 ? success()
                                     : emitStructuralError(op, "requires zero successors");
}
inline LogicalResult verifyOneSuccessor(Operation *op) {
  return op->getNumSuccessors() == 1 ? success()
                                     : emitStructuralError(op, "requires one successor");
}
inline LogicalResult verifyNOperands(Operation *op, unsigned numOperands) {
  unsigned found = op->getNumOperands();
  return found == numOperands ? success()
                              : emitCountError(op, "expected ", numOperands, "operands", found);
}
inline LogicalResult verifyZeroOperands(Operation *op) { return verifyNOperands(op, 0); }
inline LogicalResult verifyOneOperand(Operation *op) { return verifyNOperands(op, 1); }
inline LogicalResult verifyAtLeastNOperands(Operation *op, unsigned numOperands) {
  unsigned found = op->getNumOperands();
  return found >= numOperands
             ? success()
             : emitCountError(op, "expected at least ", numOperands, "operands", found);
}

/// The segment sizes under `sizeAttrName`, read through the op's inherent
/// attributes (or its discardable ones for an op without that property):
/// present, a dense i32 array, of `expectedGroups` elements when given, no
/// negative entry, and summing to the operand count.
LogicalResult verifyOperandSizeAttr(Operation *op, StringRef sizeAttrName,
                                    std::optional<unsigned> expectedGroups = std::nullopt);
/// Reports the first of the checks below that `sizes` fail, given their
/// total and whether any is negative.
LogicalResult emitOperandSegmentSizesError(Operation *op, StringRef sizeAttrName,
                                           ArrayRef<int32_t> sizes,
                                           std::optional<unsigned> expectedGroups,
                                           int64_t total, bool anyNegative);
/// The checks after presence and kind, on sizes already at hand (an
/// ArrayRef, or the properties record's fixed array), found in one pass.
/// Always inline: it runs for every op verified that has segment sizes, and
/// the compiler would otherwise keep it out of the large trait hooks.
template <typename SizesT>
[[gnu::always_inline]] inline LogicalResult
verifyOperandSegmentSizes(Operation *op, StringRef sizeAttrName, const SizesT &sizes,
                          std::optional<unsigned> expectedGroups) {
  int64_t total = 0;
  int32_t allBits = 0; // negative exactly when some size is
  // A fixed array of sizes unrolls into a few adds.
#pragma GCC unroll 8
  for (int32_t size : sizes) {
    allBits |= size;
    total += size;
  }
  bool anyNegative = allBits < 0;
  size_t numGroups = std::size(sizes);
  if (!anyNegative && (!expectedGroups || numGroups == *expectedGroups) &&
      total == int64_t(op->getNumOperands()))
    return success();
  return emitOperandSegmentSizesError(op, sizeAttrName,
                                      ArrayRef<int32_t>(std::data(sizes), numGroups),
                                      expectedGroups, total, anyNegative);
}
LogicalResult verifySameTypeOperands(Operation *op);
LogicalResult verifyIsTerminator(Operation *op);
LogicalResult verifyOneBlockPerRegion(Operation *op);
LogicalResult verifyHasParent(Operation *op, ArrayRef<StringRef> parentNames,
                              ArrayRef<TypeID> parentIDs);
} // namespace impl

template <typename ConcreteType>
class ZeroRegions : public TraitBase<ConcreteType, ZeroRegions> {
public:
  static LogicalResult verifyTrait(Operation *op) { return impl::verifyZeroRegions(op); }
};

template <typename ConcreteType>
class OneRegion : public TraitBase<ConcreteType, OneRegion> {
public:
  static LogicalResult verifyTrait(Operation *op) { return impl::verifyOneRegion(op); }
  Region &getRegion() { return this->getOperation()->getRegion(0); }
};

template <typename ConcreteType>
class VariadicRegions : public TraitBase<ConcreteType, VariadicRegions> {};

template <unsigned N> class NRegions {
public:
  template <typename ConcreteType>
  class Impl : public TraitBase<ConcreteType, NRegions<N>::Impl> {
  public:
    static LogicalResult verifyTrait(Operation *op) { return impl::verifyNRegions(op, N); }
  };
};

template <typename ConcreteType>
class ZeroResults : public TraitBase<ConcreteType, ZeroResults> {
public:
  static LogicalResult verifyTrait(Operation *op) { return impl::verifyZeroResults(op); }
};

template <typename ConcreteType>
class OneResult : public TraitBase<ConcreteType, OneResult> {
public:
  static LogicalResult verifyTrait(Operation *op) { return impl::verifyOneResult(op); }
  Value getResult() { return this->getOperation()->getResult(0); }
  void replaceAllUsesWith(Value value) {
    this->getOperation()->getResult(0).replaceAllUsesWith(value);
  }
};

/// A typed accessor of the single result; checks nothing.
template <typename ResultType> class OneTypedResult {
public:
  template <typename ConcreteType>
  class Impl : public TraitBase<ConcreteType, OneTypedResult<ResultType>::Impl> {
  public:
    TypedValue<ResultType> getResult() {
      return TypedValue<ResultType>(this->getOperation()->getResult(0));
    }
    operator TypedValue<ResultType>() { return getResult(); }
    ResultType getType() {
      Type type = this->getOperation()->getResult(0).getType();
      if constexpr (std::is_same<ResultType, Type>::value)
        return type;
      else
        return cast<ResultType>(type);
    }
  };
};

template <typename ConcreteType>
class VariadicResults : public TraitBase<ConcreteType, VariadicResults> {};

template <unsigned N> class NResults {
public:
  template <typename ConcreteType>
  class Impl : public TraitBase<ConcreteType, NResults<N>::Impl> {
  public:
    static LogicalResult verifyTrait(Operation *op) { return impl::verifyNResults(op, N); }
  };
};

template <typename ConcreteType>
class ZeroSuccessors : public TraitBase<ConcreteType, ZeroSuccessors> {
public:
  static LogicalResult verifyTrait(Operation *op) { return impl::verifyZeroSuccessors(op); }
};

template <typename ConcreteType>
class OneSuccessor : public TraitBase<ConcreteType, OneSuccessor> {
public:
  static LogicalResult verifyTrait(Operation *op) { return impl::verifyOneSuccessor(op); }
  Block *getSuccessor() { return this->getOperation()->getSuccessor(0); }
};

template <typename ConcreteType>
class VariadicSuccessors : public TraitBase<ConcreteType, VariadicSuccessors> {};

template <typename ConcreteType>
class ZeroOperands : public TraitBase<ConcreteType, ZeroOperands> {
public:
  static LogicalResult verifyTrait(Operation *op) { return impl::verifyZeroOperands(op); }
};

template <typename ConcreteType>
class OneOperand : public TraitBase<ConcreteType, OneOperand> {
public:
  static LogicalResult verifyTrait(Operation *op) { return impl::verifyOneOperand(op); }
  Value getOperand() { return this->getOperation()->getOperand(0); }
  void setOperand(Value value) { this->getOperation()->setOperand(0, value); }
};

template <unsigned N> class NOperands {
public:
  template <typename ConcreteType>
  class Impl : public TraitBase<ConcreteType, NOperands<N>::Impl> {
  public:
    static LogicalResult verifyTrait(Operation *op) { return impl::verifyNOperands(op, N); }
  };
};

template <unsigned N> class AtLeastNOperands {
public:
  template <typename ConcreteType>
  class Impl : public TraitBase<ConcreteType, AtLeastNOperands<N>::Impl> {
  public:
    static LogicalResult verifyTrait(Operation *op) {
      return impl::verifyAtLeastNOperands(op, N);
    }
  };
};

template <typename ConcreteType>
class VariadicOperands : public TraitBase<ConcreteType, VariadicOperands> {};

namespace detail {
/// The number of entries of an array member (C array or std::array).
template <typename ArrayT, typename = void> struct ArrayLength {
  static constexpr int value = int(std::extent<ArrayT>::value);
};
template <typename ArrayT>
struct ArrayLength<ArrayT, std::void_t<decltype(std::tuple_size<ArrayT>::value)>> {
  static constexpr int value = int(std::tuple_size<ArrayT>::value);
};
/// The number of operand groups an op's properties record keeps sizes for,
/// or -1 when the record has no `operandSegmentSizes` member.
template <typename PropertiesT, typename = void> struct OperandGroupCount {
  static constexpr int value = -1;
};
template <typename PropertiesT>
struct OperandGroupCount<
    PropertiesT, std::void_t<decltype(std::declval<PropertiesT &>().operandSegmentSizes)>> {
  static constexpr int value = ArrayLength<std::remove_reference_t<
      decltype(std::declval<PropertiesT &>().operandSegmentSizes)>>::value;
};
/// The group count an op class states itself (`static constexpr unsigned
/// getNumOperandGroups()`), used by ops that keep their sizes as a
/// discardable attribute; else the properties record's count.
template <typename OpT, typename = void> struct StatedGroupCount {
  static constexpr int value = OperandGroupCount<typename OpT::Properties>::value;
};
template <typename OpT>
struct StatedGroupCount<OpT, std::void_t<decltype(OpT::getNumOperandGroups())>> {
  static constexpr int value = int(OpT::getNumOperandGroups());
};
} // namespace detail

/// Operand groups whose sizes are kept under "operandSegmentSizes".
template <typename ConcreteType>
class AttrSizedOperandSegments : public TraitBase<ConcreteType, AttrSizedOperandSegments> {
public:
  static StringRef getOperandSegmentSizeAttr() { return "operandSegmentSizes"; }
  static LogicalResult verifyTrait(Operation *op) {
    using PropertiesT = typename ConcreteType::Properties;
    if constexpr (detail::OperandGroupCount<PropertiesT>::value >= 0) {
      // The record holds the sizes: read them in place rather than through
      // a uniqued attribute (this runs for every op verified).
      const auto &sizes =
          op->getPropertiesStorage().template as<PropertiesT *>()->operandSegmentSizes;
      return impl::verifyOperandSegmentSizes(
          op, getOperandSegmentSizeAttr(), sizes,
          unsigned(detail::StatedGroupCount<ConcreteType>::value));
    } else {
      constexpr int groups = detail::StatedGroupCount<ConcreteType>::value;
      std::optional<unsigned> expected;
      if (groups >= 0)
        expected = unsigned(groups);
      return impl::verifyOperandSizeAttr(op, getOperandSegmentSizeAttr(), expected);
    }
  }
};

template <typename ConcreteType>
class SameTypeOperands : public TraitBase<ConcreteType, SameTypeOperands> {
public:
  static LogicalResult verifyTrait(Operation *op) { return impl::verifySameTypeOperands(op); }
};

/// Runs the op class's generated checks at this place of the trait list.
template <typename ConcreteType>
class OpInvariants : public TraitBase<ConcreteType, OpInvariants> {
public:
  static LogicalResult verifyTrait(Operation *op) {
    return ConcreteType(op).verifyInvariantsImpl();
  }
};

template <typename ConcreteType>
class IsTerminator : public TraitBase<ConcreteType, IsTerminator> {
public:
  static LogicalResult verifyTrait(Operation *op) { return impl::verifyIsTerminator(op); }
};

/// The op's blocks need no terminator.
template <typename ConcreteType>
class NoTerminator : public TraitBase<ConcreteType, NoTerminator> {};

/// Each region has at most one block.
template <typename ConcreteType>
class SingleBlock : public TraitBase<ConcreteType, SingleBlock> {
public:
  static LogicalResult verifyTrait(Operation *op) { return impl::verifyOneBlockPerRegion(op); }
  Block *getBody(unsigned index = 0) {
    Region &region = this->getOperation()->getRegion(index);
    return region.empty() ? nullptr : &region.front();
  }
  Region &getBodyRegion(unsigned index = 0) { return this->getOperation()->getRegion(index); }
};

/// Values defined outside the op's regions may not be used inside them.
template <typename ConcreteType>
class IsolatedFromAbove : public TraitBase<ConcreteType, IsolatedFromAbove> {};

/// The op materialises a constant (it folds to its value attribute).
template <typename ConcreteType>
class ConstantLike : public TraitBase<ConcreteType, ConstantLike> {};

/// The op must be directly nested in one of `ParentOpTypes`.
template <typename... ParentOpTypes> struct HasParent {
  template <typename ConcreteType>
  class Impl : public TraitBase<ConcreteType, HasParent<ParentOpTypes...>::Impl> {
  public:
    static LogicalResult verifyTrait(Operation *op) {
      static const StringRef names[] = {ParentOpTypes::getOperationName()...};
      const TypeID ids[] = {TypeID::get<ParentOpTypes>()...};
      return impl::verifyHasParent(op, names, ids);
    }
    auto getParentOp() {
      Operation *parent = this->getOperation()->getParentOp();
      if constexpr (sizeof...(ParentOpTypes) == 1)
        return cast<ParentOpTypes...>(parent);
      else
        return parent;
    }
  };
};

} // namespace OpTrait

//===----------------------------------------------------------------------===//
// Op
//===----------------------------------------------------------------------===//

namespace detail {
template <typename T, typename = void> struct HasVerifyTrait : std::false_type {};
template <typename T>
struct HasVerifyTrait<T, std::void_t<decltype(T::verifyTrait(std::declval<Operation *>()))>>
    : std::true_type {};
template <typename T, typename = void> struct HasVerifyRegionTrait : std::false_type {};
template <typename T>
struct HasVerifyRegionTrait<
    T, std::void_t<decltype(T::verifyRegionTrait(std::declval<Operation *>()))>>
    : std::true_type {};

template <typename T> LogicalResult verifyTraitIfAny(Operation *op) {
  if constexpr (HasVerifyTrait<T>::value)
    return T::verifyTrait(op);
  else
    return success();
}
template <typename T> LogicalResult verifyRegionTraitIfAny(Operation *op) {
  if constexpr (HasVerifyRegionTrait<T>::value)
    return T::verifyRegionTrait(op);
  else
    return success();
}

template <typename T, typename = void> struct HasParse : std::false_type {};
template <typename T>
struct HasParse<T, std::void_t<decltype(T::parse(std::declval<OpAsmParser &>(),
                                                 std::declval<OperationState &>()))>>
    : std::true_type {};
template <typename T, typename = void> struct HasPrint : std::false_type {};
template <typename T>
struct HasPrint<T, std::void_t<decltype(std::declval<T &>().print(
                       std::declval<OpAsmPrinter &>()))>> : std::true_type {};
/// An op whose custom form cannot hold every instance (some valid ones, or
/// ones that failed verification printed by a printer told to trust them)
/// says which ones it can through `bool hasCustomForm()`.
template <typename T, typename = void> struct HasCustomFormTest : std::false_type {};
template <typename T>
struct HasCustomFormTest<T, std::void_t<decltype(bool(std::declval<T &>().hasCustomForm()))>>
    : std::true_type {};

/// What an op's folder takes: its FoldAdaptor (built from the constant
/// operands and the op) when it declares one, else the constants.
template <typename T, typename = void> struct FoldArgument {
  using type = ArrayRef<Attribute>;
  static type make(ArrayRef<Attribute> operands, T) { return operands; }
};
template <typename T> struct FoldArgument<T, std::void_t<typename T::FoldAdaptor>> {
  using type = typename T::FoldAdaptor;
  static type make(ArrayRef<Attribute> operands, T op) {
    if constexpr (std::is_constructible<type, ArrayRef<Attribute>, T>::value)
      return type(operands, op);
    else
      return type(operands);
  }
};
template <typename T, typename = void> struct HasSingleResultFold : std::false_type {};
template <typename T>
struct HasSingleResultFold<
    T, std::enable_if_t<std::is_convertible<
           decltype(std::declval<T &>().fold(
               std::declval<typename FoldArgument<T>::type>())),
           OpFoldResult>::value>> : std::true_type {};
template <typename T, typename = void> struct HasMultiResultFold : std::false_type {};
template <typename T>
struct HasMultiResultFold<
    T, std::void_t<decltype(std::declval<T &>().fold(
           std::declval<typename FoldArgument<T>::type>(),
           std::declval<SmallVectorImpl<OpFoldResult> &>()))>> : std::true_type {};
/// Whether an op class measures its properties record itself (see
/// OperationName::Impl::getPropertiesNestingDepth).
template <typename T, typename = void> struct HasPropertiesNestingDepth : std::false_type {};
template <typename T>
struct HasPropertiesNestingDepth<
    T, std::void_t<decltype(T::getPropertiesNestingDepth(
           std::declval<const typename T::Properties &>()))>> : std::true_type {};
} // namespace detail

/// The CRTP base of op classes; `Traits` are templates over the op class,
/// in the order the structural checks run.
template <typename ConcreteType, template <typename T> class... Traits>
class Op : public OpState, public Traits<ConcreteType>... {
public:
  using ConcreteOpType = ConcreteType;

  Op() : OpState(nullptr) {}
  Op(std::nullptr_t) : OpState(nullptr) {}
  explicit Op(Operation *op) : OpState(op) {}

  /// The op this handle refers to (also what the traits' members use).
  Operation *getOperation() const { return OpState::getOperation(); }

  /// True for ops registered with this class.
  static bool classof(const Operation *op) {
    return op && op->getName().getTypeID() == TypeID::get<ConcreteType>();
  }
  static ConcreteType getFromOpaquePointer(const void *pointer) {
    return ConcreteType(static_cast<Operation *>(const_cast<void *>(pointer)));
  }
  void *getAsOpaquePointer() const { return getOperation(); }

  template <template <typename T> class Trait> static constexpr bool hasTrait() {
    return (std::is_same<Trait<ConcreteType>, Traits<ConcreteType>>::value || ...);
  }

  /// The op's properties record (the class's Properties type).
  auto &getProperties() {
    using PropertiesT = typename ConcreteType::Properties;
    return *getOperation()->getPropertiesStorage().template as<PropertiesT *>();
  }

  friend bool operator==(Op a, Op b) { return a.getOperation() == b.getOperation(); }
  friend bool operator!=(Op a, Op b) { return a.getOperation() != b.getOperation(); }

  //===--------------------------------------------------------------------===//
  // What the registration record forwards to
  //===--------------------------------------------------------------------===//

  static bool hasTraitID(TypeID traitID) {
    return ((traitID == TypeID::get<Traits>()) || ...);
  }
  static detail::InterfaceMap getInterfaceMap() {
    return detail::InterfaceMap::get<Traits<ConcreteType>...>();
  }

  /// Trait checks in declared order, first failure ending them, then the
  /// hand-written verifier.
  static LogicalResult verifyInvariantsHook(Operation *op) {
    bool ok = (succeeded(detail::verifyTraitIfAny<Traits<ConcreteType>>(op)) && ...);
    if (!ok)
      return failure();
    return ConcreteType(op).verify();
  }
  static LogicalResult verifyRegionInvariantsHook(Operation *op) {
    bool ok = (succeeded(detail::verifyRegionTraitIfAny<Traits<ConcreteType>>(op)) && ...);
    if (!ok)
      return failure();
    return ConcreteType(op).verifyRegions();
  }

  static OperationName::ParseAssemblyFn getParseAssemblyFnHook() {
    if constexpr (detail::HasParse<ConcreteType>::value)
      return [](OpAsmParser &parser, OperationState &result) -> ParseResult {
        return ConcreteType::parse(parser, result);
      };
    else
      return OperationName::ParseAssemblyFn();
  }
  static void printAssemblyHook(Operation *op, OpAsmPrinter &printer,
                                StringRef defaultDialect) {
    if constexpr (detail::HasPrint<ConcreteType>::value) {
      // Decided before the name is written: the generic form that reads
      // back carries the name quoted.
      if constexpr (detail::HasCustomFormTest<ConcreteType>::value)
        if (!ConcreteType(op).hasCustomForm())
          return printer.printGenericOp(op, /*printOpName=*/true);
      OpState::printOpName(op, printer, defaultDialect);
      ConcreteType(op).print(printer);
    } else {
      printer.printGenericOp(op, /*printOpName=*/true);
    }
  }

  /// A single-result folder's answer: nothing is failure, the op's own
  /// result is an in-place fold, anything else is appended.
  static LogicalResult foldHookImpl(Operation *op, ArrayRef<Attribute> operands,
                                    SmallVectorImpl<OpFoldResult> &results) {
    using Arg = detail::FoldArgument<ConcreteType>;
    if constexpr (detail::HasSingleResultFold<ConcreteType>::value) {
      ConcreteType concrete(op);
      OpFoldResult result = concrete.fold(Arg::make(operands, concrete));
      if (!result)
        return failure();
      if (result.template is<Value>() && op->getNumResults() == 1 &&
          result.template get<Value>() == op->getResult(0))
        return success();
      results.push_back(result);
      return success();
    } else if constexpr (detail::HasMultiResultFold<ConcreteType>::value) {
      ConcreteType concrete(op);
      return concrete.fold(Arg::make(operands, concrete), results);
    } else {
      (void)op, (void)operands, (void)results;
      return failure();
    }
  }
};

//===----------------------------------------------------------------------===//
// The registration record over an op class
//===----------------------------------------------------------------------===//

template <typename ConcreteOp>
class RegisteredOperationName::Model final : public OperationName::Impl {
  using Properties = typename ConcreteOp::Properties;
  static constexpr bool hasProperties = !std::is_same<Properties, EmptyProperties>::value;
  static_assert(alignof(Properties) <= 8, "properties are stored 8-byte aligned");

  static Properties &props(PropertyRef ref) { return *ref.as<Properties *>(); }

public:
  explicit Model(Dialect *dialect)
      : Impl(ConcreteOp::getOperationName(), dialect, TypeID::get<ConcreteOp>(),
             ConcreteOp::getInterfaceMap(), TypeID::get<Properties>(),
             detail::HasSingleResultFold<ConcreteOp>::value ||
                 detail::HasMultiResultFold<ConcreteOp>::value) {}

  LogicalResult foldHook(Operation *op, ArrayRef<Attribute> operands,
                         SmallVectorImpl<OpFoldResult> &results) final {
    return ConcreteOp::foldHookImpl(op, operands, results);
  }
  void getCanonicalizationPatterns(RewritePatternSet &patterns,
                                   PelmoContext *context) final {
    ConcreteOp::getCanonicalizationPatterns(patterns, context);
  }
  bool hasTrait(TypeID traitID) final { return ConcreteOp::hasTraitID(traitID); }
  OperationName::ParseAssemblyFn getParseAssemblyFn() final {
    return ConcreteOp::getParseAssemblyFnHook();
  }
  void populateDefaultAttrs(const OperationName &name, NamedAttrList &attrs) final {
    ConcreteOp::populateDefaultAttrs(name, attrs);
  }
  void printAssembly(Operation *op, OpAsmPrinter &printer, StringRef defaultDialect) final {
    ConcreteOp::printAssemblyHook(op, printer, defaultDialect);
  }
  LogicalResult verifyInvariants(Operation *op) final {
    return ConcreteOp::verifyInvariantsHook(op);
  }
  LogicalResult verifyRegionInvariants(Operation *op) final {
    return ConcreteOp::verifyRegionInvariantsHook(op);
  }
  std::optional<Attribute> getInherentAttr(Operation *op, StringRef name) final {
    if constexpr (hasProperties)
      return ConcreteOp::getInherentAttr(op->getContext(), props(op->getPropertiesStorage()),
                                         name);
    else
      return std::nullopt;
  }
  void setInherentAttr(Operation *op, StringAttr name, Attribute value) final {
    if constexpr (hasProperties)
      ConcreteOp::setInherentAttr(props(op->getPropertiesStorage()), name.getValue(), value);
  }
  void populateInherentAttrs(Operation *op, NamedAttrList &attrs) final {
    if constexpr (hasProperties)
      ConcreteOp::populateInherentAttrs(op->getContext(), props(op->getPropertiesStorage()),
                                        attrs);
  }
  LogicalResult verifyInherentAttrs(OperationName name, NamedAttrList &attrs,
                                    EmitterFn emitError) final {
    if constexpr (hasProperties)
      return ConcreteOp::verifyInherentAttrs(name, attrs, emitError);
    else
      return success();
  }
  size_t getOpPropertyByteSize() final { return hasProperties ? sizeof(Properties) : 0; }
  void initProperties(OperationName name, PropertyRef storage, PropertyRef init) final {
    if constexpr (hasProperties) {
      void *place = storage.as<void *>();
      if (init)
        ::new (place) Properties(*init.as<const Properties *>());
      else
        ::new (place) Properties();
      ConcreteOp::populateDefaultProperties(name, props(storage));
    }
  }
  void deleteProperties(PropertyRef properties) final {
    if constexpr (hasProperties)
      props(properties).~Properties();
  }
  void populateDefaultProperties(OperationName name, PropertyRef properties) final {
    if constexpr (hasProperties)
      ConcreteOp::populateDefaultProperties(name, props(properties));
  }
  LogicalResult setPropertiesFromAttr(OperationName, PropertyRef properties, Attribute attr,
                                      EmitterFn emitError) final {
    if constexpr (hasProperties) {
      return ConcreteOp::setPropertiesFromAttr(props(properties), attr, emitError);
    } else {
      (void)properties, (void)attr;
      if (emitError)
        emitError() << "this operation has empty properties";
      return failure();
    }
  }
  Attribute getPropertiesAsAttr(Operation *op) final {
    if constexpr (hasProperties)
      return ConcreteOp::getPropertiesAsAttr(op->getContext(), props(op->getPropertiesStorage()));
    else
      return Attribute();
  }
  unsigned getPropertiesNestingDepth(Operation *op) final {
    if constexpr (!hasProperties) {
      (void)op;
      return 0;
    } else if constexpr (detail::HasPropertiesNestingDepth<ConcreteOp>::value) {
      return ConcreteOp::getPropertiesNestingDepth(props(op->getPropertiesStorage()));
    } else {
      // Classes that cannot measure their record measure its dictionary.
      Attribute attr = getPropertiesAsAttr(op);
      return attr ? attr.getNestingDepth() : 0;
    }
  }
  void copyProperties(PropertyRef target, PropertyRef source) final {
    if constexpr (hasProperties)
      props(target) = props(source);
  }
  bool compareProperties(PropertyRef lhs, PropertyRef rhs) final {
    if constexpr (hasProperties)
      return props(lhs) == props(rhs);
    else
      return true;
  }
  hash_code hashProperties(PropertyRef properties) final {
    if constexpr (hasProperties)
      return hash_code(ConcreteOp::computePropertiesHash(props(properties)));
    else
      return hash_code(0);
  }
};

template <typename T> void RegisteredOperationName::insert(Dialect &dialect) {
  insert(std::make_unique<Model<T>>(&dialect), T::getAttributeNames());
}

//===----------------------------------------------------------------------===//
// Op interfaces
//===----------------------------------------------------------------------===//

/// The base of op interfaces. An op implements ConcreteType by listing
/// `ConcreteType::Trait` among its traits; `dyn_cast<ConcreteType>(op)` then
/// gives a handle whose calls go through the op's model.
template <typename ConcreteType, typename Traits>
class OpInterface
    : public detail::Interface<ConcreteType, Operation *, Traits, Op<ConcreteType>,
                               OpTrait::TraitBase> {
public:
  using Base = OpInterface<ConcreteType, Traits>;
  using InterfaceBase =
      detail::Interface<ConcreteType, Operation *, Traits, Op<ConcreteType>, OpTrait::TraitBase>;
  using InterfaceBase::InterfaceBase;

  /// The op's model of this interface, or null.
  static typename InterfaceBase::Concept *getInterfaceFor(Operation *op) {
    return static_cast<typename InterfaceBase::Concept *>(
        op->getName().getInterface(ConcreteType::getInterfaceID(), getInterfaceName()));
  }
  static StringRef getInterfaceName() { return detail::getTypeName<ConcreteType>(); }
};

} // namespace pelmo

#endif // PELMO_IR_OPDEFINITION_H
