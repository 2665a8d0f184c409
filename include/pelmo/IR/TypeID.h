//===- TypeID.h - Process-wide identity of C++ classes ----------*- C++ -*-===//
//
// A TypeID is the address of one object per class. Types, attributes, ops,
// traits, interfaces and dialects are told apart by comparing these
// addresses, so every library that shares a class must share its object: the
// implicit identity is a function-local static of an inline function (merged
// across shared objects with default visibility), and classes that want a
// fixed, exported identity use the EXPLICIT macros below.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_TYPEID_H
#define PELMO_IR_TYPEID_H

#include "kesto/TypeName.h"
#include "pelmo/IR/Support.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pelmo {

class TypeID {
  /// The storage of an identity: its only property is its address.
  struct Storage {};

public:
  /// The null identity; no class has it.
  constexpr TypeID() = default;

  template <typename T> static TypeID get();
  /// The identity of a trait template (`template <class> class Trait`).
  template <template <typename> class Trait> static TypeID get();

  static TypeID getFromOpaquePointer(const void *pointer) {
    return TypeID(static_cast<const Storage *>(pointer));
  }
  const void *getAsOpaquePointer() const { return storage; }

  explicit operator bool() const { return storage != nullptr; }
  bool operator==(TypeID other) const { return storage == other.storage; }
  bool operator!=(TypeID other) const { return storage != other.storage; }
  /// An arbitrary but stable order within one process (for sorted tables).
  bool operator<(TypeID other) const {
    return std::less<const Storage *>()(storage, other.storage);
  }

private:
  explicit constexpr TypeID(const Storage *storage) : storage(storage) {}
  const Storage *storage = nullptr;

  friend class SelfOwningTypeID;
};

inline hash_code hash_value(TypeID id) {
  return kesto::hash_value(id.getAsOpaquePointer());
}

/// An object whose own address is an identity. Used for explicit identities
/// and for identities handed out at run time (by name, by dialects).
class SelfOwningTypeID {
public:
  SelfOwningTypeID() = default;
  SelfOwningTypeID(const SelfOwningTypeID &) = delete;
  SelfOwningTypeID &operator=(const SelfOwningTypeID &) = delete;

  TypeID getTypeID() const { return TypeID(&storage); }
  operator TypeID() const { return getTypeID(); }

private:
  TypeID::Storage storage;
};

namespace detail {

/// Tag type giving trait templates an identity of their own.
template <template <typename> class Trait> struct TraitTag {};

/// Resolves the identity of T. Specialised by PELMO_DECLARE_EXPLICIT_TYPE_ID.
template <typename T, typename = void> class TypeIDResolver {
public:
  static TypeID resolveTypeID() {
    static SelfOwningTypeID id;
    return id.getTypeID();
  }
};

/// Hands out identities by qualified class name: the same name gives the same
/// identity for the life of the process, from any thread. For classes whose
/// identity is not exported by the library that defines them.
class FallbackTypeIDResolver {
public:
  static TypeID registerImplicitTypeID(StringRef qualifiedTypeName);
};

/// The compiler's spelling of T's name ("pelmo::MemRefLayoutAttrInterface"),
/// for messages only: the spelling differs between compilers. Computed once
/// per type, since interface queries pass it along on every lookup.
template <typename T> StringRef getTypeName() { return kesto::getTypeName<T>(); }

} // namespace detail

template <typename T> TypeID TypeID::get() {
  return detail::TypeIDResolver<T>::resolveTypeID();
}
template <template <typename> class Trait> TypeID TypeID::get() {
  return detail::TypeIDResolver<detail::TraitTag<Trait>>::resolveTypeID();
}

} // namespace pelmo

namespace std {
template <> struct hash<pelmo::TypeID> {
  size_t operator()(pelmo::TypeID id) const {
    return std::hash<const void *>()(id.getAsOpaquePointer());
  }
};
} // namespace std

/// Declares a fixed identity for CLASS (fully qualified). Use at global scope
/// in the header of the class; pair with PELMO_DEFINE_EXPLICIT_TYPE_ID in
/// exactly one source file of the library that owns the class.
#define PELMO_DECLARE_EXPLICIT_TYPE_ID(CLASS)                                  \
  namespace pelmo {                                                            \
  namespace detail {                                                           \
  template <> class TypeIDResolver<CLASS> {                                    \
  public:                                                                      \
    static TypeID resolveTypeID() { return id.getTypeID(); }                   \
                                                                               \
  private:                                                                     \
    static SelfOwningTypeID id;                                                \
  };                                                                           \
  }                                                                            \
  }

#define PELMO_DEFINE_EXPLICIT_TYPE_ID(CLASS)                                   \
  namespace pelmo {                                                            \
  namespace detail {                                                           \
  SelfOwningTypeID TypeIDResolver<CLASS>::id;                                  \
  }                                                                            \
  }

#endif // PELMO_IR_TYPEID_H
