/*
 * Starts each pool with at least one thread, sizes the payload pool by core count, and joins the
 * blocking pool before the payload pool.
 */
#include "http/pool.hpp"

#include <algorithm>
#include <thread>

namespace quillow_server::api {

Pool::Pool(std::size_t threads) : pool_(std::max<std::size_t>(threads, 1)) {}

Pool::~Pool() {
  join();
}

void Pool::join() {
  pool_.join();
}

std::size_t payload_pool_threads(unsigned cores) {
  return std::max(1u, cores);
}

Pools::Pools()
    : blocking(blocking_pool_threads),
      payload(payload_pool_threads(std::thread::hardware_concurrency())) {}

void Pools::join() {
  blocking.join();
  payload.join();
}

}  // namespace quillow_server::api
