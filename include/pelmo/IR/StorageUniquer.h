//===- StorageUniquer.h - Context-owned unique storage ----------*- C++ -*-===//
//
// Types, attributes and affine expressions are immutable objects that exist
// once per context for each distinct key. The uniquer keeps one table per
// storage class (keyed by the class's TypeID); a lookup hashes the key,
// probes under a shared lock and allocates nothing when the object exists.
// Objects are placed in a per-class bump arena; classes with a non-trivial
// destructor have it run when the uniquer dies.
//
// A storage class provides:
//   using KeyTy = ...;                           // the uniquing key
//   bool operator==(const KeyTy &) const;
//   static Storage *construct(StorageUniquer::StorageAllocator &, const KeyTy &);
// and optionally
//   static hash_code hashKey(const KeyTy &);      // default: hash_value(key)
//   static KeyTy getKey(Args...);                 // default: KeyTy(args...)
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_STORAGEUNIQUER_H
#define PELMO_IR_STORAGEUNIQUER_H

#include "pelmo/IR/Support.h"
#include "pelmo/IR/TypeID.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace pelmo {

namespace detail {
struct StorageUniquerImpl;
struct StorageArena;

template <typename T, typename = void> struct has_hashKey : std::false_type {};
template <typename T>
struct has_hashKey<T, std::void_t<decltype(T::hashKey(
                          std::declval<const typename T::KeyTy &>()))>>
    : std::true_type {};

template <typename T, typename Void, typename... Args>
struct has_getKey_impl : std::false_type {};
template <typename T, typename... Args>
struct has_getKey_impl<
    T, std::void_t<decltype(T::getKey(std::declval<Args>()...))>, Args...>
    : std::true_type {};
template <typename T, typename... Args>
using has_getKey = has_getKey_impl<T, void, Args...>;
} // namespace detail

class StorageUniquer {
public:
  /// Base of every uniqued object.
  class BaseStorage {
  protected:
    BaseStorage() = default;
  };

  /// Allocation inside the arena of one storage class. Memory lives as long
  /// as the uniquer.
  class StorageAllocator {
  public:
    void *allocate(size_t size, size_t alignment);

    template <typename T> T *allocate() {
      return static_cast<T *>(allocate(sizeof(T), alignof(T)));
    }

    template <typename T> ArrayRef<T> copyInto(ArrayRef<T> elements) {
      static_assert(std::is_trivially_copyable<T>::value ||
                        std::is_copy_constructible<T>::value,
                    "elements must be copyable");
      if (elements.empty())
        return ArrayRef<T>();
      T *result = static_cast<T *>(
          allocate(sizeof(T) * elements.size(), alignof(T)));
      std::uninitialized_copy(elements.begin(), elements.end(), result);
      return ArrayRef<T>(result, elements.size());
    }

    /// Copies the characters and a terminating NUL.
    StringRef copyInto(StringRef str);

  private:
    explicit StorageAllocator(detail::StorageArena &arena) : arena(arena) {}
    detail::StorageArena &arena;
    friend struct detail::StorageUniquerImpl;
  };

  StorageUniquer();
  ~StorageUniquer();
  StorageUniquer(const StorageUniquer &) = delete;
  StorageUniquer &operator=(const StorageUniquer &) = delete;

  //===--------------------------------------------------------------------===//
  // Registration
  //===--------------------------------------------------------------------===//

  /// Registers a parametric storage class under `id`. Its destructor is run
  /// at teardown unless it is trivial.
  template <typename Storage> void registerParametricStorageType(TypeID id) {
    if constexpr (std::is_trivially_destructible<Storage>::value)
      registerParametricStorageTypeImpl(id, nullptr);
    else
      registerParametricStorageTypeImpl(id, [](BaseStorage *storage) {
        static_cast<Storage *>(storage)->~Storage();
      });
  }
  template <typename Storage> void registerParametricStorageType() {
    registerParametricStorageType<Storage>(TypeID::get<Storage>());
  }

