//===- OperationSupport.h - Op names, registration, op state ----*- C++ -*-===//
//
// OperationName is a handle on the per-name record of a context. A registered
// name's record (OperationName::Impl, made by RegisteredOperationName::Model
// over an op class) answers every per-op hook the framework calls; names seen
// only in generic IR get an unregistered record. OperationState describes an
// op to be created.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_OPERATIONSUPPORT_H
#define PELMO_IR_OPERATIONSUPPORT_H

#include "pelmo/IR/Attributes.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/InterfaceSupport.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/Support.h"
#include "pelmo/IR/TypeID.h"
#include "pelmo/IR/Types.h"
#include "pelmo/IR/ValueRange.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>

namespace pelmo {

class Block;
class Dialect;
class NamedAttrList;
class OpAsmParser;
class OpAsmPrinter;
class Operation;
class OperationState;
class PelmoContext;
class Region;
class RegisteredOperationName;
class RewritePatternSet;

//===----------------------------------------------------------------------===//
// PropertyRef, EmptyProperties
//===----------------------------------------------------------------------===//

/// An opaque, possibly empty pointer to an op's properties record.
class PropertyRef {
public:
  PropertyRef(void *properties = nullptr) : properties(properties) {}
  template <typename Dest> Dest as() const {
    static_assert(std::is_pointer<Dest>::value, "cast to a pointer type");
    return static_cast<Dest>(properties);
  }
  explicit operator bool() const { return properties != nullptr; }
  void *getAsOpaquePointer() const { return properties; }

private:
  void *properties;
};

/// The properties record of ops without inherent attributes.
struct EmptyProperties {
  friend bool operator==(const EmptyProperties &, const EmptyProperties &) { return true; }
  friend bool operator!=(const EmptyProperties &, const EmptyProperties &) { return false; }
};

//===----------------------------------------------------------------------===//
// OpFoldResult
//===----------------------------------------------------------------------===//

/// The result of folding one op result: a constant attribute or an existing
/// value (or nothing).
class OpFoldResult {
public:
  OpFoldResult() = default;
  OpFoldResult(std::nullptr_t) {}
  OpFoldResult(Attribute attr) : attr(attr) {}
  OpFoldResult(Value value) : value(value) {}
  template <typename AttrT,
            std::enable_if_t<std::is_base_of<Attribute, AttrT>::value, int> = 0>
  OpFoldResult(AttrT attr) : attr(attr) {}
  template <typename ValueT,
            std::enable_if_t<std::is_base_of<Value, ValueT>::value &&
                                 !std::is_same<ValueT, Value>::value,
                             int> = 1>
  OpFoldResult(ValueT v) : value(v) {}

  bool isNull() const { return !attr && !value; }
  explicit operator bool() const { return !isNull(); }

  /// is<Attribute>(), is<Value>(), or an attribute class: is<IntegerAttr>().
  template <typename T> bool is() const {
    if constexpr (std::is_same<T, Value>::value)
      return bool(value);
    else if constexpr (std::is_same<T, Attribute>::value)
      return bool(attr);
    else
      return attr && isa<T>(attr);
  }
  template <typename T> T get() const {
    if constexpr (std::is_same<T, Value>::value)
      return value;
    else if constexpr (std::is_same<T, Attribute>::value)
      return attr;
    else
      return cast<T>(attr);
  }
  /// The held object as T, or a null T.
  template <typename T> T dyn_cast() const {
    if constexpr (std::is_same<T, Value>::value)
      return value;
    else if constexpr (std::is_same<T, Attribute>::value)
      return attr;
    else
      return attr ? kesto::dyn_cast<T>(attr) : T();
  }

  friend bool operator==(const OpFoldResult &a, const OpFoldResult &b) {
    return a.attr == b.attr && a.value == b.value;
  }
  friend bool operator!=(const OpFoldResult &a, const OpFoldResult &b) { return !(a == b); }

private:
  Attribute attr;
  Value value;
};

//===----------------------------------------------------------------------===//
// OperationName
//===----------------------------------------------------------------------===//

/// A handle on the record of one op name in a context; compared by identity.
class OperationName {
public:
  using ParseAssemblyFn = unique_function<ParseResult(OpAsmParser &, OperationState &)>;
  using EmitterFn = function_ref<InFlightDiagnostic()>;

