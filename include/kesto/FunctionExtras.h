//===- FunctionExtras.h - Callable wrappers ---------------------*- C++ -*-===//
//
// function_ref<R(Args...)>: a non-owning reference to a callable, two
// pointers wide, for callbacks that do not outlive the call.
// unique_function<R(Args...)>: an owning, move-only callable (it can hold
// lambdas that capture move-only state, unlike std::function).
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_FUNCTIONEXTRAS_H
#define KESTO_FUNCTIONEXTRAS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace kesto {

// Declared without a body, so a type argument that is not of the form Ret(Params...) fails to
// compile where it is used.
template <typename Fn> class function_ref;

template <typename Ret, typename... Params> class function_ref<Ret(Params...)> {
  // Null marks the empty state. Otherwise it is the callbackFn instantiation that knows the type
  // behind Callable, so the two fields must be set together.
  Ret (*Callback)(intptr_t callable, Params... params) = nullptr;
  intptr_t Callable = 0;

  // Turns the stored integer back into a pointer to Callee and calls through it. One instantiation
  // exists per callable type, which lets the class itself stay free of that type.
  template <typename Callee>
  static Ret callbackFn(intptr_t callable, Params... params) {
    return (*reinterpret_cast<Callee *>(callable))(std::forward<Params>(params)...);
  }

public:
  function_ref() = default;
  function_ref(std::nullptr_t) {}

  // Stores the address of the argument and takes no copy, so a lambda written in a call's argument
  // list lives just until that full expression ends. The first condition turns away function_ref
  // arguments; without it, copying a non-const function_ref would pick this overload and point at
  // the source object instead of copying its two fields.
  template <typename Callee,
            typename = std::enable_if_t<
                !std::is_same<std::remove_cv_t<std::remove_reference_t<Callee>>,
                              function_ref>::value>,
            typename = std::enable_if_t<
                std::is_void<Ret>::value ||
                std::is_convertible<std::invoke_result_t<Callee, Params...>,
                                    Ret>::value>>
  function_ref(Callee &&callable)
      : Callback(callbackFn<std::remove_reference_t<Callee>>),
        Callable(reinterpret_cast<intptr_t>(&callable)) {}

  // The reference must be non-empty, since Callback is called without a test.
  Ret operator()(Params... params) const {
    return Callback(Callable, std::forward<Params>(params)...);
  }
  explicit operator bool() const { return Callback; }
};

template <typename Fn> class unique_function;

namespace detail {
template <typename Ret, typename... Params> struct UniqueFunctionConcept {
  virtual ~UniqueFunctionConcept() = default;
  // Parameters arrive as Params && because a virtual method cannot deduce them: an int binds as
  // int &&, while an int & collapses to int & and stays an lvalue.
  virtual Ret call(Params &&...params) = 0;
};
template <typename Callee, typename Ret, typename... Params>
struct UniqueFunctionModel final : UniqueFunctionConcept<Ret, Params...> {
  explicit UniqueFunctionModel(Callee &&c) : Fn(std::move(c)) {}
  explicit UniqueFunctionModel(const Callee &c) : Fn(c) {}
  Ret call(Params &&...params) override {
    return Fn(std::forward<Params>(params)...);
  }
  Callee Fn;
};

template <typename Ret, typename... Params> class UniqueFunctionBase {
public:
  UniqueFunctionBase() = default;
  UniqueFunctionBase(std::nullptr_t) {}
  template <typename Callee>
  explicit UniqueFunctionBase(Callee &&c) {
    using Decayed = std::decay_t<Callee>;
    // A null function pointer leaves Impl null, so the wrapper tests false instead of holding a
    // target that cannot be called.
    if constexpr (std::is_pointer<Decayed>::value ||
                  std::is_member_pointer<Decayed>::value)
      if (!c)
        return;
    Impl.reset(new UniqueFunctionModel<Decayed, Ret, Params...>(
        std::forward<Callee>(c)));
  }
  // Moving the unique_ptr nulls the source, so a moved-from wrapper is empty.
  UniqueFunctionBase(UniqueFunctionBase &&) = default;
  UniqueFunctionBase &operator=(UniqueFunctionBase &&) = default;

  explicit operator bool() const { return bool(Impl); }

protected:
  // Requires a held callable. The method can be const because a const unique_ptr still gives
  // non-const access to what it owns.
  Ret invoke(Params... params) const {
    return Impl->call(std::forward<Params>(params)...);
  }

private:
  std::unique_ptr<UniqueFunctionConcept<Ret, Params...>> Impl;
};

template <typename Callee, typename Owner>
using EnableUnlessSame = std::enable_if_t<
    !std::is_same<std::remove_cv_t<std::remove_reference_t<Callee>>, Owner>::value>;
} // namespace detail

template <typename Ret, typename... Params>
class unique_function<Ret(Params...)>
    : public detail::UniqueFunctionBase<Ret, Params...> {
  using Base = detail::UniqueFunctionBase<Ret, Params...>;

public:
  unique_function() = default;
  unique_function(std::nullptr_t) {}
  // Invocability is tested on Callee & because the stored object is called as an lvalue, whatever
  // was passed in.
  template <typename Callee,
            typename = detail::EnableUnlessSame<Callee, unique_function>,
            typename = std::enable_if_t<std::is_invocable<Callee &, Params...>::value>>
  unique_function(Callee &&c) : Base(std::forward<Callee>(c)) {}
  unique_function(unique_function &&) = default;
  unique_function &operator=(unique_function &&) = default;
  unique_function(const unique_function &) = delete;
  unique_function &operator=(const unique_function &) = delete;

  // Callable through a const reference too, so records holding one can stay
  // const; constness of the held callable is not tracked.
  Ret operator()(Params... params) const {
    return this->invoke(std::forward<Params>(params)...);
  }
};

/// The const-callable flavour: the held callable is invoked from const code.
template <typename Ret, typename... Params>
class unique_function<Ret(Params...) const>
    : public detail::UniqueFunctionBase<Ret, Params...> {
  using Base = detail::UniqueFunctionBase<Ret, Params...>;

public:
  unique_function() = default;
  unique_function(std::nullptr_t) {}
  // Testing const Callee & rejects callables whose call operator is non-const, such as a mutable
  // lambda.
  template <typename Callee,
            typename = detail::EnableUnlessSame<Callee, unique_function>,
            typename = std::enable_if_t<std::is_invocable<const Callee &, Params...>::value>>
  unique_function(Callee &&c) : Base(std::forward<Callee>(c)) {}
  unique_function(unique_function &&) = default;
  unique_function &operator=(unique_function &&) = default;
  unique_function(const unique_function &) = delete;
  unique_function &operator=(const unique_function &) = delete;

  Ret operator()(Params... params) const {
    return this->invoke(std::forward<Params>(params)...);
  }
};

} // namespace kesto

#endif // KESTO_FUNCTIONEXTRAS_H
