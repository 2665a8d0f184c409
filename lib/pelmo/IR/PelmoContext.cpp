//===- PelmoContext.cpp - The owner of all IR objects ---------------------===//

#include "pelmo/IR/PelmoContext.h"

#include "AffineDetail.h"
#include "PelmoContextImpl.h"
#include "pelmo/IR/BuiltinDialect.h"

#include <thread>

using namespace pelmo;
using namespace pelmo::detail;

// Copies no text, so the view lasts only as long as `text`. That is enough for a lookup; keys that
// stay in a map come from internDialectName.
static std::string_view toView(StringRef text) {
  return std::string_view(text.data(), text.size());
}

PelmoContext::PelmoContext() : impl(new PelmoContextImpl()) {
  registerAffineStorage(*impl->affineUniquer);
  // getOperationNameTable dereferences this pointer, so it must be set before a dialect loads and
  // can name or register ops.
  impl->operationNameTable = createOperationNameTable();
  // Loaded before the lines below, which request builtin types and attributes.
  getOrLoadDialect<BuiltinDialect>();

  // Cache the objects every parser and builder asks for.
  impl->int1Ty = IntegerType::get(this, 1);
  impl->int8Ty = IntegerType::get(this, 8);
  impl->int16Ty = IntegerType::get(this, 16);
  impl->int32Ty = IntegerType::get(this, 32);
  impl->int64Ty = IntegerType::get(this, 64);
  impl->indexTy = IndexType::get(this);
  impl->noneTy = NoneType::get(this);
  impl->f16Ty = Float16Type::get(this);
  impl->bf16Ty = BFloat16Type::get(this);
  impl->f32Ty = Float32Type::get(this);
  impl->f64Ty = Float64Type::get(this);
  impl->unitAttr = UnitAttr::get(this);
  impl->trueAttr = BoolAttr::get(this, true);
  impl->falseAttr = BoolAttr::get(this, false);
  impl->emptyDictionary = DictionaryAttr::get(this, {});
  impl->emptyString = StringAttr::get(this, StringRef());
  impl->unknownLoc = UnknownLoc::get(this);
  // The record is kept by pointer, which stays valid because the table allocates each record
  // separately.
  impl->fileLineColLocRecord = lookupAbstractAttribute(FileLineColLoc::getTypeID());
}

PelmoContext::~PelmoContext() {
  // Op records may refer to dialects, types and attributes: they go first.
  destroyOperationNameTable(impl->operationNameTable);
  impl->operationNameTable = nullptr;
  // Then the uniqued objects and their records, and last the dialects, in
  // the reverse order of loading.
  impl->typeUniquer.reset();
  impl->attributeUniquer.reset();
  impl->affineUniquer.reset();
  impl->abstractTypes.clear();
  impl->abstractAttributes.clear();
  // Popping from the back destroys a dialect before those that finished loading earlier, such as
  // ones its constructor loaded.
  while (!impl->dialects.empty())
    impl->dialects.pop_back();
}

//===----------------------------------------------------------------------===//
// Dialects
//===----------------------------------------------------------------------===//

Dialect *PelmoContext::getLoadedDialect(StringRef name) {
  // Gives null for an unknown name and also for one whose dialect is still being constructed.
  std::shared_lock<std::shared_mutex> lock(impl->dialectsMutex);
  auto it = impl->dialectsByName.find(toView(name));
  return it == impl->dialectsByName.end() ? nullptr : it->second;
}

bool PelmoContext::isDialectOfClass(Dialect *dialect, TypeID id) {
  // An exact identity match. `dialect` is dereferenced, so it must not be null.
  return dialect->getTypeID() == id;
}

// Returns a snapshot in the order loading finished. Dialects still under construction are not in
// it.
std::vector<Dialect *> PelmoContext::getLoadedDialects() {
  std::shared_lock<std::shared_mutex> lock(impl->dialectsMutex);
  std::vector<Dialect *> result;
  result.reserve(impl->dialects.size());
  for (const auto &dialect : impl->dialects)
    result.push_back(dialect.get());
  return result;
}

bool PelmoContext::isDialectLoading(StringRef name) {
  std::shared_lock<std::shared_mutex> lock(impl->dialectsMutex);
  // Another thread's load is not this thread's business: its lookups wait
  // for that load and then see the dialect.
  if (impl->loadingThread != std::this_thread::get_id())
    return false;
  auto it = impl->dialectsByName.find(toView(name));
  return it != impl->dialectsByName.end() && it->second == nullptr;
}

