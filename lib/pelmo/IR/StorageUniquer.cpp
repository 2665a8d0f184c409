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

#include "SharedSpinMutex.h"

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
  // Small chunks: every shard of every class has an arena, and the unused
  // tail of its last chunk is memory held for nothing.
  static constexpr size_t kMaxChunkSize = size_t(16) << 10;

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

/// One shard of a parametric class's table. Some classes (locations) get
/// an object per op, so the table is kept small: twelve-byte entries, a
/// load of up to 3/4, and growth by half rather than doubling. Keys are
/// placed by a well-mixed digest: a hash that kept source order would save
/// cache misses but let runs of keys pile up into long probe sequences.
struct Shard {
  struct Entry {
    // A 32-bit digest of the hash (enough to place and to filter) and the
    // object's address in two words, so the entry needs no 8-byte alignment.
    uint32_t digest = 0;
    uint32_t storageLow = 0;
    uint32_t storageHigh = 0;

    BaseStorage *getStorage() const {
      return reinterpret_cast<BaseStorage *>(uintptr_t(storageHigh) << 32 | storageLow);
    }
    void set(uint32_t newDigest, BaseStorage *storage) {
      uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(storage));
      digest = newDigest;
      storageLow = uint32_t(address);
      storageHigh = uint32_t(address >> 32);
    }
    bool empty() const { return !storageLow && !storageHigh; }
  };

  SharedSpinMutex mutex;
  std::vector<Entry> table;
  size_t count = 0;
  uint64_t version = 0; // bumped by every insertion
  StorageArena arena;

  /// All 64 bits of the hash mixed into 32 (the shard choice used some).
  static uint32_t digestOf(size_t hash) {
    return uint32_t((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> 32);
  }
  /// The first slot to probe: the digest scaled to the table size (a
  /// multiply, not a division, since sizes are not powers of two).
  static size_t homeOf(uint32_t digest, size_t size) {
    return size_t((uint64_t(digest) * size) >> 32);
  }

  /// Where a failed lookup stopped: the free slot a new object would take,
  /// valid while `version` is unchanged.
  struct Miss {
    size_t slot = 0;
    uint64_t version = ~uint64_t(0);
  };

  BaseStorage *find(size_t hash, function_ref<bool(const BaseStorage *)> isEqual,
                    Miss &miss) const {
    size_t size = table.size();
    if (size == 0)
      return nullptr;
    uint32_t digest = digestOf(hash);
    for (size_t i = homeOf(digest, size);; i = i + 1 == size ? 0 : i + 1) {
      const Entry &entry = table[i];
      if (entry.empty()) {
        miss = Miss{i, version};
        return nullptr;
      }
      if (entry.digest == digest && isEqual(entry.getStorage()))
        return entry.getStorage();
    }
  }

  /// Whether nothing was added since `miss` was recorded, so that the
  /// lookup need not be repeated.
  bool isCurrent(const Miss &miss) const { return miss.version == version; }

  /// Adds `storage`; `miss` is the current free slot for its hash, if known.
  void insert(size_t hash, BaseStorage *storage, const Miss *miss) {
    ++version;
    if ((count + 1) * 4 > table.size() * 3) {
      grow();
      miss = nullptr;
    }
    if (miss)
      table[miss->slot].set(digestOf(hash), storage);
    else
      place(table, digestOf(hash), storage);
    ++count;
  }

private:
  static void place(std::vector<Entry> &into, uint32_t digest,
                    BaseStorage *storage) {
    size_t size = into.size();
    size_t i = homeOf(digest, size);
    while (!into[i].empty())
      i = i + 1 == size ? 0 : i + 1;
    into[i].set(digest, storage);
  }

  void grow() {
    std::vector<Entry> bigger(table.empty() ? 16 : table.size() + table.size() / 2);
    for (const Entry &entry : table)
      if (!entry.empty())
        place(bigger, entry.digest, entry.getStorage());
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
        if (!entry.empty())
          dtorFn(entry.getStorage());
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
  /// Open-addressing index over `entries` (position + 1, 0 = empty): every
  /// uniquer call looks its class up, and a probe is cheaper than a search.
  std::vector<uint32_t> index;

  static size_t slotFor(TypeID id, size_t mask) {
    uintptr_t key = reinterpret_cast<uintptr_t>(id.getAsOpaquePointer());
    return size_t((key >> 3) * 0x9E3779B97F4A7C15ull >> 32) & mask;
  }

  void buildIndex() {
    size_t size = 16;
    while (size < entries.size() * 2)
      size *= 2;
    index.assign(size, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
      size_t slot = slotFor(entries[i].id, size - 1);
      while (index[slot])
        slot = (slot + 1) & (size - 1);
      index[slot] = uint32_t(i + 1);
    }
  }

  const RegistryEntry *find(TypeID id) const {
    size_t mask = index.size() - 1;
    for (size_t slot = slotFor(id, mask);; slot = (slot + 1) & mask) {
      uint32_t position = index[slot];
      if (!position)
        return nullptr;
      if (entries[position - 1].id == id)
        return &entries[position - 1];
    }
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
    table->buildIndex();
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

size_t StorageUniquer::getNumParametricObjects() const {
  std::lock_guard<std::mutex> registryLock(impl->registryMutex);
  size_t total = 0;
  for (const std::unique_ptr<ParametricUniquer> &uniquer : impl->parametric)
    for (Shard &shard : uniquer->shards) {
      std::shared_lock<SharedSpinMutex> lock(shard.mutex);
      total += shard.count;
    }
  return total;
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
  Shard::Miss miss;
  {
    std::shared_lock<SharedSpinMutex> lock(shard.mutex);
    if (BaseStorage *existing = shard.find(hashValue, isEqual, miss))
      return existing;
  }
  std::unique_lock<SharedSpinMutex> lock(shard.mutex);
  // Another thread may have added objects between the two locks; only then
  // must the lookup be repeated.
  if (!shard.isCurrent(miss))
    if (BaseStorage *existing = shard.find(hashValue, isEqual, miss))
      return existing;
  StorageAllocator allocator = StorageUniquerImpl::allocatorFor(shard.arena);
  BaseStorage *storage = ctorFn(allocator);
  shard.insert(hashValue, storage, shard.isCurrent(miss) ? &miss : nullptr);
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
