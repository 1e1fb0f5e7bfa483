#include "http/pool.hpp"

#include <algorithm>
#include <thread>

namespace quillow_server::api {

Pool::Pool(std::size_t threads) : pool_(std::max<std::size_t>(threads, 1)) {}

Pool::~Pool() {
  pool_.join();
}

Pool& blocking_pool() {
  // Never destroyed: jobs may still be finishing while the process exits.
  static Pool* pool = new Pool(blocking_pool_threads);
  return *pool;
}

Pool& payload_pool() {
  static Pool* pool = new Pool(std::thread::hardware_concurrency());
  return *pool;
}

}  // namespace quillow_server::api
