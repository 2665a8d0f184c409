//===- Visitors.h - Walking nested ops ---------------------------*- C++ -*-===//
//
// walk() over ops, regions and blocks. A callback may take Operation* or an
// op class (then only ops of that class are visited), and may return void or
// WalkResult to stop early or skip an op's regions.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_VISITORS_H
#define PELMO_IR_VISITORS_H

#include "pelmo/IR/Support.h"

#include <type_traits>
#include <utility>

namespace pelmo {

class Block;
class Operation;
class Region;

enum class WalkOrder { PreOrder, PostOrder };

/// What a walk callback asks for next.
class WalkResult {
  enum class Kind { Interrupt, Advance, Skip };

public:
  WalkResult(LogicalResult result = success())
      : kind(failed(result) ? Kind::Interrupt : Kind::Advance) {}

  static WalkResult interrupt() { return WalkResult(Kind::Interrupt); }
  static WalkResult advance() { return WalkResult(Kind::Advance); }
  /// Do not visit the regions of this op (pre-order walks only).
  static WalkResult skip() { return WalkResult(Kind::Skip); }

  bool wasInterrupted() const { return kind == Kind::Interrupt; }
  bool wasSkipped() const { return kind == Kind::Skip; }

private:
  explicit WalkResult(Kind kind) : kind(kind) {}
  Kind kind;
};

namespace detail {

/// The first parameter type of a callable (function pointer or lambda).
template <typename FnT> struct FirstArgument
    : FirstArgument<decltype(&std::decay_t<FnT>::operator())> {};
template <typename R, typename Arg, typename... Rest>
struct FirstArgument<R (*)(Arg, Rest...)> { using type = Arg; };
template <typename C, typename R, typename Arg, typename... Rest>
struct FirstArgument<R (C::*)(Arg, Rest...)> { using type = Arg; };
template <typename C, typename R, typename Arg, typename... Rest>
struct FirstArgument<R (C::*)(Arg, Rest...) const> { using type = Arg; };

WalkResult walkOps(Operation *op, function_ref<WalkResult(Operation *)> callback,
                   WalkOrder order);
WalkResult walkOps(Region *region, function_ref<WalkResult(Operation *)> callback,
                   WalkOrder order);
WalkResult walkOps(Block *block, function_ref<WalkResult(Operation *)> callback,
                   WalkOrder order);

template <typename T> Operation *asOperation(T *op) { return op; }

/// Adapts `callback` to the Operation*/WalkResult form and walks `root`.
template <WalkOrder Order = WalkOrder::PostOrder, typename RootT, typename FnT>
auto walk(RootT *root, FnT &&callback) {
  using ArgT = std::decay_t<typename FirstArgument<std::decay_t<FnT>>::type>;
  using RetT = decltype(callback(std::declval<ArgT>()));
  constexpr bool returnsResult = std::is_same<RetT, WalkResult>::value;
  auto adapted = [&](Operation *op) -> WalkResult {
    if constexpr (std::is_same<ArgT, Operation *>::value) {
      if constexpr (returnsResult)
        return callback(op);
      else
        return callback(op), WalkResult::advance();
    } else {
      auto typed = dyn_cast<ArgT>(op);
      if (!typed)
        return WalkResult::advance();
      if constexpr (returnsResult)
        return callback(typed);
      else
        return callback(typed), WalkResult::advance();
    }
  };
  WalkResult result = walkOps(root, adapted, Order);
  if constexpr (returnsResult)
    return result;
  else
    (void)result;
}

} // namespace detail
} // namespace pelmo

#endif // PELMO_IR_VISITORS_H