  /// The per-name record. Its virtual hooks come in the framework's slot
  /// order; the two destructor entries of the vtable are the first two.
  class Impl {
  public:
    virtual ~Impl();

    virtual LogicalResult foldHook(Operation *op, ArrayRef<Attribute> operands,
                                   SmallVectorImpl<OpFoldResult> &results) = 0;
    virtual void getCanonicalizationPatterns(RewritePatternSet &patterns,
                                             PelmoContext *context) = 0;
    virtual bool hasTrait(TypeID traitID) = 0;
    virtual ParseAssemblyFn getParseAssemblyFn() = 0;
    virtual void populateDefaultAttrs(const OperationName &name,
                                      NamedAttrList &attrs) = 0;
    virtual void printAssembly(Operation *op, OpAsmPrinter &printer,
                               StringRef defaultDialect) = 0;
    virtual LogicalResult verifyInvariants(Operation *op) = 0;
    virtual LogicalResult verifyRegionInvariants(Operation *op) = 0;
    virtual std::optional<Attribute> getInherentAttr(Operation *op, StringRef name) = 0;
    virtual void setInherentAttr(Operation *op, StringAttr name, Attribute value) = 0;
    virtual void populateInherentAttrs(Operation *op, NamedAttrList &attrs) = 0;
    virtual LogicalResult verifyInherentAttrs(OperationName name, NamedAttrList &attrs,
                                              EmitterFn emitError) = 0;
    virtual size_t getOpPropertyByteSize() = 0;
    virtual void initProperties(OperationName name, PropertyRef storage,
                                PropertyRef init) = 0;
    virtual void deleteProperties(PropertyRef properties) = 0;
    virtual void populateDefaultProperties(OperationName name,
                                           PropertyRef properties) = 0;
    virtual LogicalResult setPropertiesFromAttr(OperationName name,
                                                PropertyRef properties,
                                                Attribute attr,
                                                EmitterFn emitError) = 0;
    virtual Attribute getPropertiesAsAttr(Operation *op) = 0;
    /// The nesting depth of what getPropertiesAsAttr gives (0 for null).
    virtual unsigned getPropertiesNestingDepth(Operation *op) = 0;
    virtual void copyProperties(PropertyRef target, PropertyRef source) = 0;
    virtual bool compareProperties(PropertyRef lhs, PropertyRef rhs) = 0;
    virtual hash_code hashProperties(PropertyRef properties) = 0;

    StringAttr getName() const { return name; }
    PelmoContext *getContext() const { return context; }
    /// The owning dialect of a registered record; null for unregistered ones.
    Dialect *getDialect() const { return dialect; }
    TypeID getTypeID() const { return typeID; }
    bool isRegistered() const { return registered; }
    /// False when foldHook always fails (the op class has no folder).
    bool hasFolder() const { return folder; }
    detail::InterfaceMap &getInterfaceMap() { return interfaceMap; }
    const detail::InterfaceMap &getInterfaceMap() const { return interfaceMap; }
    ArrayRef<StringAttr> getAttributeNames() const { return attributeNames; }
    /// Identity of the properties record type (registered records only).
    TypeID getPropertiesTypeID() const { return propertiesTypeID; }
    /// Ops of this name created and not yet destroyed; always 0 where the
    /// library is built optimised without a sanitizer, which does not count.
    size_t getNumLiveOperations() const {
      return liveOperations.load(std::memory_order_relaxed);
    }

  protected:
    /// A registered record for `name` in the dialect's context.
    Impl(StringRef name, Dialect *dialect, TypeID typeID,
         detail::InterfaceMap interfaceMap, TypeID propertiesTypeID, bool hasFolder);
    /// An unregistered record.
    Impl(StringAttr name, PelmoContext *context, TypeID typeID);

  private:
    friend class RegisteredOperationName;
    friend class Operation;

