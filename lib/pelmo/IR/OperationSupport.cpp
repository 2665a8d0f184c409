//===- OperationSupport.cpp - Op names, registration, op state ------------===//

#include "pelmo/IR/OperationSupport.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/IR/Operation.h"
#include "pelmo/IR/PelmoContext.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelmo {

//===----------------------------------------------------------------------===//
// The op-name table
//===----------------------------------------------------------------------===//

namespace detail {
/// One record per op name. Unregistered records that a later registration
/// replaces stay alive, since ops created before still refer to them.
class OperationNameTable {
public:
  // Readers share this lock for lookups, and adding or registering a name takes it exclusively. It
  // guards the maps and `records`, not the contents of a record that a lookup has already
  // returned.
  std::shared_mutex mutex;
  // Keys are views into the interned name held by the record, not into the caller's text, so they
  // stay readable as long as the record's StringAttr does.
  std::unordered_map<std::string_view, OperationName::Impl *> byName;
  // Filled by RegisteredOperationName::insert only. Records made on the fly for unknown names all
  // carry the same TypeID and could not be told apart here.
  std::unordered_map<TypeID, OperationName::Impl *> byTypeID;
  // Owns the records that both maps point to. Growing the vector moves the unique_ptrs but not the
  // records, so an OperationName can keep a raw pointer to its record.
  std::vector<std::unique_ptr<OperationName::Impl>> records;
};

OperationNameTable *createOperationNameTable() { return new OperationNameTable(); }

// Takes no lock: by now no other thread may be using the table. The live counts are read from
// `records` rather than `byName`, because a record replaced by a registration is no longer in the
// map but may still have operations.
void destroyOperationNameTable(OperationNameTable *table) {
  // An op outliving its context would later free its properties through a
  // freed record and read freed types and attributes: stop here instead.
  size_t live = 0;
  std::string names;
  unsigned numNamed = 0;
  for (const std::unique_ptr<OperationName::Impl> &record : table->records) {
    size_t count = record->getNumLiveOperations();
    if (!count)
      continue;
    live += count;
    // At most three names are spelled out, while `numNamed` goes on counting. With five such
    // records the message lists three quoted names followed by ", ...", and `live` still covers
    // all five.
    if (numNamed++ < 3)
      names += (numNamed > 1 ? ", '" : "'") + record->getName().getValue().str() + "'";
  }
  if (live)
    report_fatal_error("PelmoContext destroyed while " + Twine(live) +
                       (live == 1 ? " operation it created is" : " operations it created are") +
                       " still alive (" + names +
                       (numNamed > 3 ? ", ..." : "") +
                       "); destroy every module and operation before their context");
  delete table;
}
} // namespace detail

namespace {
/// The identity unregistered records carry; no op class has it.
struct UnregisteredOpTag {};

/// The record of a name no dialect registered. Such ops keep their
/// properties (the generic form's `<{...}>`) as one attribute.
class UnregisteredOpModel final : public OperationName::Impl {
public:
  // Uses the Impl constructor that marks the record as unregistered, which is what isRegistered()
  // reports for every name bound to it.
  UnregisteredOpModel(StringAttr name, PelmoContext *context)
      : Impl(name, context, TypeID::get<UnregisteredOpTag>()) {}

