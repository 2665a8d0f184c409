//===- PatternMatch.h - Rewrite patterns and the rewriter -------*- C++ -*-===//
//
// A RewritePattern matches one op (by root name, interface, trait, or any
// op) and rewrites it through a PatternRewriter, which is an OpBuilder that
// tells a listener about every change so that drivers can keep track of the
// IR. RewritePatternSet owns patterns until a driver freezes them.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_REWRITE_PATTERNMATCH_H
#define PELMO_REWRITE_PATTERNMATCH_H

#include "kesto/TypeName.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/OpDefinition.h"
#include "pelmo/IR/Operation.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace pelmo {

class PatternRewriter;

//===----------------------------------------------------------------------===//
// PatternBenefit
//===----------------------------------------------------------------------===//

/// How much a pattern is preferred over others on the same op; higher goes
/// first. A pattern that can never match is dropped when patterns are frozen.
class PatternBenefit {
  static constexpr unsigned short kImpossible = std::numeric_limits<unsigned short>::max();

public:
  PatternBenefit() = default;
  PatternBenefit(unsigned benefit)
      : representation(benefit >= kImpossible ? kImpossible - 1
                                              : static_cast<unsigned short>(benefit)) {}

  static PatternBenefit impossibleToMatch() {
    PatternBenefit benefit;
    benefit.representation = kImpossible;
    return benefit;
  }
  bool isImpossibleToMatch() const { return representation == kImpossible; }
  /// The benefit; not meaningful for a pattern that cannot match.
  unsigned short getBenefit() const { return representation; }

  friend bool operator==(PatternBenefit a, PatternBenefit b) {
    return a.representation == b.representation;
  }
  friend bool operator!=(PatternBenefit a, PatternBenefit b) { return !(a == b); }
  friend bool operator<(PatternBenefit a, PatternBenefit b) {
    return a.representation < b.representation;
  }
  friend bool operator>(PatternBenefit a, PatternBenefit b) { return b < a; }
  friend bool operator<=(PatternBenefit a, PatternBenefit b) { return !(b < a); }
  friend bool operator>=(PatternBenefit a, PatternBenefit b) { return !(a < b); }

private:
  unsigned short representation = kImpossible;
};

//===----------------------------------------------------------------------===//
// Pattern
//===----------------------------------------------------------------------===//

/// Tags selecting what a pattern's root is, when it is not one op name.
struct MatchAnyOpTypeTag {};
struct MatchInterfaceOpTypeTag {};
struct MatchTraitOpTypeTag {};

/// What every pattern has: its root, benefit, context, the names of the ops
/// it may create, and a debug name and labels for tracing.
class Pattern {
public:
  enum class RootKind { OperationName, Any, Interface, Trait };

  RootKind getRootKindTag() const { return rootKind; }
  /// The root op name of a pattern rooted at one name.
  std::optional<OperationName> getRootKind() const {
    if (rootKind == RootKind::OperationName)
      return rootName;
    return std::nullopt;
  }
  /// The interface identity of a pattern rooted at an interface.
  std::optional<TypeID> getRootInterfaceID() const {
    if (rootKind == RootKind::Interface)
      return rootID;
    return std::nullopt;
  }
  /// The trait identity of a pattern rooted at a trait.
  std::optional<TypeID> getRootTraitID() const {
    if (rootKind == RootKind::Trait)
      return rootID;
    return std::nullopt;
  }
  bool matchesAnyOp() const { return rootKind == RootKind::Any; }

  PatternBenefit getBenefit() const { return benefit; }
  PelmoContext *getContext() const { return context; }
  ArrayRef<OperationName> getGeneratedOps() const { return generatedOps; }

