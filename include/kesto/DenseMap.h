//===- DenseMap.h - Hash maps and sets keyed by hash_value ------*- C++ -*-===//
//
// Thin layers over the standard unordered containers with a hasher that uses
// `hash_value` (kesto's or one found in the key's namespace). Iteration order
// is unspecified and may differ between runs for pointer keys: never print in
// iteration order.
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_DENSEMAP_H
#define KESTO_DENSEMAP_H

#include "kesto/Hashing.h"

#include <unordered_map>
#include <unordered_set>

namespace kesto {

template <typename T> struct DenseMapInfo {
  size_t operator()(const T &v) const {
    using kesto::hash_value;
    return static_cast<size_t>(hash_value(v));
  }
};

template <typename K, typename V, typename Hasher = DenseMapInfo<K>>
class DenseMap : public std::unordered_map<K, V, Hasher> {
  using Base = std::unordered_map<K, V, Hasher>;

public:
  using Base::Base;

  /// The mapped value, or a value-initialised V when absent.
  V lookup(const K &key) const {
    auto it = this->find(key);
    return it == this->end() ? V() : it->second;
  }
  bool contains(const K &key) const { return this->find(key) != this->end(); }
};

/// Same interface; the inline-bucket hint is accepted and ignored.
template <typename K, typename V, unsigned N = 4, typename Hasher = DenseMapInfo<K>>
using SmallDenseMap = DenseMap<K, V, Hasher>;

template <typename K, typename Hasher = DenseMapInfo<K>>
class DenseSet : public std::unordered_set<K, Hasher> {
  using Base = std::unordered_set<K, Hasher>;

public:
  using Base::Base;
  bool contains(const K &key) const { return this->find(key) != this->end(); }
};

template <typename K, unsigned N = 4, typename Hasher = DenseMapInfo<K>>
using SmallDenseSet = DenseSet<K, Hasher>;

} // namespace kesto

#endif // KESTO_DENSEMAP_H