  // Failure here means that nothing was folded; without an op class there is no folding rule to
  // apply.
  LogicalResult foldHook(Operation *, ArrayRef<Attribute>,
                         SmallVectorImpl<OpFoldResult> &) final {
    return failure();
  }
  void getCanonicalizationPatterns(RewritePatternSet &, PelmoContext *) final {}
  bool hasTrait(TypeID) final { return false; }
  // An empty function, as there is no custom syntax to parse. Printing matches this by using the
  // generic form.
  OperationName::ParseAssemblyFn getParseAssemblyFn() final { return {}; }
  void populateDefaultAttrs(const OperationName &, NamedAttrList &) final {}
  void printAssembly(Operation *op, OpAsmPrinter &printer, StringRef) final {
    printer.printGenericOp(op, /*printOpName=*/true);
  }
  // Nothing is known about the op's rules, so both verification hooks accept it as it is.
  LogicalResult verifyInvariants(Operation *) final { return success(); }
  LogicalResult verifyRegionInvariants(Operation *) final { return success(); }
  // No attribute name is inherent to an unregistered op. The answer is nullopt rather than a null
  // Attribute, and the setter and populate hooks below do nothing for the same reason.
  std::optional<Attribute> getInherentAttr(Operation *, StringRef) final {
    return std::nullopt;
  }
  void setInherentAttr(Operation *, StringAttr, Attribute) final {}
  void populateInherentAttrs(Operation *, NamedAttrList &) final {}
  LogicalResult verifyInherentAttrs(OperationName, NamedAttrList &, OperationName::EmitterFn) final {
    return success();
  }
  // The property storage is exactly one Attribute handle, and the hooks below cast the storage to
  // that type. This size and those casts have to change together.
  size_t getOpPropertyByteSize() final { return sizeof(Attribute); }
  // The storage is raw memory at this point, so the handle is constructed in place rather than
  // assigned. Without an initial value it becomes a null Attribute, which the other hooks can then
  // read and compare.
  void initProperties(OperationName, PropertyRef storage, PropertyRef init) final {
    ::new (storage.as<void *>()) Attribute(init ? *init.as<Attribute *>() : Attribute());
  }
  // The handle owns nothing that has to be released; the attribute it refers to belongs to the
  // context.
  void deleteProperties(PropertyRef) final {}
  void populateDefaultProperties(OperationName, PropertyRef) final {}
  // Takes whatever attribute it is given, null included, so this conversion cannot fail and the
  // emitter is not used.
  LogicalResult setPropertiesFromAttr(OperationName, PropertyRef properties, Attribute attr,
                                      OperationName::EmitterFn) final {
    *properties.as<Attribute *>() = attr;
    return success();
  }
  Attribute getPropertiesAsAttr(Operation *op) final {
    return *op->getPropertiesStorage().as<Attribute *>();
  }
  // The null check matters because an op without properties stores a null Attribute, and that
  // counts as depth 0.
  unsigned getPropertiesNestingDepth(Operation *op) final {
    Attribute attr = getPropertiesAsAttr(op);
    return attr ? attr.getNestingDepth() : 0;
  }
  void copyProperties(PropertyRef target, PropertyRef source) final {
    *target.as<Attribute *>() = *source.as<Attribute *>();
  }
  // Equality and hashProperties both work on the stored handle, so equal properties also hash
  // alike. Keep the two in step.
  bool compareProperties(PropertyRef lhs, PropertyRef rhs) final {
    return *lhs.as<Attribute *>() == *rhs.as<Attribute *>();
  }
  hash_code hashProperties(PropertyRef properties) final {
    return hash_value(*properties.as<Attribute *>());
  }
};
} // namespace

//===----------------------------------------------------------------------===//
// OperationName::Impl
//===----------------------------------------------------------------------===//

OperationName::Impl::Impl(StringRef name, Dialect *dialect, TypeID typeID,
                          detail::InterfaceMap interfaceMap, TypeID propertiesTypeID,
                          bool hasFolder)
    : name(StringAttr::get(dialect->getContext(), name)), context(dialect->getContext()),
      dialect(dialect), typeID(typeID), propertiesTypeID(propertiesTypeID), registered(true),
      folder(hasFolder), interfaceMap(std::move(interfaceMap)) {}

// Sets no dialect, as the name may belong to one that is not loaded. OperationName::getDialect
// therefore goes by the namespace for such records instead of asking the record.
OperationName::Impl::Impl(StringAttr name, PelmoContext *context, TypeID typeID)
    : name(name), context(context), typeID(typeID), registered(false) {}

OperationName::Impl::~Impl() = default;

//===----------------------------------------------------------------------===//
// OperationName
//===----------------------------------------------------------------------===//

