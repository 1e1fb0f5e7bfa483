#include "api/pool.hpp"

#include <algorithm>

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

}  // namespace quillow_server::api