Dialect *
PelmoContext::getOrLoadDialect(StringRef name, TypeID dialectID,
                               function_ref<std::unique_ptr<Dialect>()> ctor) {
  // Recursive, because a dialect's constructor may load other dialects on this thread. Other
  // threads wait here until the outermost load is done.
  std::lock_guard<std::recursive_mutex> loadLock(impl->loadingMutex);
  {
    std::shared_lock<std::shared_mutex> lock(impl->dialectsMutex);
    auto it = impl->dialectsByName.find(toView(name));
    if (it != impl->dialectsByName.end()) {
      Dialect *dialect = it->second;
      if (!dialect)
        report_fatal_error(
            "dialect '" + name +
            "' was requested while it is still being loaded (ask "
            "isDialectLoading before loading a dependent dialect)");
      // The namespace alone does not prove the class, and a caller that casts the result to its
      // own class would get the wrong object.
      if (dialect->getTypeID() != dialectID)
        report_fatal_error("a dialect with namespace '" + name +
                           "' is already loaded with a different class");
      return dialect;
    }
  }

  // Mark the name as loading before the constructor runs, so that dialects
  // it loads in turn can see it.
  std::string_view key;
  {
    std::unique_lock<std::shared_mutex> lock(impl->dialectsMutex);
    // `name` may point to a temporary, so the map key needs its own storage. The deque does not
    // move existing strings when it grows, so earlier keys stay valid.
    key = impl->internDialectName(name);
    impl->dialectsByName.emplace(key, nullptr);
    // Nested loads run on this thread too, under the same loading lock.
    ++impl->loadingDepth;
    impl->loadingThread = std::this_thread::get_id();
  }
  // Runs with `dialectsMutex` released: the constructor may look up or load dialects, which takes
  // that lock again, and it is not recursive.
  std::unique_ptr<Dialect> owned = ctor();
  if (!owned || owned->getTypeID() != dialectID ||
      owned->getNamespace() != name)
    report_fatal_error("the constructor of dialect '" + name +
                       "' made a dialect of another name or class");

  Dialect *dialect = owned.get();
  std::unique_lock<std::shared_mutex> lock(impl->dialectsMutex);
  impl->dialectsByName[key] = dialect;
  // A dialect is added after its constructor returns, so nested loads come first. If A's
  // constructor loads B, the depth goes 1, 2, B is added, 1, A is added, 0, and teardown destroys
  // A before B.
  impl->dialects.push_back(std::move(owned));
  // Only the outermost load clears the thread. Clearing it after a nested one would make
  // isDialectLoading return false for the outer dialect.
  if (--impl->loadingDepth == 0)
    impl->loadingThread = std::thread::id();
  return dialect;
}

void PelmoContext::registerDialectFactory(StringRef name, TypeID dialectID,
                                          DialectFactory factory) {
  // `factories` is guarded by the loading lock, not by `dialectsMutex`.
  std::lock_guard<std::recursive_mutex> loadLock(impl->loadingMutex);
  auto it = impl->factories.find(toView(name));
  if (it != impl->factories.end()) {
    // Registering the same class again is allowed and keeps the first factory. Another class under
    // the same namespace is fatal.
    if (it->second.id != dialectID)
      report_fatal_error("a different dialect is already registered under "
                         "the namespace '" +
                         name + "'");
    return;
  }
  std::string_view key;
  {
    // The stored names are shared with the loading path, which adds to them under this lock.
    std::unique_lock<std::shared_mutex> lock(impl->dialectsMutex);
    key = impl->internDialectName(name);
  }
  impl->factories.emplace(key, PelmoContextImpl::Factory{dialectID,
                                                         std::move(factory)});
}

// Tries the plain lookup first, so a loaded dialect costs no wait on the loading lock. Without a
// factory the result is null unless the dialect is already loaded.
Dialect *PelmoContext::getOrLoadDialect(StringRef name) {
  if (Dialect *dialect = getLoadedDialect(name))
    return dialect;
  std::lock_guard<std::recursive_mutex> loadLock(impl->loadingMutex);
  auto it = impl->factories.find(toView(name));
  // A dialect that this thread is still constructing gives null here, where the overload below
  // would stop with a fatal error. The second lookup also finds a dialect that another thread
  // loaded in the meantime.
  if (it == impl->factories.end() || isDialectLoading(name))
    return getLoadedDialect(name);
  // A reference stays valid if the constructor registers further factories, since growing an
  // unordered_map does not move its elements.
  PelmoContextImpl::Factory &factory = it->second;
  return getOrLoadDialect(name, factory.id,
                          [&] { return factory.create(this); });
}

void PelmoContext::allowUnregisteredDialects(bool allow) {
  // Relaxed order is enough for a flag that stands alone: it publishes no other data to the
  // threads that read it.
  impl->allowUnregistered.store(allow, std::memory_order_relaxed);
}

bool PelmoContext::allowsUnregisteredDialects() {
  return impl->allowUnregistered.load(std::memory_order_relaxed);
}

//===----------------------------------------------------------------------===//
// Infrastructure
//===----------------------------------------------------------------------===//

DiagnosticEngine &PelmoContext::getDiagEngine() { return impl->diagEngine; }
StorageUniquer &PelmoContext::getTypeUniquer() { return *impl->typeUniquer; }
StorageUniquer &PelmoContext::getAttributeUniquer() {
  return *impl->attributeUniquer;
}
StorageUniquer &PelmoContext::getAffineUniquer() {
  return *impl->affineUniquer;
}

// The table carries its own mutex, which callers must lock before they touch its maps.
detail::OperationNameTable &PelmoContext::getOperationNameTable() {
  return *impl->operationNameTable;
}

// Gives null for an unregistered type. The lookup locks the record table itself, so callers need
// no lock.
const AbstractType *PelmoContext::lookupAbstractType(TypeID typeID) {
  return impl->abstractTypes.lookup(typeID);
}
const AbstractType *PelmoContext::lookupAbstractType(StringRef name) {
  return impl->abstractTypes.lookup(name);
}
const AbstractAttribute *PelmoContext::lookupAbstractAttribute(TypeID typeID) {
  return impl->abstractAttributes.lookup(typeID);
}
const AbstractAttribute *PelmoContext::lookupAbstractAttribute(StringRef name) {
  return impl->abstractAttributes.lookup(name);
}