OperationName::OperationName(StringRef name, PelmoContext *context) {
  // Finds the record of the name or creates an unregistered one. The common case of a known name
  // needs only the shared lock and interns nothing. The pointer remains valid after the lock is
  // dropped, because records are freed only with the whole table.
  detail::OperationNameTable &table = context->getOperationNameTable();
  {
    std::shared_lock<std::shared_mutex> lock(table.mutex);
    auto it = table.byName.find(std::string_view(name.data(), name.size()));
    if (it != table.byName.end()) {
      impl = it->second;
      return;
    }
  }
  // Intern the name before taking the table lock (the uniquer has its own).
  StringAttr nameAttr = StringAttr::get(context, name);
  // The lookup is repeated under the exclusive lock, since another thread may have added or
  // registered the same name after the shared lock was released. Without it, two records could
  // exist for one new name.
  std::unique_lock<std::shared_mutex> lock(table.mutex);
  StringRef key = nameAttr.getValue();
  auto it = table.byName.find(std::string_view(key.data(), key.size()));
  if (it != table.byName.end()) {
    impl = it->second;
    return;
  }
  auto record = std::make_unique<UnregisteredOpModel>(nameAttr, context);
  impl = record.get();
  // The key views the interned text; a view of the `name` argument would dangle once the caller's
  // buffer is gone.
  table.byName.emplace(std::string_view(key.data(), key.size()), impl);
  table.records.push_back(std::move(record));
}

StringRef OperationName::getStringRef() const { return impl->getName().getValue(); }

// The namespace ends at the first dot, so "a.b.c" gives "a". A name without a dot has an empty
// namespace.
StringRef OperationName::getDialectNamespace() const {
  StringRef name = getStringRef();
  size_t dot = name.find('.');
  return dot == StringRef::npos ? StringRef() : StringRef(name.data(), dot);
}

// Splits at the same first dot as getDialectNamespace(): "a.b.c" gives "b.c", and a name without a
// dot is returned whole. The result is a view into the interned name, not a copy.
StringRef OperationName::stripDialect() const {
  StringRef name = getStringRef();
  size_t dot = name.find('.');
  return dot == StringRef::npos ? name
                                : StringRef(name.data() + dot + 1, name.size() - dot - 1);
}

// A registered record knows its dialect. For others the namespace is looked up among the loaded
// dialects at each call, so the answer can change when a dialect is loaded later.
Dialect *OperationName::getDialect() const {
  if (isRegistered())
    return impl->getDialect();
  return getContext()->getLoadedDialect(getDialectNamespace());
}

// Asks the op's own interface map first and then the dialect, which can supply interfaces from
// outside the op class. Unlike getInterface(), this does not go through the promised-interface
// check, so a plain query does not trigger that fatal error.
bool OperationName::hasInterface(TypeID interfaceID) const {
  if (!isRegistered())
    return false;
  if (impl->getInterfaceMap().lookup(interfaceID))
    return true;
  return impl->getDialect()->getRegisteredInterfaceForOp(interfaceID, *this) != nullptr;
}

// Searches in the same order as hasInterface(). An unregistered name has no interface map to
// search and gives null at once.
void *OperationName::getInterface(TypeID interfaceID, StringRef interfaceName) const {
  if (!isRegistered())
    return nullptr;
  if (void *model = impl->getInterfaceMap().lookup(interfaceID))
    return model;
  Dialect *dialect = impl->getDialect();
  if (void *model = dialect->getRegisteredInterfaceForOp(interfaceID, *this))
    return model;
  // Fatal when the dialect promised the interface for this op and nobody
  // supplied it; a plain "no" otherwise.
  dialect->handleUseOfUndefinedPromisedInterface(impl->getTypeID(), interfaceID,
                                                 interfaceName);
  return nullptr;
}

void OperationName::print(raw_ostream &os) const { os << getStringRef(); }
void OperationName::dump() const {
  print(kesto::errs());
  kesto::errs() << "\n";
}

//===----------------------------------------------------------------------===//
// RegisteredOperationName
//===----------------------------------------------------------------------===//

std::optional<RegisteredOperationName>
RegisteredOperationName::lookup(StringRef name, PelmoContext *context) {
  detail::OperationNameTable &table = context->getOperationNameTable();
  std::shared_lock<std::shared_mutex> lock(table.mutex);
  auto it = table.byName.find(std::string_view(name.data(), name.size()));
  // A name that was merely used before has a record too, so finding one is not enough; it must
  // also be registered.
  if (it == table.byName.end() || !it->second->isRegistered())
    return std::nullopt;
  return RegisteredOperationName(it->second);
}

std::optional<RegisteredOperationName>
RegisteredOperationName::lookup(TypeID typeID, PelmoContext *context) {
  detail::OperationNameTable &table = context->getOperationNameTable();
  std::shared_lock<std::shared_mutex> lock(table.mutex);
  // No registered check is needed here, because only insert() adds to this map.
  auto it = table.byTypeID.find(typeID);
  if (it == table.byTypeID.end())
    return std::nullopt;
  return RegisteredOperationName(it->second);
}

