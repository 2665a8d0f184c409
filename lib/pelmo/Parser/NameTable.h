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
#include <algorithm>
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

  /// `numberedSigil`, when set, makes names of that character followed by a
  /// decimal number (`%0`, `%17`: what the printer writes) live in an array
  /// indexed by the number, which needs no hashing and keeps neighbouring
  /// names in neighbouring memory.
  explicit NameTable(char numberedSigil = 0) : numberedSigil(numberedSigil) {}

  uint32_t lookup(kesto::StringRef name) const {
    uint32_t number;
    if (getNumber(name, number) && number < numbered.size())
      return numbered[number].data ? numbered[number].value : kNotFound;
    return hashedLookup(name);
  }

  /// Sets `name` to `value`, adding it when absent.
  void set(kesto::StringRef name, uint32_t value) {
    uint32_t number;
    if (getNumber(name, number) && reserveNumber(number)) {
      Slot &slot = numbered[number];
      if (!slot.data)
        ++numberedCount;
      slot = Slot{name.data(), uint32_t(name.size()), value};
      return;
    }
    hashedSet(name, value);
  }

  void erase(kesto::StringRef name) {
    uint32_t number;
    if (getNumber(name, number) && number < numbered.size()) {
      if (numbered[number].data)
        --numberedCount;
      numbered[number] = Slot();
      return;
    }
    hashedErase(name);
  }

  /// Keeps the names for which `keep(name, value)` holds, in one pass over
  /// the table (cheaper than erasing most names one by one). The table is
  /// rebuilt at the survivors' size, so a finished region gives its memory back.
  template <typename KeepFn> void retainIf(KeepFn &&keep) {
    std::vector<Slot> kept;
    for (const std::vector<Slot> *from : {&numbered, &slots})
      for (const Slot &slot : *from)
        if (slot.data && keep(slot.name(), slot.value))
          kept.push_back(slot);
    clear();
    for (const Slot &slot : kept)
      set(slot.name(), slot.value);
  }

  size_t size() const { return count + numberedCount; }
  void clear() {
    std::vector<Slot>().swap(slots);
    std::vector<Slot>().swap(numbered);
    count = 0;
    numberedCount = 0;
    mask = 0;
  }

private:
  uint32_t hashedLookup(kesto::StringRef name) const {
    if (slots.empty())
      return kNotFound;
    for (size_t i = hash(name) & mask;; i = (i + 1) & mask) {
      const Slot &slot = slots[i];
      if (!slot.data)
        return kNotFound;
      if (matches(slot, name))
        return slot.value;
    }
  }

  void hashedSet(kesto::StringRef name, uint32_t value) {
    if ((count + 1) * 4 > slots.size() * 3)
      grow();
    for (size_t i = hash(name) & mask;; i = (i + 1) & mask) {
      Slot &slot = slots[i];
      if (!slot.data) {
        slot = Slot{name.data() ? name.data() : "", uint32_t(name.size()), value};
        ++count;
        return;
      }
      if (matches(slot, name)) {
        slot.value = value;
        return;
      }
    }
  }

  void hashedErase(kesto::StringRef name) {
    if (slots.empty())
      return;
    size_t i = hash(name) & mask;
    for (;; i = (i + 1) & mask) {
      if (!slots[i].data)
        return;
      if (matches(slots[i], name))
        break;
    }
    // Pull later members of the probe run back over the hole.
    size_t hole = i;
    for (size_t j = (hole + 1) & mask; slots[j].data; j = (j + 1) & mask) {
      size_t home = hash(slots[j].name()) & mask;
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

  /// Sixteen bytes: the hash is not kept, since names are short and
  /// rehashing them on growth costs less than the memory for every slot.
  struct Slot {
    const char *data = nullptr;
    uint32_t size = 0;
    uint32_t value = 0;

    kesto::StringRef name() const { return kesto::StringRef(data, size); }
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
      // The last one to seven bytes in at most two loads, which may overlap:
      // for a given size (already in `h`) the word still tells them apart.
      uint64_t word;
      if (n >= 4) {
        uint32_t low, high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + n - 4, 4);
        word = low | (uint64_t(high) << 32);
      } else {
        word = uint8_t(p[0]) | (uint64_t(uint8_t(p[n / 2])) << 8) |
               (uint64_t(uint8_t(p[n - 1])) << 16);
      }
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

  /// Whether `name` is the sigil and a decimal number without leading
  /// zeros (`%07` is a different name from `%7`), stored in `number`.
  bool getNumber(kesto::StringRef name, uint32_t &number) const {
    size_t n = name.size();
    if (!numberedSigil || n < 2 || n > 10 || name[0] != numberedSigil ||
        (name[1] == '0' && n > 2))
      return false;
    uint32_t value = 0;
    for (size_t i = 1; i < n; ++i) {
      unsigned digit = unsigned(name[i]) - '0';
      if (digit > 9)
        return false;
      value = value * 10 + digit;
    }
    number = value;
    return true;
  }

  /// Makes room for `number` in the array unless that would leave it mostly
  /// empty (a lone `%9999999` stays hashed, so memory follows the names).
  /// Hashed names that the grown array now covers move into it.
  bool reserveNumber(uint32_t number) {
    if (number < numbered.size())
      return true;
    if (number >= 2 * (numberedCount + 64))
      return false;
    size_t oldSize = numbered.size();
    numbered.resize(std::max<size_t>(number + 1, oldSize * 2));
    if (count == 0)
      return true;
    std::vector<Slot> moved;
    uint32_t movedNumber = 0;
    for (const Slot &slot : slots)
      if (slot.data && getNumber(slot.name(), movedNumber) &&
          movedNumber < numbered.size())
        moved.push_back(slot);
    for (const Slot &slot : moved) {
      hashedErase(slot.name());
      getNumber(slot.name(), movedNumber);
      numbered[movedNumber] = slot;
      ++numberedCount;
    }
    return true;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots);
    slots.assign(old.empty() ? 16 : old.size() * 2, Slot());
    mask = slots.size() - 1;
    count = 0;
    for (const Slot &slot : old) {
      if (!slot.data)
        continue;
      for (size_t i = hash(slot.name()) & mask;; i = (i + 1) & mask) {
        if (!slots[i].data) {
          slots[i] = slot;
          ++count;
          break;
        }
      }
    }
  }

  std::vector<Slot> slots; // hashed names
  size_t count = 0;
  size_t mask = 0;
  std::vector<Slot> numbered; // numbered names, by number
  size_t numberedCount = 0;
  char numberedSigil;
};

} // namespace detail
} // namespace pelmo

#endif // PELMO_LIB_PARSER_NAMETABLE_H
