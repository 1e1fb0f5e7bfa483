#pragma once

// The one way into Boost.Asio: include this header before any Asio header.
//
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>,
// which GCC 12 in C++23 mode does not pull in by accident; including it here
// first keeps every Asio user compiling.

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