// Publishes a registered record under its name and its op class. A second registration of either
// one is fatal. An unregistered record of the same name is replaced in the map only: OperationName
// objects made earlier keep pointing to the old record and still see the name as unregistered.
void RegisteredOperationName::insert(std::unique_ptr<OperationName::Impl> ownedImpl,
                                     ArrayRef<StringRef> attrNames) {
  PelmoContext *context = ownedImpl->getContext();
  // Intern the names before taking the table lock.
  SmallVector<StringAttr, 4> names;
  for (StringRef attrName : attrNames)
    names.push_back(StringAttr::get(context, attrName));

  detail::OperationNameTable &table = context->getOperationNameTable();
  std::unique_lock<std::shared_mutex> lock(table.mutex);
  StringRef name = ownedImpl->getName().getValue();
  std::string_view key(name.data(), name.size());
  auto it = table.byName.find(key);
  if (it != table.byName.end() && it->second->isRegistered())
    report_fatal_error("operation named '" + Twine(name) + "' is already registered");
  // Checked before anything is changed, so both maps gain the new record together.
  if (table.byTypeID.count(ownedImpl->getTypeID()))
    report_fatal_error("op class of '" + Twine(name) +
                       "' is already registered under another name");

  // Filled in before the record goes into the maps, so that no reader can find it with its
  // attribute names missing.
  ownedImpl->attributeNames.assign(names.begin(), names.end());
  OperationName::Impl *record = ownedImpl.get();
  // Assignment rather than emplace, which would leave an existing unregistered record in place.
  table.byName[key] = record;
  table.byTypeID[record->getTypeID()] = record;
  table.records.push_back(std::move(ownedImpl));
}

//===----------------------------------------------------------------------===//
// NamedAttrList
//===----------------------------------------------------------------------===//

static bool nameLess(const NamedAttribute &a, const NamedAttribute &b) {
  // Orders by the text of the name, not by the handle, so the order does not depend on where names
  // happen to be interned.
  return a.getNameStr() < b.getNameStr();
}

NamedAttrList::NamedAttrList(ArrayRef<NamedAttribute> attributes) { assign(attributes); }

NamedAttrList::NamedAttrList(std::initializer_list<NamedAttribute> attributes) {
  assign(ArrayRef<NamedAttribute>(attributes));
}

// The entries of a dictionary are taken as already sorted. The dictionary itself is kept as the
// cached result, so getDictionary() returns it without building anything until the list is
// changed. A null dictionary gives an empty list.
NamedAttrList::NamedAttrList(DictionaryAttr attributes) {
  if (!attributes)
    return;
  attrs.append(attributes.begin(), attributes.end());
  sorted = true;
  dictionary = attributes;
}

// The context for interning comes from the value, so the value must not be null here.
void NamedAttrList::append(StringRef name, Attribute value) {
  append(StringAttr::get(value.getContext(), name), value);
}

void NamedAttrList::append(StringAttr name, Attribute value) {
  append(NamedAttribute(name, value));
}

// Adds without looking for an existing entry, so duplicates are possible and findDuplicate()
// reports them. The list counts as sorted only while names strictly increase: "a" then "b" keeps
// the flag, while "b" then "b" or "b" then "a" clears it. The cached dictionary no longer matches
// and is dropped.
void NamedAttrList::append(NamedAttribute attr) {
  if (sorted && !attrs.empty() && !nameLess(attrs.back(), attr))
    sorted = false;
  attrs.push_back(attr);
  dictionary = DictionaryAttr();
}

void NamedAttrList::append(ArrayRef<NamedAttribute> newAttrs) {
  for (const NamedAttribute &attr : newAttrs)
    append(attr);
}

// The old entries are cleared before the new ones are read, so `newAttrs` must not point into this
// list.
void NamedAttrList::assign(ArrayRef<NamedAttribute> newAttrs) {
  clear();
  append(newAttrs);
}

void NamedAttrList::clear() {
  attrs.clear();
  sorted = true;
  dictionary = DictionaryAttr();
}