  StringRef getDebugName() const { return debugName; }
  void setDebugName(StringRef name) { debugName = name.str(); }
  ArrayRef<std::string> getDebugLabels() const { return debugLabels; }
  void addDebugLabels(ArrayRef<StringRef> labels);
  void addDebugLabels(StringRef label) { addDebugLabels(ArrayRef<StringRef>(label)); }

protected:
  /// Rooted at the op named `rootName`.
  Pattern(StringRef rootName, PatternBenefit benefit, PelmoContext *context,
          ArrayRef<StringRef> generatedNames = {});
  /// Rooted at every op.
  Pattern(MatchAnyOpTypeTag, PatternBenefit benefit, PelmoContext *context,
          ArrayRef<StringRef> generatedNames = {});
  /// Rooted at every op implementing the interface `interfaceID`.
  Pattern(MatchInterfaceOpTypeTag, TypeID interfaceID, PatternBenefit benefit,
          PelmoContext *context, ArrayRef<StringRef> generatedNames = {});
  /// Rooted at every op with the trait `traitID`.
  Pattern(MatchTraitOpTypeTag, TypeID traitID, PatternBenefit benefit, PelmoContext *context,
          ArrayRef<StringRef> generatedNames = {});

private:
  Pattern(RootKind kind, std::optional<OperationName> name, TypeID id, PatternBenefit benefit,
          PelmoContext *context, ArrayRef<StringRef> generatedNames);

  RootKind rootKind;
  // Meaningful for RootKind::OperationName only.
  std::optional<OperationName> rootName;
  // Meaningful for RootKind::Interface and RootKind::Trait only.
  TypeID rootID;
  PatternBenefit benefit;
  PelmoContext *context;
  SmallVector<OperationName, 2> generatedOps;
  std::string debugName;
  SmallVector<std::string, 0> debugLabels;
};

//===----------------------------------------------------------------------===//
// RewritePattern
//===----------------------------------------------------------------------===//

/// A pattern that rewrites the op it matches. Patterns are shared read-only
/// by drivers (possibly on several threads), hence the const hooks.
class RewritePattern : public Pattern {
public:
  virtual ~RewritePattern();

  /// Rewrites `op` through `rewriter` and succeeds, or fails having changed
  /// nothing.
  virtual LogicalResult matchAndRewrite(Operation *op, PatternRewriter &rewriter) const = 0;

  /// Makes a pattern of class T; T's type name becomes its debug name when
  /// its constructor left none.
  template <typename T, typename... Args> static std::unique_ptr<T> create(Args &&...args) {
    std::unique_ptr<T> pattern = std::make_unique<T>(std::forward<Args>(args)...);
    if (pattern->getDebugName().empty())
      pattern->setDebugName(kesto::getTypeName<T>());
    return pattern;
  }

protected:
  using Pattern::Pattern;

private:
  // Pins the vtable to the library.
  virtual void anchor();
};

namespace detail {
/// Casts the matched op to SourceOp (an op class or an op interface) and
/// hands it to the typed matchAndRewrite.
template <typename SourceOp> class OpOrInterfaceRewritePatternBase : public RewritePattern {
public:
  using RewritePattern::RewritePattern;

  LogicalResult matchAndRewrite(Operation *op, PatternRewriter &rewriter) const final {
    return matchAndRewrite(cast<SourceOp>(op), rewriter);
  }
  virtual LogicalResult matchAndRewrite(SourceOp op, PatternRewriter &rewriter) const = 0;
};
} // namespace detail

/// A pattern rooted at the op class SourceOp.
template <typename SourceOp>
class OpRewritePattern : public detail::OpOrInterfaceRewritePatternBase<SourceOp> {
public:
  OpRewritePattern(PelmoContext *context, PatternBenefit benefit = 1,
                   ArrayRef<StringRef> generatedNames = {})
      : detail::OpOrInterfaceRewritePatternBase<SourceOp>(SourceOp::getOperationName(), benefit,
                                                          context, generatedNames) {}
};

