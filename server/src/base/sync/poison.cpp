#include "sync/poison.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/log.hpp"

namespace quillow_server::sync {

void fatal_poisoned(std::string_view text) {
  log::logger("quillow_server::sync")->critical("{}", std::string(text));
  log::flush();
  // Like any fatal error, the text also goes to standard error.
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace quillow_server::sync
