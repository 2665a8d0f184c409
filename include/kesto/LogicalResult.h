//===- LogicalResult.h - Success/failure results ----------------*- C++ -*-===//
//
// LogicalResult says whether something worked, without the ambiguity of a
// bare bool. ParseResult is the parser flavour: it converts to `true` on
// FAILURE so that `if (parser.parseComma()) return failure();` reads as
// "bail out if this fails". FailureOr<T> is a value or a failure.
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_LOGICALRESULT_H
#define KESTO_LOGICALRESULT_H

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>

namespace kesto {

class [[nodiscard]] LogicalResult {
public:
  static LogicalResult success(bool isSuccess = true) {
    return LogicalResult(isSuccess);
  }
  static LogicalResult failure(bool isFailure = true) {
    return LogicalResult(!isFailure);
  }
  bool succeeded() const { return IsSuccess; }
  bool failed() const { return !IsSuccess; }

  friend bool operator==(LogicalResult a, LogicalResult b) {
    return a.IsSuccess == b.IsSuccess;
  }
  friend bool operator!=(LogicalResult a, LogicalResult b) {
    return a.IsSuccess != b.IsSuccess;
  }

private:
  explicit LogicalResult(bool isSuccess) : IsSuccess(isSuccess) {}
  bool IsSuccess;
};

inline LogicalResult success(bool isSuccess = true) {
  return LogicalResult::success(isSuccess);
}
inline LogicalResult failure(bool isFailure = true) {
  return LogicalResult::failure(isFailure);
}
inline bool succeeded(LogicalResult r) { return r.succeeded(); }
inline bool failed(LogicalResult r) { return r.failed(); }

/// A LogicalResult that tests as `true` when it is a failure.
class [[nodiscard]] ParseResult : public LogicalResult {
public:
  ParseResult(LogicalResult r = success()) : LogicalResult(r) {}
  /// Anything that converts to LogicalResult (e.g. an in-flight diagnostic,
  /// which is a failure) converts to ParseResult too.
  template <typename T,
            typename = std::enable_if_t<
                !std::is_base_of<LogicalResult, std::decay_t<T>>::value &&
                std::is_constructible<LogicalResult, T &&>::value>>
  ParseResult(T &&value) : LogicalResult(LogicalResult(std::forward<T>(value))) {}

  explicit operator bool() const { return failed(); }
};

/// Either a T or a failure.
template <typename T> class [[nodiscard]] FailureOr : public std::optional<T> {
public:
  /// A failure; the argument must be failure().
  FailureOr(LogicalResult result) {
    assert(result.failed() && "success must carry a value");
    (void)result;
  }
  FailureOr(std::nullopt_t) = delete;
  FailureOr(const T &value) : std::optional<T>(value) {}
  FailureOr(T &&value) : std::optional<T>(std::move(value)) {}
  template <typename U,
            typename = std::enable_if_t<std::is_constructible<T, U>::value &&
                                        !std::is_same<std::decay_t<U>, T>::value &&
                                        !std::is_convertible<U, LogicalResult>::value>>
  FailureOr(U &&value) : std::optional<T>(T(std::forward<U>(value))) {}
  template <typename U,
            typename = std::enable_if_t<std::is_constructible<T, const U &>::value>>
  FailureOr(const FailureOr<U> &other) {
    if (other.has_value())
      this->emplace(*other);
  }

  operator LogicalResult() const { return success(std::optional<T>::has_value()); }

  using std::optional<T>::operator*;
  using std::optional<T>::operator->;
  using std::optional<T>::value;

private:
  // Testing a FailureOr as a bool is too easy to misread; use succeeded().
  using std::optional<T>::operator bool;
  using std::optional<T>::has_value;
  template <typename U> friend class FailureOr;
};

} // namespace kesto

#endif // KESTO_LOGICALRESULT_H
