//===- StorageUniquer.cpp - Context-owned unique storage ------------------===//
//
// Each parametric storage class gets a table split into shards by hash, so
// threads uniquing different objects rarely meet on a lock. A shard holds
// an open-addressing table of (hash, object) and the arena its objects live
// in. Lookups take the shard's lock shared; only a miss takes it exclusive,
// and looks again before creating.
//
//===----------------------------------------------------------------------===//

#include "pelmo/IR/StorageUniquer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <vector>

using namespace pelmo;

namespace pelmo {
namespace detail {

/// A bump allocator: memory is released all at once with the arena.
struct StorageArena {
  StorageArena() = default;
  StorageArena(const StorageArena &) = delete;
  StorageArena &operator=(const StorageArena &) = delete;
  ~StorageArena() {
    for (void *chunk : chunks)
      std::free(chunk);
  }

  void *allocate(size_t size, size_t alignment) {
    if (alignment == 0)
      alignment = 1;
    uintptr_t aligned = (current + alignment - 1) & ~(uintptr_t(alignment) - 1);
    if (current && aligned + size <= end) {
      current = aligned + size;
      return reinterpret_cast<void *>(aligned);
    }
    // Objects larger than a quarter of a chunk get a chunk of their own, so
    // that the current chunk keeps serving small ones.
    size_t needed = size + alignment;
    if (needed > nextChunkSize / 4) {
      void *chunk = allocateChunk(needed);
      uintptr_t base = reinterpret_cast<uintptr_t>(chunk);
      return reinterpret_cast<void *>((base + alignment - 1) &
                                      ~(uintptr_t(alignment) - 1));
    }
    void *chunk = allocateChunk(nextChunkSize);
    current = reinterpret_cast<uintptr_t>(chunk);
    end = current + nextChunkSize;
    if (nextChunkSize < kMaxChunkSize)
      nextChunkSize *= 2;
    aligned = (current + alignment - 1) & ~(uintptr_t(alignment) - 1);
    current = aligned + size;
    return reinterpret_cast<void *>(aligned);
  }

private:
  static constexpr size_t kMaxChunkSize = size_t(1) << 20;

  void *allocateChunk(size_t size) {
    void *chunk = std::malloc(size);
    if (!chunk)
      report_fatal_error("out of memory while allocating IR storage");
    chunks.push_back(chunk);
    return chunk;
  }

  std::vector<void *> chunks;
  uintptr_t current = 0;
  uintptr_t end = 0;
  size_t nextChunkSize = 4096;
};

namespace {
using BaseStorage = StorageUniquer::BaseStorage;

/// One shard of a parametric class's table.
struct Shard {
  struct Entry {
    size_t hash;
    BaseStorage *storage;
  };

  std::shared_mutex mutex;
  std::vector<Entry> table; // size is zero or a power of two
  size_t count = 0;
  StorageArena arena;

  BaseStorage *find(size_t hash,
                    function_ref<bool(const BaseStorage *)> isEqual) const {
    if (table.empty())
      return nullptr;
    size_t mask = table.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Entry &entry = table[i];
      if (!entry.storage)
        return nullptr;
      if (entry.hash == hash && isEqual(entry.storage))
        return entry.storage;
    }
  }

  void insert(size_t hash, BaseStorage *storage) {
    if ((count + 1) * 2 > table.size())
      grow();
    place(table, hash, storage);
    ++count;
  }

private:
  static void place(std::vector<Entry> &into, size_t hash,
                    BaseStorage *storage) {
    size_t mask = into.size() - 1;
    size_t i = hash & mask;
    while (into[i].storage)
      i = (i + 1) & mask;
    into[i] = Entry{hash, storage};
  }

  void grow() {
    std::vector<Entry> bigger(table.empty() ? 16 : table.size() * 2,
                              Entry{0, nullptr});
    for (const Entry &entry : table)
      if (entry.storage)
        place(bigger, entry.hash, entry.storage);
    table.swap(bigger);
  }
};

struct ParametricUniquer {
  static constexpr unsigned kNumShards = 8;
  Shard shards[kNumShards];
  void (*dtorFn)(BaseStorage *) = nullptr;

  Shard &getShard(size_t hash) {
    // The low bits pick the slot inside a shard; use high bits here.
    return shards[(hash >> 29 ^ hash >> 47) % kNumShards];
  }

  ~ParametricUniquer() {
    if (!dtorFn)
      return;
    for (Shard &shard : shards)
      for (const Shard::Entry &entry : shard.table)
        if (entry.storage)
          dtorFn(entry.storage);
  }
};

} // namespace

/// What a storage class is registered as. Entries are immutable once
/// published; the table holding them is replaced, never changed.
struct RegistryEntry {
  TypeID id;
  ParametricUniquer *parametric = nullptr;
  BaseStorage *singleton = nullptr;
  void (*singletonDtor)(BaseStorage *) = nullptr;
};

struct RegistryTable {
  std::vector<RegistryEntry> entries; // sorted by id

