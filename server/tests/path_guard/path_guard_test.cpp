/*
 * Checks is_plain_component, which accepts only a single path name: the empty name, ".", "..", any
 * name with a slash and one with an embedded NUL byte are refused, while names that merely start
 * with or contain dots pass.
 */
#include "path_guard/path_guard.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillow_server::path_guard {
namespace {

TEST(PathGuard, AcceptsOnlyPlainComponents) {
  struct Case {
    std::string name;
    bool plain;
  };
  const Case cases[] = {
      {"comments.json", true},
      {".hidden", true},
      {"a..b", true},
      {"...", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/", false},
      {"../x", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_plain_component(c.name), c.plain) << c.name;
}

}  // namespace
}  // namespace quillow_server::path_guard
