// Errors are values: every fallible call returns a Result and nothing is thrown
// across the shell.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace veluna {

// A failure with its display text.
struct Error {
  std::string text;
  bool operator==(const Error&) const = default;
};

inline Error make_error(std::string text) { return Error{std::move(text)}; }

// Holds either a value (variant index 0) or an error (index 1). The implicit constructors let a
// function return a T or an E directly.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Reading value() from a failed Result, or error() from a successful one, makes std::get throw
  // std::bad_variant_access.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  // The rvalue overload moves the value out, as in std::move(r).value().
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, E> v_;
};

// A Status built by default is success. Only the E constructor sets failed_, so error() on success
// gives a default E.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace veluna
