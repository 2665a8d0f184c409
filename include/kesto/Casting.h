//===- Casting.h - isa / cast / dyn_cast ------------------------*- C++ -*-===//
//
// Checked down-casts driven by a static `classof` on the target class.
// Three kinds of source are supported:
//
//  * Pointers to class hierarchies: `To::classof(const From *)` (or any
//    signature accepting the pointer). cast<To>(p) yields `To *`.
//
//  * Pointers wrapped by a value class, e.g. ops over `Operation *`: when
//    `To` is itself a class constructible from the pointer, cast<To>(p)
//    yields `To(p)` by value and dyn_cast yields `To()` on a mismatch.
//
//  * Value handles (Type, Attribute, Value, ...): small classes with an
//    `explicit operator bool` that is false for the null handle and a
//    `getImpl()` accessor. The target provides `static bool classof(From)`
//    and is built, once classof has agreed, as `To(from.getImpl())` when that
//    compiles (typically through an inherited constructor that takes the base
//    storage pointer), otherwise as `To(from)`. dyn_cast returns `To()` (the
//    null handle) on a mismatch, so `To` must be default constructible.
//
//      class IntegerType : public Type { public: using Type::Type;
//        static bool classof(Type t); };
//      if (auto it = kesto::dyn_cast<IntegerType>(type)) ...
//
// Casting to a base class always succeeds without calling classof. A target
// may also provide `static To dynCastFrom(From)`, which dyn_cast then uses in
// place of classof followed by the construction (interfaces, whose test and
// handle both look up the model, use it to look once).
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_CASTING_H
#define KESTO_CASTING_H

#include <cassert>
#include <memory>
#include <type_traits>
#include <utility>

