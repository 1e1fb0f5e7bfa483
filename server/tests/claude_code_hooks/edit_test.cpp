/*
 * Tests the helpers that edit the settings object: is_own decides whether one hook entry belongs
 * to a given URL, all_present whether every wanted hook already sits in the settings, add_hooks
 * where the settings' shape refuses an install, prune which emptied lists are dropped, and has_own
 * where own entries are searched for. Each case is JSON text turned into a json::Value by parsed()
 * and passed straight to the helper, so no file is read or written.
 */
#include <gtest/gtest.h>

#include <string>

#include "claude_code_hooks/edit.hpp"
#include "json/reader.hpp"

namespace quillow_server::claude_code_hooks {
namespace {

constexpr std::string_view kUrl = "http://127.0.0.1:4000/api/hook";

// A parse failure is reported with the text, and a default json::Value is returned so the
// remaining cases still run.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json::Value();
}

TEST(Edit, WhatCountsAsOwn) {
  struct Case {
    const char* entry;
    bool own;
  };
  // An http entry is own when its url begins with the URL, so a query after it still counts, but
  // 40001 and 4001 do not, nor does localhost. The type is matched exactly ("HTTP" fails), a
  // command entry is judged by its command text only, and a string or an array is never own.
  const Case cases[] = {
      {R"({"type": "http", "url": "http://127.0.0.1:4000/api/hook", "timeout": 1})", true},
      {R"({"type": "http", "url": "http://127.0.0.1:4000/api/hook?v=2"})", true},
      {R"({"type": "http", "url": "http://127.0.0.1:40001/api/hook"})", false},
      {R"({"type": "http", "url": "http://127.0.0.1:4001/api/hook"})", false},
      {R"({"type": "http", "url": "http://localhost:4000/api/hook"})", false},
      {R"({"type": "HTTP", "url": "http://127.0.0.1:4000/api/hook"})", false},
      {R"({"type": "http", "url": 4000})", false},
      {R"({"type": "http"})", false},
      {R"({"type": "command", "command": "curl -d @- http://127.0.0.1:4000/api/hook"})", true},
      {R"({"type": "command", "command": "curl http://127.0.0.1:4001/api/hook"})", false},
      {R"({"type": "command", "url": "http://127.0.0.1:4000/api/hook"})", false},
      {R"({"type": "prompt", "url": "http://127.0.0.1:4000/api/hook"})", false},
      {R"("http://127.0.0.1:4000/api/hook")", false},
      {R"([{"type": "http", "url": "http://127.0.0.1:4000/api/hook"}])", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_own(parsed(c.entry), kUrl), c.own) << c.entry;
}

TEST(Edit, OnlyTheIntegerOneIsTheWantedTimeout) {
  const std::vector<WantedHook> wanted{
      {"Stop",
       parsed(R"({"type": "http", "url": "http://127.0.0.1:4000/api/hook", "timeout": 1})")}};
  struct Case {
    const char* entry;
    bool present;
  };
  // Member order does not matter, but the value must equal the wanted entry exactly: 1.0, 1e0 or 2
  // as the timeout, a missing timeout or an extra member all fail.
  const Case cases[] = {
      {R"({"type": "http", "url": "http://127.0.0.1:4000/api/hook", "timeout": 1})", true},
      {R"({"timeout": 1, "url": "http://127.0.0.1:4000/api/hook", "type": "http"})", true},
      {R"({"type": "http", "url": "http://127.0.0.1:4000/api/hook", "timeout": 1.0})", false},
      {R"({"type": "http", "url": "http://127.0.0.1:4000/api/hook", "timeout": 1e0})", false},
      {R"({"type": "http", "url": "http://127.0.0.1:4000/api/hook", "timeout": 2})", false},
      {R"({"type": "http", "url": "http://127.0.0.1:4000/api/hook"})", false},
      {R"({"type": "http", "url": "http://127.0.0.1:4000/api/hook", "timeout": 1, "x": 0})", false},
  };
  for (const Case& c : cases) {
    const json::Value settings =
        parsed(std::string(R"({"hooks": {"Stop": [{"hooks": [)") + c.entry + "]}]}}");
    EXPECT_EQ(all_present(settings, wanted), c.present) << c.entry;
  }
  // A hand-built entry (a signed 1) equals a read one (an unsigned 1).
  json::Object built;
  built.insert_or_assign("timeout", 1);
  EXPECT_TRUE(same_json(built, parsed(R"({"timeout": 1})")));
  EXPECT_FALSE(same_json(built, parsed(R"({"timeout": -1})")));
  // An empty wanted list is present in any settings; an event list without groups holds none of
  // the wanted ones.
  EXPECT_TRUE(all_present(parsed("{}"), {}));
  EXPECT_FALSE(all_present(parsed(R"({"hooks": {"Stop": []}})"), wanted));
}

TEST(Edit, AddHooksRefusesSettingsOfTheWrongShape) {
  const std::vector<WantedHook> wanted{{"Stop", json::Value(1)}, {"SessionEnd", json::Value(1)}};
  struct Case {
    const char* settings;
    const char* error;
  };
  // In the third case both events have the wrong shape, but the error names Stop, the first in the
  // wanted list, although SessionEnd comes first in the settings.
  const Case cases[] = {
      {"[]", "the settings are not a JSON object"},
      {R"({"hooks": null})", "`hooks` is not an object"},
      {R"({"hooks": {"SessionEnd": {}, "Stop": "x"}})", "`hooks.Stop` is not a list"},
  };
  for (const Case& c : cases) {
    const auto added = add_hooks(parsed(c.settings), kUrl, wanted);
    ASSERT_FALSE(added) << c.settings;
    EXPECT_EQ(added.error(), c.error);
  }
}

TEST(Edit, PruneKeepsWhatIsNotAnEmptiedList) {
  // Only groups whose hooks member is an empty list go, then event arrays left empty ("C"). A
  // group without hooks, one whose hooks is a string, and the non-list "B" all stay.
  json::Value settings = parsed(
      R"({"hooks": {"A": [{"hooks": []}, {"matcher": "m"}, {"hooks": "x"}], "B": "keep", "C": []}, "z": 1})");
  prune(settings);
  EXPECT_TRUE(same_json(
      settings,
      parsed(R"({"hooks": {"A": [{"matcher": "m"}, {"hooks": "x"}], "B": "keep"}, "z": 1})")));

  // Once "C" goes, hooks is empty and is removed too; being the last member, its removal leaves a
  // and b in their order.
  json::Value last = parsed(R"({"a": 1, "b": 2, "hooks": {"C": []}})");
  prune(last);
  ASSERT_TRUE(last.is_object());
  ASSERT_EQ(last.as_object().size(), 2u);
  EXPECT_EQ(last.as_object()[0].first, "a");
  EXPECT_EQ(last.as_object()[1].first, "b");
}

// Entries count only inside a group's hooks list: an entry placed straight in the event array, or
// a hooks member that is a string, is not found.
TEST(Edit, HasOwnLooksOnlyInsideGroups) {
  EXPECT_TRUE(has_own(
      parsed(
          R"({"hooks": {"X": [{"hooks": [{"type": "command", "command": "curl http://127.0.0.1:4000/api/hook"}]}]}})"),
      kUrl));
  EXPECT_FALSE(has_own(
      parsed(R"({"hooks": {"X": [{"type": "http", "url": "http://127.0.0.1:4000/api/hook"}]}})"),
      kUrl));
  EXPECT_FALSE(has_own(parsed(R"({"hooks": "http://127.0.0.1:4000/api/hook"})"), kUrl));
}

}  // namespace
}  // namespace quillow_server::claude_code_hooks