  const RegistryEntry *find(TypeID id) const {
    auto it = std::lower_bound(
        entries.begin(), entries.end(), id,
        [](const RegistryEntry &entry, TypeID key) { return entry.id < key; });
    return it != entries.end() && it->id == id ? &*it : nullptr;
  }
};

struct StorageUniquerImpl {
  /// Lookups read the current table without a lock; registration (rare:
  /// dialect loading) publishes a new table under `registryMutex`. Old
  /// tables stay alive until teardown, since a reader may still hold one.
  std::mutex registryMutex;
  std::atomic<const RegistryTable *> registry{nullptr};
  std::vector<std::unique_ptr<RegistryTable>> tables;
  std::vector<std::unique_ptr<ParametricUniquer>> parametric;
  StorageArena singletonArena;

  ~StorageUniquerImpl() {
    if (const RegistryTable *table = registry.load())
      for (const RegistryEntry &entry : table->entries)
        if (entry.singleton && entry.singletonDtor)
          entry.singletonDtor(entry.singleton);
  }

  const RegistryEntry *lookup(TypeID id) const {
    const RegistryTable *table = registry.load(std::memory_order_acquire);
    return table ? table->find(id) : nullptr;
  }

  /// Publishes the current table plus `entry`; the caller holds the mutex.
  void publish(const RegistryEntry &entry) {
    auto table = std::make_unique<RegistryTable>();
    if (const RegistryTable *old = registry.load(std::memory_order_relaxed))
      table->entries = old->entries;
    auto it = std::lower_bound(
        table->entries.begin(), table->entries.end(), entry.id,
        [](const RegistryEntry &e, TypeID key) { return e.id < key; });
    table->entries.insert(it, entry);
    registry.store(table.get(), std::memory_order_release);
    tables.push_back(std::move(table));
  }

  static StorageUniquer::StorageAllocator allocatorFor(StorageArena &arena) {
    return StorageUniquer::StorageAllocator(arena);
  }
};

} // namespace detail
} // namespace pelmo

using namespace pelmo::detail;

void *StorageUniquer::StorageAllocator::allocate(size_t size,
                                                 size_t alignment) {
  return arena.allocate(size, alignment);
}

StringRef StorageUniquer::StorageAllocator::copyInto(StringRef str) {
  if (str.empty())
    return StringRef();
  char *result = static_cast<char *>(allocate(str.size() + 1, 1));
  std::memcpy(result, str.data(), str.size());
  result[str.size()] = '\0';
  return StringRef(result, str.size());
}

StorageUniquer::StorageUniquer() : impl(new StorageUniquerImpl()) {}
StorageUniquer::~StorageUniquer() = default;

void StorageUniquer::registerParametricStorageTypeImpl(
    TypeID id, void (*dtorFn)(BaseStorage *)) {
  std::lock_guard<std::mutex> lock(impl->registryMutex);
  if (impl->lookup(id))
    return;
  impl->parametric.push_back(std::make_unique<ParametricUniquer>());
  impl->parametric.back()->dtorFn = dtorFn;
  RegistryEntry entry;
  entry.id = id;
  entry.parametric = impl->parametric.back().get();
  impl->publish(entry);
}

void StorageUniquer::registerSingletonImpl(
    TypeID id, function_ref<BaseStorage *(StorageAllocator &)> ctorFn,
    void (*dtorFn)(BaseStorage *)) {
  std::lock_guard<std::mutex> lock(impl->registryMutex);
  if (impl->lookup(id))
    return;
  StorageAllocator allocator =
      StorageUniquerImpl::allocatorFor(impl->singletonArena);
  RegistryEntry entry;
  entry.id = id;
  entry.singleton = ctorFn(allocator);
  entry.singletonDtor = dtorFn;
  impl->publish(entry);
}

bool StorageUniquer::isParametricStorageInitialized(TypeID id) const {
  const RegistryEntry *entry = impl->lookup(id);
  return entry && entry->parametric;
}

bool StorageUniquer::isSingletonStorageInitialized(TypeID id) const {
  const RegistryEntry *entry = impl->lookup(id);
  return entry && entry->singleton;
}

StorageUniquer::BaseStorage *StorageUniquer::getParametricStorageImpl(
    TypeID id, size_t hashValue,
    function_ref<bool(const BaseStorage *)> isEqual,
    function_ref<BaseStorage *(StorageAllocator &)> ctorFn) {
  const RegistryEntry *entry = impl->lookup(id);
  if (!entry || !entry->parametric)
    report_fatal_error("storage of a class that was never registered with "
                       "the context was requested (is its dialect loaded?)");
  Shard &shard = entry->parametric->getShard(hashValue);
  {
    std::shared_lock<std::shared_mutex> lock(shard.mutex);
    if (BaseStorage *existing = shard.find(hashValue, isEqual))
      return existing;
  }
  std::unique_lock<std::shared_mutex> lock(shard.mutex);
  if (BaseStorage *existing = shard.find(hashValue, isEqual))
    return existing;
  StorageAllocator allocator = StorageUniquerImpl::allocatorFor(shard.arena);
  BaseStorage *storage = ctorFn(allocator);
  shard.insert(hashValue, storage);
  return storage;
}

StorageUniquer::BaseStorage *StorageUniquer::getSingletonImpl(TypeID id) {
  const RegistryEntry *entry = impl->lookup(id);
  if (!entry || !entry->singleton)
    report_fatal_error("a singleton of a class that was never registered "
                       "with the context was requested (is its dialect "
                       "loaded?)");
  return entry->singleton;
}
