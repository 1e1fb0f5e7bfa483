/*
 * Flushes the log and every output stream, then ends the process at once with _Exit.
 */
#include "serve/end_process.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "log/log.hpp"

namespace quillow_server {

void end_process(int status) {
  log::flush();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace quillow_server
