/*
 * Carries either a value or a one-line error back to the caller, who tests ok() before reading
 * either side. The general template holds both alternatives in one variant and tells them apart by
 * index; the void form has no value, so a flag stands beside its error. Reading the wrong side
 * trips an assert where asserts are enabled.
 */
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace dovra {

// One line of text describing what went wrong.
struct Error {
  std::string message;
};

// A value or an error; errors never cross module boundaries as exceptions.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  // Moves the value out of an expiring Result instead of copying it.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  // Default construction means success, so `return {};` reports it.
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const {
    assert(!ok_);
    return error_;
  }

 private:
  Error error_;
  bool ok_ = true;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

}  // namespace dovra