    /// Ops of this name not yet destroyed; the context checks it is 0 when
    /// it goes. Relaxed: only the total matters, read after every thread
    /// that used the context has been joined.
    std::atomic<size_t> liveOperations{0};
    StringAttr name;
    PelmoContext *context;
    Dialect *dialect = nullptr;
    TypeID typeID;
    TypeID propertiesTypeID;
    bool registered;
    bool folder = false;
    detail::InterfaceMap interfaceMap;
    SmallVector<StringAttr, 4> attributeNames;
  };

  /// The record of `name` in `context`: the registered one when the name is
  /// registered, else an unregistered record made on first use.
  OperationName(StringRef name, PelmoContext *context);

  StringRef getStringRef() const;
  StringAttr getIdentifier() const { return impl->getName(); }
  PelmoContext *getContext() const { return impl->getContext(); }

  bool isRegistered() const { return impl->isRegistered(); }
  /// False when folding an op of this name always fails, so callers may
  /// skip gathering its constant operands.
  bool hasFolder() const { return impl->hasFolder(); }
  std::optional<RegisteredOperationName> getRegisteredInfo() const;
  /// The op class's identity; a fixed "unregistered" identity otherwise.
  TypeID getTypeID() const { return impl->getTypeID(); }
  /// The namespace before the first '.', "" when there is none.
  StringRef getDialectNamespace() const;
  /// The name without the namespace and its '.'.
  StringRef stripDialect() const;
  /// The owning dialect, or for an unregistered name the loaded dialect of
  /// its namespace (null if none).
  Dialect *getDialect() const;

  bool hasTrait(TypeID traitID) const { return impl->hasTrait(traitID); }
  template <template <typename T> class Trait> bool hasTrait() const;
  /// True unless the name is registered and lacks the trait (unregistered
  /// ops might have anything).
  template <template <typename T> class Trait> bool mightHaveTrait() const {
    return !isRegistered() || hasTrait<Trait>();
  }

  /// The interface model of InterfaceT for this op, or null.
  template <typename InterfaceT> typename InterfaceT::Concept *getInterface() const {
    return static_cast<typename InterfaceT::Concept *>(
        getInterface(InterfaceT::getInterfaceID(), InterfaceT::getInterfaceName()));
  }
  template <typename InterfaceT> bool hasInterface() const {
    return getInterface<InterfaceT>() != nullptr;
  }
  bool hasInterface(TypeID interfaceID) const;
  /// The model for `interfaceID` from the op's own table, else from its
  /// dialect; a promised but never supplied interface stops the program.
  void *getInterface(TypeID interfaceID, StringRef interfaceName) const;

  /// The registered inherent attribute names in registration order.
  ArrayRef<StringAttr> getAttributeNames() const { return impl->getAttributeNames(); }

  //===--------------------------------------------------------------------===//
  // Hooks of the record
  //===--------------------------------------------------------------------===//

  ParseAssemblyFn getParseAssemblyFn() const { return impl->getParseAssemblyFn(); }
  void populateDefaultAttrs(NamedAttrList &attrs) const {
    impl->populateDefaultAttrs(*this, attrs);
  }
  void printAssembly(Operation *op, OpAsmPrinter &printer, StringRef defaultDialect) const {
    impl->printAssembly(op, printer, defaultDialect);
  }
  LogicalResult verifyInvariants(Operation *op) const { return impl->verifyInvariants(op); }
  LogicalResult verifyRegionInvariants(Operation *op) const {
    return impl->verifyRegionInvariants(op);
  }
  LogicalResult foldHook(Operation *op, ArrayRef<Attribute> operands,
                         SmallVectorImpl<OpFoldResult> &results) const {
    return impl->foldHook(op, operands, results);
  }
  void getCanonicalizationPatterns(RewritePatternSet &patterns, PelmoContext *context) const {
    impl->getCanonicalizationPatterns(patterns, context);
  }
  LogicalResult verifyInherentAttrs(NamedAttrList &attrs, EmitterFn emitError) const {
    return impl->verifyInherentAttrs(*this, attrs, emitError);
  }
  size_t getOpPropertyByteSize() const { return impl->getOpPropertyByteSize(); }
  void initOpProperties(PropertyRef storage, PropertyRef init) const {
    impl->initProperties(*this, storage, init);
  }
  void destroyOpProperties(PropertyRef properties) const {
    impl->deleteProperties(properties);
  }
  void populateDefaultProperties(PropertyRef properties) const {
    impl->populateDefaultProperties(*this, properties);
  }
  LogicalResult setOpPropertiesFromAttribute(PropertyRef properties, Attribute attr,
                                             EmitterFn emitError) const {
    return impl->setPropertiesFromAttr(*this, properties, attr, emitError);
  }
  void copyOpProperties(PropertyRef target, PropertyRef source) const {
    impl->copyProperties(target, source);
  }
  bool compareOpProperties(PropertyRef lhs, PropertyRef rhs) const {
    return impl->compareProperties(lhs, rhs);
  }
  hash_code hashOpProperties(PropertyRef properties) const {
    return impl->hashProperties(properties);
  }

