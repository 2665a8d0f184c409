//===- FlatMap.h - An open-addressing hash map that only grows --*- C++ -*-===//
//
// FlatMap keeps its entries in one array and probes linearly, so an insert
// allocates nothing until the table doubles and a lookup touches one or two
// cache lines, where the node-based DenseMap allocates per entry. It suits
// maps filled during one pass and dropped at its end (numbering the values
// of a module, say): there is no erase, and an insert invalidates pointers
// to entries. One key value per key type is reserved to mark empty slots;
// FlatMapInfo names it.
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_FLATMAP_H
#define KESTO_FLATMAP_H

#include "kesto/Hashing.h"
#include "kesto/StringRef.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kesto {

/// The empty key, hash and equality of a key type. isEqual must tell the
/// empty key from every real key.
template <typename K> struct FlatMapInfo;

/// Pointer keys: null is the empty key.
template <typename T> struct FlatMapInfo<T *> {
  static T *getEmptyKey() { return nullptr; }
  static uint64_t getHash(const T *ptr) { return static_cast<size_t>(hash_value(ptr)); }
  static bool isEqual(const T *a, const T *b) { return a == b; }
};

/// String keys compare by content; the empty key is a pointer no string
/// lives at, told apart by address so that "" stays a real key.
template <> struct FlatMapInfo<StringRef> {
  static StringRef getEmptyKey() {
    return StringRef(reinterpret_cast<const char *>(~uintptr_t(0)), 0);
  }
  static uint64_t getHash(StringRef text) { return static_cast<size_t>(hash_value(text)); }
  static bool isEqual(StringRef a, StringRef b) {
    const char *empty = getEmptyKey().data();
    if (a.data() == empty || b.data() == empty)
      return a.data() == b.data();
    return a == b;
  }
};

template <typename K, typename V, typename Info = FlatMapInfo<K>> class FlatMap {
public:
  size_t size() const { return numEntries; }
  bool empty() const { return numEntries == 0; }

  /// The value of `key`, or null when absent.
  V *find(const K &key) {
    if (slots.empty())
      return nullptr;
    Slot &slot = probe(key);
    return isEmpty(slot) ? nullptr : &slot.value;
  }
  const V *find(const K &key) const { return const_cast<FlatMap *>(this)->find(key); }

  /// Starts loading the home slot of `key` into the cache, for a lookup or
  /// insert soon after: in a big table that slot is likely a cache miss.
  void prefetch(const K &key) const { __builtin_prefetch(getHomeSlot(key)); }

  /// Inserts `key` with `value` unless it is present; returns the entry and
  /// whether it is new.
  std::pair<V *, bool> insert(const K &key, const V &value) {
    assert(!Info::isEqual(key, Info::getEmptyKey()) && "the empty key is reserved");
    if ((numEntries + 1) * 4 > slots.size() * 3)
      grow(slots.size() ? slots.size() * 2 : kMinCapacity);
    Slot &slot = probe(key);
    if (!isEmpty(slot))
      return {&slot.value, false};
    slot.key = key;
    slot.value = value;
    ++numEntries;
    return {&slot.value, true};
  }

  /// Makes room for `count` entries without growing again.
  void reserve(size_t count) {
    size_t capacity = kMinCapacity;
    while (count * 4 > capacity * 3)
      capacity *= 2;
    if (capacity > slots.size())
      grow(capacity);
  }

  void clear() {
    slots.clear();
    numEntries = 0;
    hashShift = 64;
  }

private:
  struct Slot {
    K key;
    V value;
  };
  static constexpr size_t kMinCapacity = 16;

  /// Null while the table is empty; a prefetch of null does nothing. The
  /// prefetch takes this pointer unconditionally: GCC 12 dropped it when it
  /// sat behind the emptiness test.
  const Slot *getHomeSlot(const K &key) const {
    return slots.empty() ? nullptr : slots.data() + home(key);
  }

  size_t home(const K &key) const {
    return static_cast<size_t>(Info::getHash(key) >> hashShift);
  }

  static bool isEmpty(const Slot &slot) { return Info::isEqual(slot.key, Info::getEmptyKey()); }

  /// The slot holding `key`, or the empty slot where it would go. The table
  /// is never full, so the probe ends. The home slot comes from the hash's
  /// top bits: doubling then keeps the entries in order, and rehashing
  /// streams through both tables instead of writing all over the new one.
  Slot &probe(const K &key) {
    size_t mask = slots.size() - 1;
    for (size_t index = home(key);; index = (index + 1) & mask) {
      Slot &slot = slots[index];
      if (isEmpty(slot) || Info::isEqual(slot.key, key))
        return slot;
    }
  }

  void grow(size_t capacity) {
    std::vector<Slot> old(capacity, Slot{Info::getEmptyKey(), V()});
    old.swap(slots);
    hashShift = 64;
    for (size_t size = capacity; size > 1; size /= 2)
      --hashShift;
    for (Slot &slot : old)
      if (!isEmpty(slot))
        probe(slot.key) = std::move(slot);
  }

  std::vector<Slot> slots;
  size_t numEntries = 0;
  /// 64 - log2 of the capacity.
  unsigned hashShift = 64;
};

} // namespace kesto

#endif // KESTO_FLATMAP_H
