//===- NameTable.h - Flat hash map from source names to indices --*- C++ -*-===//
//
// The parser looks up a name for nearly every token it reads (SSA values,
// cached types and identifiers); an open-addressing table keeps a lookup to
// one or two cache lines and allocates only when it grows.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_LIB_PARSER_NAMETABLE_H
#define PELMO_LIB_PARSER_NAMETABLE_H

#include "kesto/StringRef.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace pelmo {
namespace detail {

/// Maps names (views that outlive the table, e.g. into the source buffer)
/// to 32-bit values. Linear probing with backward-shift deletion, so erasing
/// leaves no tombstones behind.
class NameTable {
public:
  static constexpr uint32_t kNotFound = ~0u;

  uint32_t lookup(kesto::StringRef name) const {
    if (slots.empty())
      return kNotFound;
    uint64_t h = hash(name);
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot &slot = slots[i];
      if (!slot.data)
        return kNotFound;
      if (slot.hash == h && matches(slot, name))
        return slot.value;
    }
  }

  /// Sets `name` to `value`, adding it when absent.
  void set(kesto::StringRef name, uint32_t value) {
    if ((count + 1) * 4 > slots.size() * 3)
      grow();
    uint64_t h = hash(name);
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot &slot = slots[i];
      if (!slot.data) {
        slot = Slot{name.data() ? name.data() : "", uint32_t(name.size()), value, h};
        ++count;
        return;
      }
      if (slot.hash == h && matches(slot, name)) {
        slot.value = value;
        return;
      }
    }
  }

  void erase(kesto::StringRef name) {
    if (slots.empty())
      return;
    uint64_t h = hash(name);
    size_t i = h & mask;
    for (;; i = (i + 1) & mask) {
      if (!slots[i].data)
        return;
      if (slots[i].hash == h && matches(slots[i], name))
        break;
    }
    // Pull later members of the probe run back over the hole.
    size_t hole = i;
    for (size_t j = (hole + 1) & mask; slots[j].data; j = (j + 1) & mask) {
      size_t home = slots[j].hash & mask;
      bool movable = hole <= j ? (home <= hole || home > j)
                               : (home <= hole && home > j);
      if (movable) {
        slots[hole] = slots[j];
        hole = j;
      }
    }
    slots[hole] = Slot();
    --count;
  }

  /// Keeps the names for which `keep(name, value)` holds, in one pass over
  /// the table (cheaper than erasing most names one by one).
  template <typename KeepFn> void retainIf(KeepFn &&keep) {
    std::vector<Slot> old = std::move(slots);
    slots.assign(old.size(), Slot());
    count = 0;
    for (const Slot &slot : old) {
      if (!slot.data ||
          !keep(kesto::StringRef(slot.data, slot.size), slot.value))
        continue;
      for (size_t i = slot.hash & mask;; i = (i + 1) & mask) {
        if (!slots[i].data) {
          slots[i] = slot;
          ++count;
          break;
        }
      }
    }
  }

  size_t size() const { return count; }
  void clear() {
    slots.clear();
    count = 0;
    mask = 0;
  }

private:
  struct Slot {
    const char *data = nullptr;
    uint32_t size = 0;
    uint32_t value = 0;
    uint64_t hash = 0;
  };

  static uint64_t hash(kesto::StringRef name) {
    // Eight bytes at a time: names are short, so this is one or two rounds.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ name.size();
    const char *p = name.data();
    size_t n = name.size();
    while (n >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      h = (h ^ word) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
      p += 8;
      n -= 8;
    }
    if (n) {
      uint64_t word = 0;
      std::memcpy(&word, p, n);
      h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    }
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
  }
  static bool matches(const Slot &slot, kesto::StringRef name) {
    return slot.size == name.size() &&
           std::memcmp(slot.data, name.data(), name.size()) == 0;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots);
    slots.assign(old.empty() ? 16 : old.size() * 2, Slot());
    mask = slots.size() - 1;
    count = 0;
    for (const Slot &slot : old) {
      if (!slot.data)
        continue;
      for (size_t i = slot.hash & mask;; i = (i + 1) & mask) {
        if (!slots[i].data) {
          slots[i] = slot;
          ++count;
          break;
        }
      }
    }
  }

  std::vector<Slot> slots;
  size_t count = 0;
  size_t mask = 0;
};

} // namespace detail
} // namespace pelmo

#endif // PELMO_LIB_PARSER_NAMETABLE_H