  void print(raw_ostream &os) const;
  void dump() const;

  Impl *getImpl() const { return impl; }
  void *getAsOpaquePointer() const { return impl; }
  static OperationName getFromOpaquePointer(const void *pointer) {
    return OperationName(static_cast<Impl *>(const_cast<void *>(pointer)));
  }

  friend bool operator==(OperationName a, OperationName b) { return a.impl == b.impl; }
  friend bool operator!=(OperationName a, OperationName b) { return a.impl != b.impl; }

protected:
  OperationName(Impl *impl) : impl(impl) {}
  Impl *impl;
};

inline raw_ostream &operator<<(raw_ostream &os, OperationName name) {
  name.print(os);
  return os;
}
inline hash_code hash_value(OperationName name) {
  return kesto::hash_value(name.getAsOpaquePointer());
}

//===----------------------------------------------------------------------===//
// RegisteredOperationName
//===----------------------------------------------------------------------===//

/// An OperationName known to be registered.
class RegisteredOperationName : public OperationName {
public:
  /// The record over op class ConcreteOp; defined with Op<> in OpDefinition.h.
  template <typename ConcreteOp> class Model;

  static std::optional<RegisteredOperationName> lookup(StringRef name,
                                                       PelmoContext *context);
  static std::optional<RegisteredOperationName> lookup(TypeID typeID,
                                                       PelmoContext *context);

  /// Registers op class T with `dialect` (defined in OpDefinition.h).
  template <typename T> static void insert(Dialect &dialect);
  /// Takes ownership of `impl` and registers it with its inherent attribute
  /// names. A second record for a name already registered stops the program.
  static void insert(std::unique_ptr<OperationName::Impl> impl,
                     ArrayRef<StringRef> attrNames);

  Dialect &getDialect() const { return *impl->getDialect(); }

private:
  friend class OperationName;
  explicit RegisteredOperationName(Impl *impl) : OperationName(impl) {}
};

inline std::optional<RegisteredOperationName> OperationName::getRegisteredInfo() const {
  if (!isRegistered())
    return std::nullopt;
  return RegisteredOperationName(impl);
}

namespace detail {
/// The per-context table of op-name records; created and destroyed by the
/// context, filled by OperationName and RegisteredOperationName. Destroying
/// it is fatal while ops of its names are alive.
class OperationNameTable;
OperationNameTable *createOperationNameTable();
void destroyOperationNameTable(OperationNameTable *table);
} // namespace detail

template <template <typename T> class Trait> bool OperationName::hasTrait() const {
  return hasTrait(TypeID::get<Trait>());
}

//===----------------------------------------------------------------------===//
// NamedAttrList
//===----------------------------------------------------------------------===//

namespace detail {
template <typename IteratorT>
using IfIterator = decltype(*std::declval<IteratorT &>(), ++std::declval<IteratorT &>());
} // namespace detail

/// A list of named attributes, sorted by name when it becomes a dictionary.
class NamedAttrList {
public:
  using iterator = NamedAttribute *;
  using const_iterator = const NamedAttribute *;

  NamedAttrList() = default;
  NamedAttrList(ArrayRef<NamedAttribute> attributes);
  NamedAttrList(std::initializer_list<NamedAttribute> attributes);
  NamedAttrList(DictionaryAttr attributes);
  template <typename IteratorT, typename = detail::IfIterator<IteratorT>>
  NamedAttrList(IteratorT first, IteratorT last) {
    append(first, last);
  }

