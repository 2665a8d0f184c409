//===- PelmoContextImpl.h - The context's private state ---------*- C++ -*-===//
//
// Shared by the IR library's sources only.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_LIB_IR_PELMOCONTEXTIMPL_H
#define PELMO_LIB_IR_PELMOCONTEXTIMPL_H

#include "pelmo/IR/AttributeSupport.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/StorageUniquer.h"
#include "pelmo/IR/TypeSupport.h"

#include "SharedSpinMutex.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pelmo {
namespace detail {

/// Abstract records of one kind, by identity and by registered name.
template <typename RecordT> struct RecordTable {
  // Looked up for every newly uniqued object; a spin lock keeps that cheap.
  mutable SharedSpinMutex mutex;
  std::unordered_map<TypeID, std::unique_ptr<RecordT>> byID;
  std::unordered_map<std::string_view, RecordT *> byName;

  const RecordT *lookup(TypeID id) const {
    std::shared_lock<SharedSpinMutex> lock(mutex);
    auto it = byID.find(id);
    return it == byID.end() ? nullptr : it->second.get();
  }
  const RecordT *lookup(StringRef name) const {
    std::shared_lock<SharedSpinMutex> lock(mutex);
    auto it = byName.find(std::string_view(name.data(), name.size()));
    return it == byName.end() ? nullptr : it->second;
  }
  /// Fails (false) on a duplicate identity or name.
  bool insert(TypeID id, RecordT &&record) {
    std::unique_lock<SharedSpinMutex> lock(mutex);
    StringRef name = record.getName();
    std::string_view key(name.data(), name.size());
    if (byID.count(id) || byName.count(key))
      return false;
    auto owned = std::make_unique<RecordT>(std::move(record));
    byName.emplace(key, owned.get());
    byID.emplace(id, std::move(owned));
    return true;
  }
  void clear() {
    byName.clear();
    byID.clear();
  }
};

struct PelmoContextImpl {
  DiagnosticEngine diagEngine;

  // Owned through pointers so that teardown can free them in a fixed order.
  std::unique_ptr<StorageUniquer> typeUniquer = std::make_unique<StorageUniquer>();
  std::unique_ptr<StorageUniquer> attributeUniquer =
      std::make_unique<StorageUniquer>();
  std::unique_ptr<StorageUniquer> affineUniquer =
      std::make_unique<StorageUniquer>();

  RecordTable<AbstractType> abstractTypes;
  RecordTable<AbstractAttribute> abstractAttributes;

  OperationNameTable *operationNameTable = nullptr;

  /// Loading is serialised; lookups only take `dialectsMutex` briefly.
  std::recursive_mutex loadingMutex;
  mutable std::shared_mutex dialectsMutex;
  /// Namespace -> dialect; null while the dialect is being constructed.
  std::unordered_map<std::string_view, Dialect *> dialectsByName;
  /// Owning, in the order loading finished.
  std::vector<std::unique_ptr<Dialect>> dialects;
  /// The thread constructing dialects, and how many constructors it is in;
  /// both under `dialectsMutex`, set only while `loadingMutex` is held.
  std::thread::id loadingThread;
  unsigned loadingDepth = 0;
  /// Stable storage of the namespace texts used as keys.
  std::deque<std::string> dialectNames;

  struct Factory {
    TypeID id;
    PelmoContext::DialectFactory create;
  };
  std::unordered_map<std::string_view, Factory> factories;

  std::atomic<bool> allowUnregistered{false};

  // Frequently used builtin objects, filled once the builtin dialect is in.
  IntegerType int1Ty, int8Ty, int16Ty, int32Ty, int64Ty;
  IndexType indexTy;
  NoneType noneTy;
  Float16Type f16Ty;
  BFloat16Type bf16Ty;
  Float32Type f32Ty;
  Float64Type f64Ty;
  UnitAttr unitAttr;
  BoolAttr trueAttr, falseAttr;
  DictionaryAttr emptyDictionary;
  StringAttr emptyString;
  Attribute unknownLoc;
  /// Bound to every new FileLineColLoc; parsing makes one per op.
  const AbstractAttribute *fileLineColLocRecord = nullptr;

  std::string_view internDialectName(StringRef name) {
    dialectNames.emplace_back(name.data(), name.size());
    return std::string_view(dialectNames.back());
  }
};

} // namespace detail
} // namespace pelmo

#endif // PELMO_LIB_IR_PELMOCONTEXTIMPL_H
