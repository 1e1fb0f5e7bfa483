#include <gtest/gtest.h>

#include "hook_input/hook_input.hpp"

namespace quillow_server::hook_input {
namespace {

// Claude Code's "source" words are told apart byte for byte; anything else,
// a known word in other letter case included, is a kind of its own that
// never counts as a fresh start.
TEST(HookSource, OnlyTheExactWordsAreKnown) {
  struct Case {
    const char* text;
    HookSource expected;
  };
  const Case cases[] = {
      {"startup", HookSource::startup}, {"resume", HookSource::resume},
      {"clear", HookSource::clear},     {"compact", HookSource::compact},
      {"Startup", HookSource::other},   {"STARTUP", HookSource::other},
      {"startup ", HookSource::other},  {"", HookSource::other},
      {"restart", HookSource::other},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hook_source_from(c.text), c.expected) << '"' << c.text << '"';
}

}  // namespace
}  // namespace quillow_server::hook_input