  void append(StringRef name, Attribute value);
  void append(StringAttr name, Attribute value);
  void append(NamedAttribute attr);
  void push_back(NamedAttribute attr) { append(attr); }
  void append(ArrayRef<NamedAttribute> attrs);
  template <typename IteratorT, typename = detail::IfIterator<IteratorT>>
  void append(IteratorT first, IteratorT last) {
    for (; first != last; ++first)
      append(NamedAttribute(*first));
  }
  /// Replaces the content.
  void assign(ArrayRef<NamedAttribute> attrs);
  void clear();
  void reserve(size_t n) { attrs.reserve(n); }

  size_t size() const { return attrs.size(); }
  bool empty() const { return attrs.empty(); }
  iterator begin() { return attrs.begin(); }
  iterator end() { return attrs.end(); }
  const_iterator begin() const { return attrs.begin(); }
  const_iterator end() const { return attrs.end(); }

  ArrayRef<NamedAttribute> getAttrs() const { return attrs; }
  operator ArrayRef<NamedAttribute>() const { return attrs; }

  /// Sorts the list by name (if not already) and returns it as a dictionary.
  DictionaryAttr getDictionary(PelmoContext *context) const;
  /// The first entry named `name`, or null.
  Attribute get(StringRef name) const;
  Attribute get(StringAttr name) const;
  std::optional<NamedAttribute> getNamed(StringRef name) const;
  std::optional<NamedAttribute> getNamed(StringAttr name) const;
  bool contains(StringRef name) const { return bool(getNamed(name)); }

  /// Sets `name` to `value`, replacing an existing entry; returns the old
  /// value (null if there was none).
  Attribute set(StringAttr name, Attribute value);
  Attribute set(StringRef name, Attribute value);
  /// Removes `name`; returns its value (null if there was none).
  Attribute erase(StringAttr name);
  Attribute erase(StringRef name);

  /// The first name that occurs twice, if any (sorts the list).
  std::optional<NamedAttribute> findDuplicate() const;

  friend bool operator==(const NamedAttrList &a, const NamedAttrList &b);
  friend bool operator!=(const NamedAttrList &a, const NamedAttrList &b) { return !(a == b); }

private:
  void sortInPlace() const;

  mutable SmallVector<NamedAttribute, 4> attrs;
  mutable DictionaryAttr dictionary; // valid while `sorted` holds
  mutable bool sorted = true;
};

//===----------------------------------------------------------------------===//
// OperationState
//===----------------------------------------------------------------------===//

/// Everything needed to create an op. Builders fill it; Operation::create and
/// OpBuilder::create turn it into an op.
class OperationState {
public:
  Location location;
  OperationName name;
  SmallVector<Value, 4> operands;
  SmallVector<Type, 4> types;
  NamedAttrList attributes;
  SmallVector<Block *, 1> successors;
  SmallVector<std::unique_ptr<Region>, 1> regions;
  /// Properties written as an attribute (the generic form's `<{...}>`); set
  /// into the op's record at creation through the record's conversion hook.
  Attribute propertiesAttr;

  OperationState(Location location, StringRef name);
  OperationState(Location location, OperationName name);
  OperationState(Location location, OperationName name, ValueRange operands,
                 TypeRange types, ArrayRef<NamedAttribute> attributes = {},
                 BlockRange successors = {},
                 MutableArrayRef<std::unique_ptr<Region>> regions = {});
  OperationState(const OperationState &) = delete;
  OperationState &operator=(const OperationState &) = delete;
  ~OperationState();

  PelmoContext *getContext() const;

  //===--------------------------------------------------------------------===//
  // Properties
  //===--------------------------------------------------------------------===//