/// A pattern rooted at every op implementing the interface SourceOp.
template <typename SourceOp>
class OpInterfaceRewritePattern : public detail::OpOrInterfaceRewritePatternBase<SourceOp> {
public:
  OpInterfaceRewritePattern(PelmoContext *context, PatternBenefit benefit = 1)
      : detail::OpOrInterfaceRewritePatternBase<SourceOp>(
            MatchInterfaceOpTypeTag(), SourceOp::getInterfaceID(), benefit, context) {}
};

//===----------------------------------------------------------------------===//
// RewriterBase
//===----------------------------------------------------------------------===//

/// An OpBuilder through which every IR change is made, so that its listener
/// hears about insertions, in-place modifications, replacements, erasures
/// and the reasons patterns give for not matching.
class RewriterBase : public OpBuilder {
public:
  struct Listener : public OpBuilder::Listener {
    Listener() : OpBuilder::Listener(Kind::RewriterBaseListener) {}
    ~Listener() override;

    /// `op` was changed in place (operands, attributes, properties).
    virtual void notifyOperationModified(Operation *op);
    /// Every use of `op`'s results is about to be replaced by `replacement`;
    /// `op` is erased next.
    virtual void notifyOperationReplaced(Operation *op, ValueRange replacement);
    /// Defaults to the value form with `replacement`'s results.
    virtual void notifyOperationReplaced(Operation *op, Operation *replacement);
    /// `op` is about to be erased (its nested ops were reported first).
    virtual void notifyOperationErased(Operation *op);
    /// `block` is about to be erased (its ops were reported first).
    virtual void notifyBlockErased(Block *block);
    /// A pattern is about to be tried on `op`, and how it ended.
    virtual void notifyPatternBegin(const Pattern &pattern, Operation *op);
    virtual void notifyPatternEnd(const Pattern &pattern, LogicalResult status);
    /// A pattern did not match; `reasonCallback` writes why into a diagnostic.
    virtual void notifyMatchFailure(Location loc, function_ref<void(Diagnostic &)> reasonCallback);

    static bool classof(const OpBuilder::Listener *base) {
      return base->getKind() == Kind::RewriterBaseListener;
    }
  };

  //===--------------------------------------------------------------------===//
  // Replacing and erasing
  //===--------------------------------------------------------------------===//

  /// Replaces every use of `op`'s results by `newValues` (one per result)
  /// and erases `op`.
  virtual void replaceOp(Operation *op, ValueRange newValues);
  /// Likewise with `newOp`'s results.
  virtual void replaceOp(Operation *op, Operation *newOp);

  /// Creates OpTy at `op`'s location and the insertion point, and replaces
  /// `op` by it.
  template <typename OpTy, typename... Args>
  OpTy replaceOpWithNewOp(Operation *op, Args &&...args) {
    OpTy newOp = create<OpTy>(op->getLoc(), std::forward<Args>(args)...);
    replaceOp(op, newOp.getOperation());
    return newOp;
  }

  /// Erases `op` and the ops nested in it; its results must have no uses.
  virtual void eraseOp(Operation *op);
  /// Erases `block` and its ops; its arguments must have no uses.
  virtual void eraseBlock(Block *block);

  //===--------------------------------------------------------------------===//
  // In-place modification
  //===--------------------------------------------------------------------===//

  /// Brackets a change of `op` made directly on it.
  virtual void startOpModification(Operation *op);
  virtual void finalizeOpModification(Operation *op);
  virtual void cancelOpModification(Operation *op);

  /// Runs `callable`, which changes `root` in place, inside start/finalize.
  template <typename CallableT> void modifyOpInPlace(Operation *root, CallableT &&callable) {
    startOpModification(root);
    callable();
    finalizeOpModification(root);
  }
  template <typename OpTy, typename CallableT,
            std::enable_if_t<std::is_base_of<OpState, OpTy>::value, int> = 0>
  void modifyOpInPlace(OpTy root, CallableT &&callable) {
    modifyOpInPlace(root.getOperation(), std::forward<CallableT>(callable));
  }

  //===--------------------------------------------------------------------===//
  // Uses
  //===--------------------------------------------------------------------===//

