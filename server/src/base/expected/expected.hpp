#pragma once

// One way to pass a failure on: every fallible step returns std::expected,
// and a caller that cannot handle the failure hands the error to its own
// caller unchanged. Two macros say that in one line instead of three:
//
//   // A step whose value is not needed (std::expected<void, E> or any other):
//   VELQUIN_TRY(write(copy));
//
//   // A step whose value is needed: declares `store` from the value.
//   VELQUIN_TRY_ASSIGN(auto store, Store::open(path, {}));
//   return Favorites(std::move(store));
//
// Both evaluate the expression once. On failure they return
// `std::unexpected(error)` from the enclosing function (or lambda), so its
// error type must be constructible from the step's error type. A step whose
// error must become another error first goes through `transform_error`.
// In a coroutine, VELQUIN_CO_TRY and VELQUIN_CO_TRY_ASSIGN do the same with
// `co_return`; the expression may itself await:
//
//   VELQUIN_CO_TRY_ASSIGN(auto body, co_await extract::json<Change>(request));
//
// The functions below stand in for the monadic members of std::expected
// (transform, transform_error, and_then) that GCC 12's library lacks; they
// have the same meaning, so a later compiler can switch to the members
// without a change of behaviour.
//
// Where a lambda reads one JSON member into a slot, json::store and
// json::append (json/record.hpp) are shorter still.

#include <expected>
#include <functional>
#include <type_traits>
#include <utility>

namespace quillow_server::expected {

// f(value) as the new value, or the error as it is.
template <class T, class E, class F>
auto transform(std::expected<T, E>&& e, F&& f)
    -> std::expected<std::remove_cvref_t<std::invoke_result_t<F, T&&>>, E> {
  if (!e) return std::unexpected(std::move(e).error());
  return std::invoke(std::forward<F>(f), std::move(*e));
}

// The value as it is, or f(error) as the new error.
template <class T, class E, class F>
auto transform_error(std::expected<T, E>&& e, F&& f)
    -> std::expected<T, std::remove_cvref_t<std::invoke_result_t<F, E&&>>> {
  if (e) {
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*e);
    }
  }
  return std::unexpected(std::invoke(std::forward<F>(f), std::move(e).error()));
}

// f(value), itself a std::expected with the same error type, or the error.
template <class T, class E, class F>
auto and_then(std::expected<T, E>&& e, F&& f) -> std::invoke_result_t<F, T&&> {
  if (!e) return std::unexpected(std::move(e).error());
  return std::invoke(std::forward<F>(f), std::move(*e));
}

}  // namespace quillow_server::expected

#define VELQUIN_EXPECTED_CONCAT_(a, b) a##b
#define VELQUIN_EXPECTED_NAME_(line) VELQUIN_EXPECTED_CONCAT_(velquin_try_, line)

// Returns the error of `expr` from the enclosing function when it failed.
#define VELQUIN_TRY(expr)                                            \
  do {                                                               \
    if (auto velquin_try_result = (expr); !velquin_try_result)       \
      return std::unexpected(std::move(velquin_try_result).error()); \
  } while (false)

// Declares `decl` (for example `auto name` or `const Type& name`) from the
// value of `expr`, or returns its error from the enclosing function. Takes
// one statement's place; at most one per line.
#define VELQUIN_TRY_ASSIGN(decl, expr)                                           \
  auto VELQUIN_EXPECTED_NAME_(__LINE__) = (expr);                                \
  if (!VELQUIN_EXPECTED_NAME_(__LINE__))                                         \
    return std::unexpected(std::move(VELQUIN_EXPECTED_NAME_(__LINE__)).error()); \
  decl = std::move(*VELQUIN_EXPECTED_NAME_(__LINE__))

// VELQUIN_TRY for a coroutine: `co_return`s the error of `expr`.
#define VELQUIN_CO_TRY(expr)                                            \
  do {                                                                  \
    if (auto velquin_try_result = (expr); !velquin_try_result)          \
      co_return std::unexpected(std::move(velquin_try_result).error()); \
  } while (false)

// VELQUIN_TRY_ASSIGN for a coroutine: `co_return`s the error of `expr`.
#define VELQUIN_CO_TRY_ASSIGN(decl, expr)                                           \
  auto VELQUIN_EXPECTED_NAME_(__LINE__) = (expr);                                   \
  if (!VELQUIN_EXPECTED_NAME_(__LINE__))                                            \
    co_return std::unexpected(std::move(VELQUIN_EXPECTED_NAME_(__LINE__)).error()); \
  decl = std::move(*VELQUIN_EXPECTED_NAME_(__LINE__))
