// Errors as values: an Error carries its text, an optional wrapped cause and an
// optional typed payload; Result<T> is either a value or an Error.
#pragma once

#include <cassert>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>

namespace tamso::base {

class Error {
 public:
  // A plain error with the given text (Go's errors.New).
  explicit Error(std::string text);

  // An error whose text is `prefix + ": " + cause.text()` and whose cause stays
  // reachable (Go's fmt.Errorf("prefix: %w", cause)).
  static Error Wrap(std::string_view prefix, const Error& cause);

  // An error with a fully written text that still wraps `cause`, for the rare
  // formats where the cause is not at the end ("%w (see docs)").
  static Error WithCause(std::string text, const Error& cause);

  // An error that carries a typed payload. The payload type must provide
  // `std::string Text() const`, which becomes the error's text. An optional
  // cause stays reachable through As and Is (Go's Unwrap).
  template <class Kind>
  static Error Of(Kind kind) {
    std::string text = kind.Text();
    return Error(std::make_shared<const Rep>(Rep{std::move(text), nullptr,
                                                 std::make_shared<const Kind>(std::move(kind)),
                                                 std::type_index(typeid(Kind))}));
  }
  template <class Kind>
  static Error Of(Kind kind, const Error& cause) {
    std::string text = kind.Text();
    return Error(std::make_shared<const Rep>(Rep{std::move(text), cause.rep_,
                                                 std::make_shared<const Kind>(std::move(kind)),
                                                 std::type_index(typeid(Kind))}));
  }

  const std::string& text() const { return rep_->text; }
  // The wrapped cause, if any.
  std::optional<Error> cause() const;

  // The payload of this error itself (not of its causes) when it is a Kind.
  template <class Kind>
  const Kind* payload() const {
    if (rep_->payload && rep_->payload_type == std::type_index(typeid(Kind))) {
      return static_cast<const Kind*>(rep_->payload.get());
    }
    return nullptr;
  }

  // Identity: true when both refer to the same error value (sentinels).
  bool SameAs(const Error& other) const { return rep_ == other.rep_; }

 private:
  struct Rep {
    std::string text;
    std::shared_ptr<const Rep> cause;
    std::shared_ptr<const void> payload;
    std::type_index payload_type = std::type_index(typeid(void));
  };
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}

  std::shared_ptr<const Rep> rep_;

  template <class Kind>
  friend const Kind* As(const Error& err);
  friend bool Is(const Error& err, const Error& target);
};

// The first payload of type Kind anywhere in the chain of err (Go's errors.As).
template <class Kind>
const Kind* As(const Error& err) {
  for (const Error::Rep* rep = err.rep_.get(); rep; rep = rep->cause.get()) {
    if (rep->payload && rep->payload_type == std::type_index(typeid(Kind))) {
      return static_cast<const Kind*>(rep->payload.get());
    }
  }
  return nullptr;
}

// True when target (a sentinel) is err or anywhere in its chain (Go's errors.Is).
bool Is(const Error& err, const Error& target);

// Result<T>: a value or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(const T& value) : v_(std::in_place_index<0>, value) {}
  Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
           !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result<T>>)
      Result(U&& value)
      : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T value_or(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }

  const Error& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  Error&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Wraps the error, if any, as "prefix: cause".
  Result<T> Wrap(std::string_view prefix) && {
    if (ok()) return std::move(*this);
    return Error::Wrap(prefix, std::get<1>(v_));
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  void value() const { assert(ok()); }
  const Error& error() const& {
    assert(!ok());
    return *error_;
  }
  Error&& error() && {
    assert(!ok());
    return std::move(*error_);
  }
  Result<void> Wrap(std::string_view prefix) && {
    if (ok()) return {};
    return Error::Wrap(prefix, *error_);
  }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

// The success value of a Status.
inline Status Ok() {
  return {};
}

}  // namespace tamso::base

// Evaluates a Result expression; on error returns the error from the enclosing
// function (whose return type must be constructible from Error); otherwise the
// macro's value is the result's value.
#define TAMSO_TRY(expr)                                                       \
  ({                                                                          \
    auto&& tamso_try_result_ = (expr);                                        \
    if (!tamso_try_result_.ok()) return std::move(tamso_try_result_).error(); \
    std::move(tamso_try_result_).value();                                     \
  })