  /// Replaces every use of `from` by `to`, each user as an in-place change.
  void replaceAllUsesWith(Value from, Value to);
  void replaceAllUsesWith(ValueRange from, ValueRange to);
  /// Replaces the uses of `op`'s results, without erasing `op`.
  void replaceAllOpUsesWith(Operation *op, ValueRange to);
  /// Replaces the uses of `from` for which `shouldReplace` answers true.
  void replaceUsesWithIf(Value from, Value to, function_ref<bool(OpOperand &)> shouldReplace);

  /// Moves `op` before / after `existing`, reported as an insertion.
  void moveOpBefore(Operation *op, Operation *existing);
  void moveOpAfter(Operation *op, Operation *existing);

  //===--------------------------------------------------------------------===//
  // Match failures
  //===--------------------------------------------------------------------===//

  /// Tells the listener (when it is a rewriter listener) why a pattern did
  /// not match at `loc`; always failure, so patterns can return it.
  template <typename CallbackT>
  std::enable_if_t<!std::is_convertible<CallbackT, const Twine &>::value, LogicalResult>
  notifyMatchFailure(Location loc, CallbackT &&reasonCallback) {
    if (auto *rewriteListener = dyn_cast_if_present<Listener>(listener))
      rewriteListener->notifyMatchFailure(loc, function_ref<void(Diagnostic &)>(reasonCallback));
    return failure();
  }
  LogicalResult notifyMatchFailure(Location loc, const Twine &reason) {
    return notifyMatchFailure(loc, [&](Diagnostic &diag) { diag << reason; });
  }
  template <typename CallbackT>
  std::enable_if_t<!std::is_convertible<CallbackT, const Twine &>::value, LogicalResult>
  notifyMatchFailure(Operation *op, CallbackT &&reasonCallback) {
    return notifyMatchFailure(op->getLoc(), std::forward<CallbackT>(reasonCallback));
  }
  LogicalResult notifyMatchFailure(Operation *op, const Twine &reason) {
    return notifyMatchFailure(op->getLoc(), reason);
  }
  /// An op class handle stands for its op.
  template <typename OpTy, typename ReasonT,
            std::enable_if_t<std::is_base_of<OpState, OpTy>::value, int> = 0>
  LogicalResult notifyMatchFailure(OpTy op, ReasonT &&reason) {
    return notifyMatchFailure(op.getOperation(), std::forward<ReasonT>(reason));
  }

protected:
  explicit RewriterBase(PelmoContext *context, OpBuilder::Listener *listener = nullptr)
      : OpBuilder(context, listener) {}
  explicit RewriterBase(const OpBuilder &builder) : OpBuilder(builder) {}
  virtual ~RewriterBase();

private:
  // Reports `op` and its nested ops (innermost first) before erasing it.
  void notifyErasedRecursively(Operation *op, Listener *rewriteListener);
};

/// The rewriter handed to patterns by a driver.
class PatternRewriter : public RewriterBase {
public:
  explicit PatternRewriter(PelmoContext *context, OpBuilder::Listener *listener = nullptr)
      : RewriterBase(context, listener) {}
  using RewriterBase::RewriterBase;
  ~PatternRewriter() override;

  /// Whether a driver copes with a pattern that fails after changing IR.
  virtual bool canRecoverFromRewriteFailure() const { return false; }
};

/// A rewriter for code outside pattern drivers.
class IRRewriter : public RewriterBase {
public:
  explicit IRRewriter(PelmoContext *context, OpBuilder::Listener *listener = nullptr)
      : RewriterBase(context, listener) {}
  explicit IRRewriter(const OpBuilder &builder) : RewriterBase(builder) {}
  ~IRRewriter() override;
};

//===----------------------------------------------------------------------===//
// RewritePatternSet
//===----------------------------------------------------------------------===//