// Runs lazily from const methods and reorders the entries, so even const use of one list from
// several threads needs outside locking. It also invalidates the order a caller saw before. The
// sort is stable, so entries with equal names keep the order in which they were added.
void NamedAttrList::sortInPlace() const {
  if (sorted)
    return;
  std::stable_sort(attrs.begin(), attrs.end(), nameLess);
  sorted = true;
}

// The result is cached until an append, erase, clear or changed value resets it. Sorting comes
// first, because the dictionary is built from the entries in their current order.
DictionaryAttr NamedAttrList::getDictionary(PelmoContext *context) const {
  if (dictionary)
    return dictionary;
  sortInPlace();
  dictionary = DictionaryAttr::get(context, attrs);
  return dictionary;
}

Attribute NamedAttrList::get(StringRef name) const {
  for (const NamedAttribute &attr : attrs)
    if (attr.getNameStr() == name)
      return attr.getValue();
  return Attribute();
}

// Compares interned handles instead of text, which is cheaper than the StringRef overload. Both
// scan from the front, so with duplicates the first entry wins.
Attribute NamedAttrList::get(StringAttr name) const {
  for (const NamedAttribute &attr : attrs)
    if (attr.getName() == name)
      return attr.getValue();
  return Attribute();
}

std::optional<NamedAttribute> NamedAttrList::getNamed(StringRef name) const {
  for (const NamedAttribute &attr : attrs)
    if (attr.getNameStr() == name)
      return attr;
  return std::nullopt;
}

std::optional<NamedAttribute> NamedAttrList::getNamed(StringAttr name) const {
  for (const NamedAttribute &attr : attrs)
    if (attr.getName() == name)
      return attr;
  return std::nullopt;
}

// Returns the previous value, or null if there was none. A null value means removal, so set()
// stores no null attribute. Replacing a value keeps the names in place, so `sorted` stays as it
// is, and the cached dictionary is dropped only if the value really differs.
Attribute NamedAttrList::set(StringAttr name, Attribute value) {
  if (!value)
    return erase(name);
  for (NamedAttribute &attr : attrs) {
    if (attr.getName() == name) {
      Attribute old = attr.getValue();
      if (old != value) {
        attr.setValue(value);
        dictionary = DictionaryAttr();
      }
      return old;
    }
  }
  append(name, value);
  return Attribute();
}

Attribute NamedAttrList::set(StringRef name, Attribute value) {
  // Reuses the interned name of an existing entry, so the text is interned only when a new entry
  // is added.
  for (NamedAttribute &attr : attrs)
    if (attr.getNameStr() == name)
      return set(attr.getName(), value);
  // Removing an absent name is a no-op. The check must come before append(), which takes the
  // context from the value.
  if (!value)
    return Attribute();
  append(name, value);
  return Attribute();
}

Attribute NamedAttrList::erase(StringAttr name) {
  // Removes only the first match, so a duplicate further back would stay. Closing the gap keeps
  // the order of the rest, so `sorted` need not change.
  for (auto it = attrs.begin(); it != attrs.end(); ++it) {
    if (it->getName() == name) {
      Attribute old = it->getValue();
      attrs.erase(it);
      dictionary = DictionaryAttr();
      return old;
    }
  }
  return Attribute();
}

Attribute NamedAttrList::erase(StringRef name) {
  for (const NamedAttribute &attr : attrs)
    if (attr.getNameStr() == name)
      return erase(attr.getName());
  return Attribute();
}

// Sorting brings equal names next to each other, so comparing neighbours is enough. The later
// added entry of the pair is returned: b=1, a=2, b=3 sorts to a=2, b=1, b=3 and gives b=3.
std::optional<NamedAttribute> NamedAttrList::findDuplicate() const {
  sortInPlace();
  for (size_t i = 1; i < attrs.size(); ++i)
    if (attrs[i - 1].getName() == attrs[i].getName())
      return attrs[i];
  return std::nullopt;
}

// Order counts: two lists with the same entries in a different order are unequal, and neither side
// is sorted first. A list may therefore compare differently after getDictionary() has sorted it.
bool operator==(const NamedAttrList &a, const NamedAttrList &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a.attrs[i] != b.attrs[i])
      return false;
  return true;
}

//===----------------------------------------------------------------------===//
// OperationState
//===----------------------------------------------------------------------===//