  /// The state's own record of type T, made on first use with every member
  /// value-initialised; freed with the state. A record that fits lives in
  /// the state itself: most ops are built or parsed without allocating one.
  template <typename T> T &getOrAddProperties() {
    if (!properties) {
      if constexpr (sizeof(T) <= sizeof(inlineProperties) &&
                    alignof(T) <= alignof(InlinePropertiesStorage)) {
        properties = ::new (static_cast<void *>(&inlineProperties)) T();
        propertiesDeleter = [](PropertyRef p) { p.as<T *>()->~T(); };
      } else {
        properties = new T();
        propertiesDeleter = [](PropertyRef p) { delete p.as<T *>(); };
      }
      propertiesTypeID = TypeID::get<T>();
      propertiesCopier = [](PropertyRef target, PropertyRef source) {
        *target.as<T *>() = *source.as<const T *>();
      };
      ownsProperties = true;
    } else if (propertiesTypeID != TypeID::get<T>()) {
      reportPropertiesTypeMismatch();
    }
    return *properties.as<T *>();
  }
  /// Points the state at a record the caller owns and keeps alive until the
  /// op is created; the state never frees it.
  template <typename T> void useProperties(T &record) {
    releaseProperties();
    properties = &record;
    propertiesTypeID = TypeID::get<T>();
    propertiesDeleter = nullptr;
    propertiesCopier = [](PropertyRef target, PropertyRef source) {
      *target.as<T *>() = *source.as<const T *>();
    };
    ownsProperties = false;
  }
  PropertyRef getRawProperties() const { return properties; }
  bool hasProperties() const { return bool(properties); }
  TypeID getPropertiesTypeID() const { return propertiesTypeID; }
  /// Copies the state's record into `target` (a record of the same type).
  void copyPropertiesInto(PropertyRef target) const {
    if (properties && propertiesCopier)
      propertiesCopier(target, properties);
  }

  //===--------------------------------------------------------------------===//
  // Filling
  //===--------------------------------------------------------------------===//

  void addOperands(ValueRange newOperands);
  void addTypes(TypeRange newTypes);
  void addAttribute(StringRef attrName, Attribute attr);
  void addAttribute(StringAttr attrName, Attribute attr);
  void addAttributes(ArrayRef<NamedAttribute> newAttributes);
  void addSuccessors(Block *successor) { successors.push_back(successor); }
  void addSuccessors(BlockRange newSuccessors);
  /// A new empty region owned by the state.
  Region *addRegion();
  void addRegion(std::unique_ptr<Region> &&region);
  void addRegions(MutableArrayRef<std::unique_ptr<Region>> newRegions);

private:
  void releaseProperties();
  [[noreturn]] void reportPropertiesTypeMismatch() const;

  /// Room for the records of most ops (a few attributes and segment sizes).
  struct alignas(std::max_align_t) InlinePropertiesStorage {
    unsigned char bytes[64];
  };
  InlinePropertiesStorage inlineProperties;
  PropertyRef properties;
  TypeID propertiesTypeID;
  void (*propertiesDeleter)(PropertyRef) = nullptr;
  void (*propertiesCopier)(PropertyRef target, PropertyRef source) = nullptr;
  bool ownsProperties = false;
};

//===----------------------------------------------------------------------===//
// Segment sizes as attributes
//===----------------------------------------------------------------------===//

/// Fills `storage` from a dense array of 32-bit integers of the same length;
/// reports through `emitError` (if given) and fails otherwise.
LogicalResult convertFromAttribute(MutableArrayRef<int32_t> storage, Attribute attr,
                                   function_ref<InFlightDiagnostic()> emitError);
template <size_t N>
LogicalResult convertFromAttribute(int32_t (&storage)[N], Attribute attr,
                                   function_ref<InFlightDiagnostic()> emitError) {
  return convertFromAttribute(MutableArrayRef<int32_t>(storage, N), attr, emitError);
}
template <size_t N>
LogicalResult convertFromAttribute(std::array<int32_t, N> &storage, Attribute attr,
                                   function_ref<InFlightDiagnostic()> emitError) {
  return convertFromAttribute(MutableArrayRef<int32_t>(storage.data(), N), attr,
                              emitError);
}
/// The dense array of 32-bit integers holding `values`.
Attribute convertToAttribute(PelmoContext *context, ArrayRef<int32_t> values);

} // namespace pelmo

#endif // PELMO_IR_OPERATIONSUPPORT_H