namespace kesto {

namespace detail {

template <typename T, typename = void> struct HasGetImpl : std::false_type {};
template <typename T>
struct HasGetImpl<T, std::void_t<decltype(std::declval<const T &>().getImpl())>>
    : std::true_type {};

template <typename T, typename = void> struct HasGetOperation : std::false_type {};
template <typename T>
struct HasGetOperation<
    T, std::void_t<decltype(std::declval<const T &>().getOperation())>>
    : std::true_type {};

template <typename To, typename From, typename = void>
struct BuildsFromImpl : std::false_type {};
template <typename To, typename From>
struct BuildsFromImpl<
    To, From,
    std::enable_if_t<HasGetImpl<From>::value &&
                     std::is_constructible<
                         To, decltype(std::declval<const From &>().getImpl())>::value>>
    : std::true_type {};

/// Whether `To` finds and builds itself from a `From` in one step
/// (`static To dynCastFrom(From)`, the null handle on a mismatch): targets
/// whose test and construction do the same lookup provide it.
template <typename To, typename From, typename = void>
struct HasDynCastFrom : std::false_type {};
// The result must be `To` itself: a class deriving from such a target
// inherits the base's hook, which knows nothing of its own classof.
template <typename To, typename From>
struct HasDynCastFrom<To, From,
                      std::void_t<decltype(To::dynCastFrom(std::declval<const From &>()))>>
    : std::is_same<decltype(To::dynCastFrom(std::declval<const From &>())), To> {};

template <typename To, typename From, typename = void>
struct HasClassof : std::false_type {};
template <typename To, typename From>
struct HasClassof<To, From,
                  std::void_t<decltype(To::classof(std::declval<const From &>()))>>
    : std::true_type {};

/// The result of casting a `From` to `To`.
template <typename To, typename From, typename = void> struct CastResult;
// Pointer source, pointer result (class hierarchies).
template <typename To, typename From>
struct CastResult<To, From *,
                  std::enable_if_t<!std::is_constructible<To, From *>::value ||
                                   std::is_pointer<To>::value>> {
  using type = std::conditional_t<std::is_const<From>::value, const To *, To *>;
};
// Pointer source wrapped by a value class (ops over Operation *).
template <typename To, typename From>
struct CastResult<To, From *,
                  std::enable_if_t<std::is_constructible<To, From *>::value &&
                                   !std::is_pointer<To>::value>> {
  using type = To;
};

template <typename To, typename From> constexpr bool isPointerResult() {
  return std::is_pointer<typename CastResult<To, From>::type>::value;
}

// --- isa ---------------------------------------------------------------------

template <typename To, typename From> bool isaPointer(From *p) {
  assert(p && "isa<> used on a null pointer");
  if constexpr (std::is_base_of<To, std::remove_cv_t<From>>::value)
    return true;
  else
    return To::classof(p);
}

template <typename To, typename From> bool isaValue(const From &v) {
  if constexpr (std::is_base_of<To, From>::value) {
    return true;
  } else if constexpr (!HasClassof<To, From>::value &&
                       HasGetOperation<From>::value) {
    // An op handle: test the underlying operation.
    return isaPointer<To>(v.getOperation());
  } else {
    return To::classof(v);
  }
}

template <typename To, typename From> bool isaOne(const From &v) {
  if constexpr (std::is_pointer<From>::value)
    return isaPointer<To>(v);
  else
    return isaValue<To>(v);
}

// --- cast --------------------------------------------------------------------

template <typename To, typename From> auto castPointer(From *p) {
  using R = typename CastResult<To, From *>::type;
  if constexpr (std::is_pointer<R>::value)
    return static_cast<R>(p);
  else
    return To(p);
}

template <typename To, typename From> To castValue(const From &v) {
  if constexpr (std::is_base_of<To, From>::value)
    return To(v);
  else if constexpr (BuildsFromImpl<To, From>::value)
    return To(v.getImpl());
  else if constexpr (std::is_constructible<To, const From &>::value)
    return To(v);
  else
    return castPointer<To>(v.getOperation());
}

} // namespace detail

/// True if `v` is an instance of any of `To...`. `v` must not be null.
template <typename... To, typename From> bool isa(const From &v) {
  static_assert(sizeof...(To) > 0, "isa<> needs at least one class");
  return (detail::isaOne<To>(v) || ...);
}

/// Like isa<>, but false for a null pointer or a null handle.
template <typename... To, typename From> bool isa_and_nonnull(const From &v) {
  if (!v)
    return false;
  return isa<To...>(v);
}
template <typename... To, typename From> bool isa_and_present(const From &v) {
  return isa_and_nonnull<To...>(v);
}

/// Checked cast; the argument must be non-null and an instance of `To`.
template <typename To, typename From> auto cast(From *p) {
  assert(detail::isaPointer<To>(p) && "cast<Ty>() argument of incompatible type!");
  return detail::castPointer<To>(p);
}
template <typename To, typename From,
          typename = std::enable_if_t<!std::is_pointer<From>::value>>
To cast(const From &v) {
  assert(detail::isaValue<To>(v) && "cast<Ty>() argument of incompatible type!");
  return detail::castValue<To>(v);
}
/// References to class hierarchies cast to references.
template <typename To, typename From,
          typename = std::enable_if_t<std::is_base_of<From, To>::value &&
                                      !std::is_same<From, To>::value &&
                                      std::is_polymorphic<From>::value>>
To &cast(From &r) {
  assert(To::classof(&r) && "cast<Ty>() argument of incompatible type!");
  return static_cast<To &>(r);
}

/// Null (or the null handle) when `v` is not an instance of `To`.
template <typename To, typename From> auto dyn_cast(From *p) {
  using R = typename detail::CastResult<To, From *>::type;
  if constexpr (!std::is_pointer<R>::value && detail::HasDynCastFrom<To, From *>::value) {
    assert(p && "dyn_cast<> used on a null pointer");
    return To::dynCastFrom(p);
  } else {
    return detail::isaPointer<To>(p) ? detail::castPointer<To>(p) : R();
  }
}
template <typename To, typename From,
          typename = std::enable_if_t<!std::is_pointer<From>::value>>
To dyn_cast(const From &v) {
  if constexpr (!std::is_base_of<To, From>::value && detail::HasDynCastFrom<To, From>::value)
    return To::dynCastFrom(v);
  else
    return detail::isaValue<To>(v) ? detail::castValue<To>(v) : To();
}

/// Like cast<>, but passes a null pointer or handle through.
template <typename To, typename From> auto cast_if_present(From *p) {
  using R = typename detail::CastResult<To, From *>::type;
  return p ? cast<To>(p) : R();
}
template <typename To, typename From,
          typename = std::enable_if_t<!std::is_pointer<From>::value>>
To cast_if_present(const From &v) {
  return v ? cast<To>(v) : To();
}

/// Like dyn_cast<>, but accepts a null pointer or handle (yielding null).
template <typename To, typename From> auto dyn_cast_if_present(From *p) {
  using R = typename detail::CastResult<To, From *>::type;
  return p ? dyn_cast<To>(p) : R();
}
template <typename To, typename From,
          typename = std::enable_if_t<!std::is_pointer<From>::value>>
To dyn_cast_if_present(const From &v) {
  return v ? dyn_cast<To>(v) : To();
}
template <typename To, typename From> auto dyn_cast_or_null(From &&v) {
  return dyn_cast_if_present<To>(std::forward<From>(v));
}

} // namespace kesto

#endif // KESTO_CASTING_H
