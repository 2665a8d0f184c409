//===- PelmoContext.h - The owner of all IR objects -------------*- C++ -*-===//
//
// A context owns the loaded dialects, every uniqued type, attribute, affine
// expression and location, the operation-name table and the diagnostic
// engine. Uniquing is thread-safe; dialect loading is serialised, and a
// thread that asks for a dialect another thread is loading waits for it.
//
// Lifetime: IR refers to its context's storage, so every operation a
// context created (modules, detached ops, leaked ones too) must be destroyed
// before the context. Declare the context first, or in an outer scope, so
// that the OwningOpRef holding a module goes before it. Destroying a context
// while ops it created are alive is a fatal error where the library is built
// with assertions or a sanitizer; an optimised build does not count its ops,
// and the misuse then corrupts memory.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_PELMOCONTEXT_H
#define PELMO_IR_PELMOCONTEXT_H

#include "pelmo/IR/Support.h"
#include "pelmo/IR/TypeID.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace pelmo {

class AbstractAttribute;
class AbstractType;
class DiagnosticEngine;
class Dialect;
class StorageUniquer;

namespace detail {
struct PelmoContextImpl;
/// The operation-name table; its layout belongs to OperationSupport.cpp.
class OperationNameTable;
OperationNameTable *createOperationNameTable();
void destroyOperationNameTable(OperationNameTable *table);
} // namespace detail

class PelmoContext {
public:
  /// Makes a context with the "builtin" dialect loaded.
  PelmoContext();
  /// Fatal while an operation this context created is still alive (in a
  /// build that counts them; see above).
  ~PelmoContext();
  PelmoContext(const PelmoContext &) = delete;
  PelmoContext &operator=(const PelmoContext &) = delete;

  //===--------------------------------------------------------------------===//
  // Dialects
  //===--------------------------------------------------------------------===//

  /// The loaded dialect of that namespace, or null (also while it is still
  /// being constructed).
  Dialect *getLoadedDialect(StringRef name);
  /// The loaded dialect of class T, or null.
  template <typename T> T *getLoadedDialect() {
    Dialect *dialect = getLoadedDialect(T::getDialectNamespace());
    return dialect && isDialectOfClass(dialect, TypeID::get<T>())
               ? static_cast<T *>(dialect)
               : nullptr;
  }
  /// Every loaded dialect, in the order loading finished.
  std::vector<Dialect *> getLoadedDialects();

  /// The loaded dialect `name`, or the one `ctor` builds (the context takes
  /// ownership). The name counts as loading from before `ctor` runs until it
  /// returns. Loads are serialised: a call from another thread meanwhile
  /// waits. Fatal if the name is loading on this thread (ask
  /// isDialectLoading first) or is loaded with another TypeID.
  Dialect *getOrLoadDialect(StringRef name, TypeID dialectID,
                            function_ref<std::unique_ptr<Dialect>()> ctor);
  /// Loads dialect class T (constructed from the context alone); T provides
  /// `static StringRef getDialectNamespace()`.
  template <typename T> T *getOrLoadDialect() {
    return static_cast<T *>(getOrLoadDialect(
        T::getDialectNamespace(), TypeID::get<T>(),
        [this]() -> std::unique_ptr<Dialect> {
          return std::make_unique<T>(this);
        }));
  }
  template <typename T1, typename T2, typename... Ts> void loadDialect() {
    getOrLoadDialect<T1>();
    getOrLoadDialect<T2>();
    (getOrLoadDialect<Ts>(), ...);
  }
  template <typename T> void loadDialect() { getOrLoadDialect<T>(); }

  /// True while the dialect of that namespace is under construction on this
  /// thread (a dialect's constructor asking about the dialects it loads).
  /// Another thread's load reads as not loading: getOrLoadDialect waits for
  /// it and returns the finished dialect.
  bool isDialectLoading(StringRef name);

  /// Factories for loading dialects on demand by name (parser, driver).
  using DialectFactory = std::function<std::unique_ptr<Dialect>(PelmoContext *)>;
  void registerDialectFactory(StringRef name, TypeID dialectID,
                              DialectFactory factory);
  template <typename T> void registerDialect() {
    registerDialectFactory(T::getDialectNamespace(), TypeID::get<T>(),
                           [](PelmoContext *ctx) -> std::unique_ptr<Dialect> {
                             return std::make_unique<T>(ctx);
                           });
  }
  /// The loaded dialect `name`, else one built from a registered factory,
  /// else null.
  Dialect *getOrLoadDialect(StringRef name);
  /// The dialect of an op name `ns.op`, loaded on demand as above; the
  /// readers ask before looking an op name up.
  Dialect *getOrLoadDialectOfOperation(StringRef opName) {
    return opName.contains('.') ? getOrLoadDialect(opName.split('.').first) : nullptr;
  }

  /// Whether ops, attributes and types of unknown dialects are accepted.
  void allowUnregisteredDialects(bool allow = true);
  bool allowsUnregisteredDialects();

  //===--------------------------------------------------------------------===//
  // Infrastructure
  //===--------------------------------------------------------------------===//

  DiagnosticEngine &getDiagEngine();

  StorageUniquer &getTypeUniquer();
  StorageUniquer &getAttributeUniquer();
  StorageUniquer &getAffineUniquer();

  /// The deepest nesting of a type or attribute made in this context so far
  /// (see kMaxValueDepth): while it is below the limit, no op can nest its
  /// values beyond it, which spares measuring each op.
  unsigned getDeepestValueNestingDepth() const {
    return deepestValueNestingDepth.load(std::memory_order_relaxed);
  }
  /// Notes a value just made; values are made once, so this is off the
  /// path of lookups.
  void noteValueNestingDepth(unsigned depth) {
    unsigned seen = getDeepestValueNestingDepth();
    while (depth > seen && !deepestValueNestingDepth.compare_exchange_weak(
                               seen, depth, std::memory_order_relaxed)) {
    }
  }

  /// The operation-name table (created by detail::createOperationNameTable
  /// and destroyed before the dialects).
  detail::OperationNameTable &getOperationNameTable();

  /// Registered abstract records by class identity or registered name
  /// ("builtin.integer"); null when absent.
  const AbstractType *lookupAbstractType(TypeID typeID);
  const AbstractType *lookupAbstractType(StringRef name);
  const AbstractAttribute *lookupAbstractAttribute(TypeID typeID);
  const AbstractAttribute *lookupAbstractAttribute(StringRef name);

  detail::PelmoContextImpl &getImpl() { return *impl; }

private:
  static bool isDialectOfClass(Dialect *dialect, TypeID id);
  std::unique_ptr<detail::PelmoContextImpl> impl;
  std::atomic<unsigned> deepestValueNestingDepth{1};
};

} // namespace pelmo

#endif // PELMO_IR_PELMOCONTEXT_H