OperationState::OperationState(Location location, StringRef name)
    : location(location), name(name, location.getContext()) {}

OperationState::OperationState(Location location, OperationName name)
    : location(location), name(name) {}

OperationState::OperationState(Location location, OperationName name, ValueRange operands,
                               TypeRange types, ArrayRef<NamedAttribute> attributes,
                               BlockRange successors,
                               MutableArrayRef<std::unique_ptr<Region>> regions)
    : location(location), name(name) {
  // The ranges are appended to the state's own containers. Regions are moved instead, which leaves
  // null pointers in the caller's array.
  addOperands(operands);
  addTypes(types);
  this->attributes.append(attributes);
  addSuccessors(successors);
  addRegions(regions);
}

OperationState::~OperationState() { releaseProperties(); }

PelmoContext *OperationState::getContext() const { return location.getContext(); }

// Calls the deleter only for properties the state owns; borrowed ones are merely forgotten. Every
// field is reset, so a second call, including the one from the destructor, does nothing.
void OperationState::releaseProperties() {
  if (properties && ownsProperties && propertiesDeleter)
    propertiesDeleter(properties);
  properties = PropertyRef();
  ownsProperties = false;
  propertiesDeleter = nullptr;
  propertiesCopier = nullptr;
  propertiesTypeID = TypeID();
}

void OperationState::reportPropertiesTypeMismatch() const {
  report_fatal_error("properties of another type requested from the state of '" +
                     Twine(name.getStringRef()) + "'");
}

void OperationState::addOperands(ValueRange newOperands) {
  operands.append(newOperands.begin(), newOperands.end());
}

void OperationState::addTypes(TypeRange newTypes) {
  types.append(newTypes.begin(), newTypes.end());
}

void OperationState::addAttribute(StringRef attrName, Attribute attr) {
  attributes.append(StringAttr::get(getContext(), attrName), attr);
}

void OperationState::addAttribute(StringAttr attrName, Attribute attr) {
  attributes.append(attrName, attr);
}

void OperationState::addAttributes(ArrayRef<NamedAttribute> newAttributes) {
  attributes.append(newAttributes);
}

void OperationState::addSuccessors(BlockRange newSuccessors) {
  successors.append(newSuccessors.begin(), newSuccessors.end());
}

// The state keeps ownership; the returned pointer is for filling in the region. It stays valid
// when more regions are added, since each one is allocated separately.
Region *OperationState::addRegion() {
  regions.push_back(std::make_unique<Region>());
  return regions.back().get();
}

void OperationState::addRegion(std::unique_ptr<Region> &&region) {
  regions.push_back(std::move(region));
}

void OperationState::addRegions(MutableArrayRef<std::unique_ptr<Region>> newRegions) {
  for (std::unique_ptr<Region> &region : newRegions)
    regions.push_back(std::move(region));
}

//===----------------------------------------------------------------------===//
// Segment sizes as attributes
//===----------------------------------------------------------------------===//

LogicalResult convertFromAttribute(MutableArrayRef<int32_t> storage, Attribute attr,
                                   function_ref<InFlightDiagnostic()> emitError) {
  // A null attribute and one of another kind both end up here as null. Only the second case has
  // something to show after "but got". Without an `emitError` callback the failure is silent.
  auto array = dyn_cast_if_present<DenseI32ArrayAttr>(attr);
  if (!array) {
    if (emitError) {
      InFlightDiagnostic diag = emitError();
      diag << "expected a dense array of 32-bit integers";
      if (attr)
        diag << ", but got " << attr;
    }
    return failure();
  }
  ArrayRef<int32_t> values = array.asArrayRef();
  // The count has to match exactly, since the storage is fixed in size: two slots and the array
  // [1, 2, 3] give "expected 2 elements, but got 3". The storage is written only after this check,
  // so a failure leaves it untouched.
  if (values.size() != storage.size()) {
    if (emitError)
      emitError() << "expected " << storage.size() << " elements, but got "
                  << values.size();
    return failure();
  }
  std::copy(values.begin(), values.end(), storage.begin());
  return success();
}

Attribute convertToAttribute(PelmoContext *context, ArrayRef<int32_t> values) {
  return DenseI32ArrayAttr::get(context, values);
}

} // namespace pelmo
