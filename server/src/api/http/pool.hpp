#pragma once

// Thread pools for work that blocks (files, locks), so the I/O threads never
// wait on it.
//
// `Pools::blocking` is the general pool every route body runs on (32
// threads), but for the sessions payload, which `Pools::payload` builds (one
// thread a core). Each server has pools of its own, made by the program that
// runs it and handed to the server (state::App), never shared through the
// process.
// Work that may hold a thread for tens of seconds (driving Claude Desktop)
// runs on none of these: it queues on the automation's single thread of its
// own (claude_app::ClaudeUi::executor), so it never starves the general pool.

#include "runtime/asio.hpp"

#include <cstddef>
#include <exception>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "http/error.hpp"

namespace quillow_server::api {

class Pool {
 public:
  // Starts `threads` threads (at least one).
  explicit Pool(std::size_t threads);
  // Joins (see join).
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  asio::thread_pool::executor_type executor() { return pool_.get_executor(); }

  // Finishes the jobs already queued and joins the threads; a job posted
  // after it never runs. Once is enough: later calls return at once. Never
  // from one of the pool's own threads.
  void join();

 private:
  asio::thread_pool pool_;
};

inline constexpr std::size_t blocking_pool_threads = 32;

// How many threads build sessions payloads on a machine of `cores` cores (as
// std::thread::hardware_concurrency counts them, 0 when it cannot tell): one
// per core, at least one.
std::size_t payload_pool_threads(unsigned cores);

// The pools of one server, started when made.
struct Pools {
  Pools();

  // The general blocking pool: blocking_pool_threads threads.
  Pool blocking;
  // The pool that builds sessions payloads: payload_pool_threads threads. A
  // build only computes, so more builds at once than cores gain nothing: they
  // share the cores, each ends later and the unluckiest much later. Here
  // builds wait their turn in the order they came and each then runs at full
  // speed, on the same few threads (warm caches and memory). Its jobs never
  // wait for the general pool's, nor the general pool's for them.
  Pool payload;

  // Joins both pools (Pool::join).
  void join();
};

template <class T>
struct is_api_expected : std::false_type {};
template <class T>
struct is_api_expected<std::expected<T, error::ApiError>> : std::true_type {};

// Runs `f` (returning std::expected<T, ApiError>) on `where` and resumes the
// calling coroutine on its own executor with the result; the I/O thread is
// free meanwhile. An exception leaving `f` becomes ApiError::Internal
// ("blocking task failed: {what}").
template <class F>
asio::awaitable<std::invoke_result_t<F&>> run_on(asio::thread_pool::executor_type where, F f) {
  using R = std::invoke_result_t<F&>;
  static_assert(is_api_expected<R>::value, "a pool job returns std::expected<T, ApiError>");
  auto caller = co_await asio::this_coro::executor;
  // The initiation is a named local: GCC 12 destroys temporaries inside a
  // co_await expression twice, and this one holds a copy of the caller's
  // executor (a strand's reference count).
  auto initiate = [where, caller](auto handler, F job) {
    asio::post(where, [handler = std::move(handler), job = std::move(job), caller]() mutable {
      // The job, and what it holds, is gone before the caller can resume: its
      // last reference to the App must not be dropped on the App's own
      // automation thread after the caller has let go of its own.
      R result = [](F done_once) -> R {
        try {
          return done_once();
        } catch (const std::exception& e) {
          return std::unexpected(error::ApiError::from_join_error(e.what()));
        } catch (...) {
          return std::unexpected(error::ApiError::from_join_error("unknown exception"));
        }
      }(std::move(job));
      auto resume = asio::get_associated_executor(handler, caller);
      asio::post(resume, [handler = std::move(handler), result = std::move(result)]() mutable {
        std::move(handler)(std::move(result));
      });
    });
  };
  R result = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
      initiate, asio::use_awaitable, std::move(f));
  co_return result;
}

template <class F>
asio::awaitable<std::invoke_result_t<F&>> run_on(Pool& pool, F f) {
  const auto where = pool.executor();
  auto result = co_await run_on(where, std::move(f));
  co_return result;
}

}  // namespace quillow_server::api