  /// Registers a singleton storage class under `id`, creating its one
  /// instance now; `initFn` runs on it once.
  template <typename Storage>
  void registerSingletonStorageType(TypeID id,
                                    function_ref<void(Storage *)> initFn = {}) {
    auto ctorFn = [&](StorageAllocator &allocator) -> BaseStorage * {
      Storage *storage = new (allocator.allocate<Storage>()) Storage();
      if (initFn)
        initFn(storage);
      return storage;
    };
    void (*dtorFn)(BaseStorage *) = nullptr;
    if constexpr (!std::is_trivially_destructible<Storage>::value)
      dtorFn = [](BaseStorage *storage) {
        static_cast<Storage *>(storage)->~Storage();
      };
    registerSingletonImpl(id, ctorFn, dtorFn);
  }
  template <typename Storage>
  void registerSingletonStorageType(function_ref<void(Storage *)> initFn = {}) {
    registerSingletonStorageType<Storage>(TypeID::get<Storage>(), initFn);
  }

  bool isParametricStorageInitialized(TypeID id) const;
  bool isSingletonStorageInitialized(TypeID id) const;

  /// How many parametric objects exist, of every class: it grows only when a
  /// lookup made a new one (for memory reports and tests).
  size_t getNumParametricObjects() const;

  //===--------------------------------------------------------------------===//
  // Lookup and creation
  //===--------------------------------------------------------------------===//

  /// The unique parametric object of class `id` for the key made of `args`.
  /// `initFn` runs once, on a newly created object, before it is published.
  template <typename Storage, typename... Args>
  Storage *get(function_ref<void(Storage *)> initFn, TypeID id,
               Args &&...args) {
    using KeyTy = typename Storage::KeyTy;
    auto makeKey = [&]() -> KeyTy {
      if constexpr (detail::has_getKey<Storage, Args...>::value)
        return Storage::getKey(std::forward<Args>(args)...);
      else
        return KeyTy(std::forward<Args>(args)...);
    };
    const KeyTy key = makeKey();
    size_t hashValue = getHash<Storage>(key);
    auto isEqual = [&key](const BaseStorage *existing) {
      return static_cast<const Storage &>(*existing) == key;
    };
    auto ctorFn = [&](StorageAllocator &allocator) -> BaseStorage * {
      Storage *storage = Storage::construct(allocator, key);
      if (initFn)
        initFn(storage);
      return storage;
    };
    return static_cast<Storage *>(
        getParametricStorageImpl(id, hashValue, isEqual, ctorFn));
  }
  template <typename Storage, typename... Args>
  Storage *get(function_ref<void(Storage *)> initFn, Args &&...args) {
    return get<Storage>(initFn, TypeID::get<Storage>(),
                        std::forward<Args>(args)...);
  }

  /// The singleton object registered under `id`.
  template <typename Storage> Storage *get(TypeID id) {
    return static_cast<Storage *>(getSingletonImpl(id));
  }
  template <typename Storage> Storage *get() {
    return get<Storage>(TypeID::get<Storage>());
  }

  /// Hash of a key the way the uniquer computes it.
  template <typename Storage>
  static size_t getHash(const typename Storage::KeyTy &key) {
    if constexpr (detail::has_hashKey<Storage>::value)
      return static_cast<size_t>(Storage::hashKey(key));
    else
      return static_cast<size_t>(hash_value(key));
  }

private:
  void registerParametricStorageTypeImpl(TypeID id,
                                         void (*dtorFn)(BaseStorage *));
  void registerSingletonImpl(
      TypeID id, function_ref<BaseStorage *(StorageAllocator &)> ctorFn,
      void (*dtorFn)(BaseStorage *));
  BaseStorage *getParametricStorageImpl(
      TypeID id, size_t hashValue,
      function_ref<bool(const BaseStorage *)> isEqual,
      function_ref<BaseStorage *(StorageAllocator &)> ctorFn);
  BaseStorage *getSingletonImpl(TypeID id);

  std::unique_ptr<detail::StorageUniquerImpl> impl;
};

} // namespace pelmo

#endif // PELMO_IR_STORAGEUNIQUER_H
