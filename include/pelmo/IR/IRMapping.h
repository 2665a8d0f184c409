//===- IRMapping.h - Old-to-new correspondences for cloning -----*- C++ -*-===//
//
// Records which new value, block or op stands for an old one while IR is
// cloned or inlined.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_IRMAPPING_H
#define PELMO_IR_IRMAPPING_H

#include "pelmo/IR/Value.h"

#include <iterator>
#include <unordered_map>
#include <utility>

namespace pelmo {

class Block;
class Operation;

class IRMapping {
public:
  void map(Value from, Value to) { valueMap[from] = to; }
  void map(Block *from, Block *to) { blockMap[from] = to; }
  void map(Operation *from, Operation *to) { operationMap[from] = to; }
  /// Maps each `from[i]` to `to[i]`; the ranges have the same length.
  template <typename FromRange, typename ToRange,
            typename = decltype(std::begin(std::declval<FromRange &>())),
            typename = decltype(std::begin(std::declval<ToRange &>()))>
  void map(FromRange &&from, ToRange &&to) {
    auto toIt = std::begin(to);
    for (auto it = std::begin(from), e = std::end(from); it != e; ++it, ++toIt)
      map(*it, *toIt);
  }

  /// The mapped value, or null.
  Value lookupOrNull(Value from) const { return find(valueMap, from, Value()); }
  Block *lookupOrNull(Block *from) const { return find(blockMap, from, (Block *)nullptr); }
  Operation *lookupOrNull(Operation *from) const {
    return find(operationMap, from, (Operation *)nullptr);
  }
  /// The mapped object, or `from` itself.
  Value lookupOrDefault(Value from) const { return find(valueMap, from, from); }
  Block *lookupOrDefault(Block *from) const { return find(blockMap, from, from); }
  Operation *lookupOrDefault(Operation *from) const { return find(operationMap, from, from); }
  /// The mapped object; `from` must be mapped.
  template <typename T> T lookup(T from) const { return lookupOrNull(from); }

  bool contains(Value from) const { return valueMap.count(from) != 0; }
  bool contains(Block *from) const { return blockMap.count(from) != 0; }
  bool contains(Operation *from) const { return operationMap.count(from) != 0; }

  void erase(Value from) { valueMap.erase(from); }
  void erase(Block *from) { blockMap.erase(from); }
  void erase(Operation *from) { operationMap.erase(from); }
  void clear() {
    valueMap.clear();
    blockMap.clear();
    operationMap.clear();
  }

  const std::unordered_map<Value, Value> &getValueMap() const { return valueMap; }
  const std::unordered_map<Block *, Block *> &getBlockMap() const { return blockMap; }
  const std::unordered_map<Operation *, Operation *> &getOperationMap() const {
    return operationMap;
  }

private:
  template <typename MapT, typename KeyT>
  static KeyT find(const MapT &map, KeyT key, KeyT fallback) {
    auto it = map.find(key);
    return it == map.end() ? fallback : it->second;
  }

  std::unordered_map<Value, Value> valueMap;
  std::unordered_map<Block *, Block *> blockMap;
  std::unordered_map<Operation *, Operation *> operationMap;
};

} // namespace pelmo

#endif // PELMO_IR_IRMAPPING_H