namespace detail {
/// A plain function `LogicalResult fn(OpType, PatternRewriter &)` as a
/// pattern rooted at OpType; it keeps no debug name.
template <typename OpType> class FnPattern final : public OpRewritePattern<OpType> {
public:
  using FnType = LogicalResult (*)(OpType, PatternRewriter &);
  FnPattern(FnType fn, PelmoContext *context, PatternBenefit benefit,
            ArrayRef<StringRef> generatedNames)
      : OpRewritePattern<OpType>(context, benefit, generatedNames), fn(fn) {}
  LogicalResult matchAndRewrite(OpType op, PatternRewriter &rewriter) const override {
    return fn(op, rewriter);
  }

private:
  FnType fn;
};
} // namespace detail

/// Owns a list of patterns, in the order added.
class RewritePatternSet {
public:
  explicit RewritePatternSet(PelmoContext *context) : context(context) {}
  RewritePatternSet(PelmoContext *context, std::unique_ptr<RewritePattern> pattern);
  RewritePatternSet(RewritePatternSet &&) = default;
  RewritePatternSet &operator=(RewritePatternSet &&) = default;
  RewritePatternSet(const RewritePatternSet &) = delete;
  RewritePatternSet &operator=(const RewritePatternSet &) = delete;
  ~RewritePatternSet();

  PelmoContext *getContext() const { return context; }
  std::vector<std::unique_ptr<RewritePattern>> &getNativePatterns() { return patterns; }
  size_t size() const { return patterns.size(); }
  bool empty() const { return patterns.empty(); }
  void clear() { patterns.clear(); }

  /// Adds one pattern of each class in Ts, each built from `args...`. A
  /// pattern whose constructor left no debug name gets its class's name.
  template <typename... Ts, typename ConstructorArg, typename... ConstructorArgs,
            typename = std::enable_if_t<sizeof...(Ts) != 0>>
  RewritePatternSet &add(ConstructorArg &&arg, ConstructorArgs &&...args) {
    (addImpl<Ts>({}, arg, args...), ...);
    return *this;
  }
  /// Likewise, with debug labels on each pattern.
  template <typename... Ts, typename ConstructorArg, typename... ConstructorArgs,
            typename = std::enable_if_t<sizeof...(Ts) != 0>>
  RewritePatternSet &addWithLabel(ArrayRef<StringRef> labels, ConstructorArg &&arg,
                                  ConstructorArgs &&...args) {
    (addImpl<Ts>(labels, arg, args...), ...);
    return *this;
  }

  /// Takes `pattern`; a pattern without a debug name gets the name of its
  /// static class T (RewritePattern itself names nothing).
  template <typename T, typename = std::enable_if_t<std::is_base_of<RewritePattern, T>::value>>
  RewritePatternSet &add(std::unique_ptr<T> pattern) {
    if constexpr (!std::is_same<T, RewritePattern>::value) {
      if (pattern->getDebugName().empty())
        pattern->setDebugName(kesto::getTypeName<T>());
    }
    patterns.push_back(std::move(pattern));
    return *this;
  }

  /// Adds `fn` as a pattern rooted at OpType (no debug name).
  template <typename OpType>
  RewritePatternSet &add(LogicalResult (*fn)(OpType, PatternRewriter &),
                         PatternBenefit benefit = 1, ArrayRef<StringRef> generatedNames = {}) {
    patterns.push_back(
        std::make_unique<detail::FnPattern<OpType>>(fn, context, benefit, generatedNames));
    return *this;
  }

private:
  template <typename T, typename... Args>
  void addImpl(ArrayRef<StringRef> labels, Args &&...args) {
    std::unique_ptr<T> pattern = RewritePattern::create<T>(std::forward<Args>(args)...);
    pattern->addDebugLabels(labels);
    patterns.push_back(std::move(pattern));
  }

  PelmoContext *context;
  std::vector<std::unique_ptr<RewritePattern>> patterns;
};

} // namespace pelmo

#endif // PELMO_REWRITE_PATTERNMATCH_H
