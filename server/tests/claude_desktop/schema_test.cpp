/*
 * Checks the schema readers against a table of JSON texts, each paired with "ok" or the reader's
 * exact message with line and column. Each table row carries an outcome<T> instantiation, so one
 * loop covers the configuration, presets, state, session and Local Storage document types. The
 * remaining tests read whole documents and check the decoded members: every session file member,
 * doubles that keep the sign of negative zero, and a repeated map key that keeps its last value.
 */
#include "claude_desktop/schema.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quillow_server::claude_desktop::schema {
namespace {

// The reader's full message ("..." at line L column C), or "ok".
template <class T>
std::string outcome(std::string_view text) {
  // read<T> yields either a value or an error. The decoded value is dropped here, so table rows
  // test only whether a text is accepted, and the exact message when it is not.
  auto r = read<T>(text);
  // The message ends with a position. In these rows the column is that of the last character read,
  // so "[]" fails at column 2 (its closing bracket) and "{} x" fails at column 4 (the stray x).
  return r ? "ok" : r.error().text();
}

// One table row. Since every row runs inside a single test, what is streamed into the failure
// message so a broken row can be found.
struct Case {
  const char* what;
  // Chooses the document type. The same text can be valid for one type and invalid for another, as
  // "[]" shows for DesktopConfig and DesktopState.
  std::string (*read)(std::string_view);
  const char* text;
  // Holds either "ok" or the complete message, and is compared as one whole string.
  const char* expected;
};

// The rows show the rules the readers keep. Null is accepted for optional members like preferences
// and epitaxyPrefs, but not for sequences, maps or required structs. Unknown members are skipped
// even when repeated, while a known member given twice fails. A struct may come as an array only
// with as many elements as it has fields: 1 for DesktopConfig, 5 for SidebarSection, 15 for
// SessionFile. Entries are checked under every map key. Numbers and booleans must not be strings.
// Trailing white space is allowed, other trailing text is not.
const Case kCases[] = {
    // Configuration file.
    {"empty object", outcome<DesktopConfig>, "{}", "ok"},
    {"null preferences", outcome<DesktopConfig>, R"({"preferences": null})", "ok"},
    {"null epitaxyPrefs", outcome<DesktopConfig>, R"({"preferences": {"epitaxyPrefs": null}})",
     "ok"},
    {"extra members", outcome<DesktopConfig>,
     R"({"a":1,"preferences":{"b":[],"epitaxyPrefs":{"c":{}}}})", "ok"},
    {"array form", outcome<DesktopConfig>, R"([{"epitaxyPrefs":null}])", "ok"},
    {"empty array", outcome<DesktopConfig>, "[]",
     "invalid length 0, expected struct DesktopConfig with 1 element at line 1 column 2"},
    {"not an object", outcome<DesktopConfig>, R"("x")",
     "invalid type: string \"x\", expected struct DesktopConfig at line 1 column 3"},
    {"truncated", outcome<DesktopConfig>, R"({"preferences": {)",
     "EOF while parsing an object at line 1 column 17"},
    {"order missing", outcome<DesktopConfig>,
     R"({"preferences":{"epitaxyPrefs":{"dframe-code-sections":{"k":{"sections":[{"id":"a","kind":"manual"}]}}}}})",
     "missing field `order` at line 1 column 99"},
    {"order as text", outcome<DesktopConfig>,
     R"({"preferences":{"epitaxyPrefs":{"dframe-code-sections":{"k":{"sections":[{"id":"a","kind":"manual","order":"1"}]}}}}})",
     "invalid type: string \"1\", expected f64 at line 1 column 110"},
    {"shown as text", outcome<DesktopConfig>,
     R"({"preferences":{"epitaxyPrefs":{"dframe-code-sections":{"k":{"sections":[{"id":"a","kind":"manual","order":1,"shown":"false"}]}}}}})",
     "invalid type: string \"false\", expected a boolean at line 1 column 124"},
    {"duplicate id", outcome<DesktopConfig>,
     R"({"preferences":{"epitaxyPrefs":{"dframe-code-sections":{"k":{"sections":[{"id":"a","id":"b","kind":"manual","order":1}]}}}}})",
     "duplicate field `id` at line 1 column 87"},
    {"a string in place of a section", outcome<DesktopConfig>,
     R"({"preferences":{"epitaxyPrefs":{"dframe-code-sections":{"k":{"sections":["s"]}}}}})",
     "invalid type: string \"s\", expected struct SidebarSection at line 1 column 76"},
    {"short section array", outcome<DesktopConfig>,
     R"({"preferences":{"epitaxyPrefs":{"dframe-code-sections":{"k":{"sections":[["a","manual"]]}}}}})",
     "invalid length 2, expected struct SidebarSection with 5 elements at line 1 column 87"},
    {"section array form", outcome<DesktopConfig>,
     R"({"preferences":{"epitaxyPrefs":{"dframe-code-sections":{"k":{"sections":[["a","manual",null,1.5,null]]}}}}})",
     "ok"},
    {"bad entry under an unused key", outcome<DesktopConfig>,
     R"({"preferences":{"epitaxyPrefs":{"dframe-code-sections":{"unused":{"sections":[{}]}}}}})",
     "missing field `id` at line 1 column 80"},
    {"assignment as number", outcome<DesktopConfig>,
     R"({"preferences":{"epitaxyPrefs":{"dframe-group-scopes":{"k":{"assignments":{"code:x":3}}}}}})",
     "invalid type: integer `3`, expected a string at line 1 column 85"},
    {"assignments missing", outcome<DesktopConfig>,
     R"({"preferences":{"epitaxyPrefs":{"dframe-group-scopes":{"k":{}}}}})",
     "missing field `assignments` at line 1 column 61"},
    {"null sections", outcome<DesktopConfig>,
     R"({"preferences":{"epitaxyPrefs":{"dframe-code-sections":{"k":{"sections":null}}}}})",
     "invalid type: null, expected a sequence at line 1 column 76"},
    {"trailing text", outcome<DesktopConfig>, "{} x", "trailing characters at line 1 column 4"},
    {"trailing white space", outcome<DesktopConfig>, "{} \n\t ", "ok"},
    // Presets file.
    {"preset without target", outcome<DesktopPresets>,
     R"({"byAccount":{"a":{"presets":[{"id":"e","name":"E"}]}}})",
     "missing field `target` at line 1 column 51"},
    {"preset target null", outcome<DesktopPresets>,
     R"({"byAccount":{"a":{"presets":[{"id":"e","name":"E","target":null}]}}})",
     "invalid type: null, expected struct PresetTarget at line 1 column 64"},
    {"local target without cwd", outcome<DesktopPresets>,
     R"({"version":2,"byAccount":{"a":{"presets":[{"id":"e","name":"E","target":{"kind":"local"}}]}}})",
     "ok"},
    {"byAccount missing", outcome<DesktopPresets>, R"({"version":2})",
     "missing field `byAccount` at line 1 column 13"},
    // State file.
    {"state null account beside others", outcome<DesktopState>,
     R"({"lastKnownAccountUuid":null,"x":1})", "ok"},
    {"state one-element array", outcome<DesktopState>, R"(["x"])", "ok"},
    {"state empty array", outcome<DesktopState>, "[]",
     "invalid length 0, expected struct DesktopState with 1 element at line 1 column 2"},
    {"state account as number", outcome<DesktopState>, R"({"lastKnownAccountUuid":5})",
     "invalid type: integer `5`, expected a string at line 1 column 25"},
    {"state not JSON", outcome<DesktopState>, "{",
     "EOF while parsing an object at line 1 column 1"},
    // Session files.
    {"session minimal", outcome<SessionFile>, R"({"sessionId":"s","lastActivityAt":1.5})", "ok"},
    {"unknown member twice", outcome<SessionFile>,
     R"({"x":1,"sessionId":"s","x":[2],"lastActivityAt":1})", "ok"},
    {"session no id", outcome<SessionFile>, R"({"lastActivityAt":1})",
     "missing field `sessionId` at line 1 column 20"},
    {"session null activity", outcome<SessionFile>, R"({"sessionId":"s","lastActivityAt":null})",
     "invalid type: null, expected f64 at line 1 column 38"},
    {"session a string", outcome<SessionFile>, R"("s")",
     "invalid type: string \"s\", expected struct SessionFile at line 1 column 3"},
    {"artifact without url", outcome<SessionFile>,
     R"({"sessionId":"s","lastActivityAt":1,"publishedArtifacts":[{"title":"t"}]})",
     "missing field `url` at line 1 column 71"},
    {"spawnedFrom without id", outcome<SessionFile>,
     R"({"sessionId":"s","lastActivityAt":1,"spawnedFrom":{}})",
     "missing field `sessionId` at line 1 column 52"},
    {"session short array", outcome<SessionFile>, R"(["s",null,null,1])",
     "invalid length 4, expected struct SessionFile with 15 elements at line 1 column 17"},
    // Local Storage items: a present member must have its type.
    {"unread ok", outcome<DesktopUnread>, R"({"state":{"unreadIds":["a"]}})", "ok"},
    {"unread no state", outcome<DesktopUnread>, R"({})",
     "missing field `state` at line 1 column 2"},
    {"unread no unreadIds", outcome<DesktopUnread>, R"({"state":{"explicitUnreadIds":[]}})",
     "missing field `unreadIds` at line 1 column 33"},
    {"unread null explicit", outcome<DesktopUnread>,
     R"({"state":{"unreadIds":[],"explicitUnreadIds":null}})",
     "invalid type: null, expected a sequence at line 1 column 49"},
    {"chapters empty state", outcome<DesktopChapters>, R"({"state":{}})", "ok"},
    {"chapters null bySession", outcome<DesktopChapters>, R"({"state":{"bySession":null}})",
     "invalid type: null, expected a map at line 1 column 26"},
    {"chapters null renames", outcome<DesktopChapters>,
     R"({"state":{"bySession":{"s":{"renames":null}}}})",
     "invalid type: null, expected a map at line 1 column 42"},
    {"user chapter without afterId", outcome<DesktopChapters>,
     R"({"state":{"bySession":{"s":{"userChapters":[{"id":"u","title":"t"}]}}}})",
     "missing field `afterId` at line 1 column 66"},
};

// Runs every row in one test. EXPECT_EQ keeps going after a mismatch, so all failing rows are
// reported, each labelled by its what text.
TEST(SchemaRead, RulesAndMessages) {
  for (const auto& c : kCases)
    EXPECT_EQ(c.read(c.text), c.expected) << c.what;
}

// Reads one session file that sets every known member, plus an unknown nested member, and checks
// each decoded field.
TEST(SchemaRead, SessionFileMembers) {
  // The two publishedArtifacts entries use both accepted forms: an object with url and updatedAt,
  // and a three-element array read by position, url first and then title.
  auto file = read<SessionFile>(
      R"({"sessionId":"s","title":null,"isArchived":true,"lastActivityAt":-2.5,)"
      R"("lastFocusedAt":1,"lastTurnEdgeAt":2,"createdAt":3,"spawnedFrom":{"sessionId":"p"},)"
      R"("forkedFromSessionId":"f","originCwd":"/o","cwd":"/c","startedFromEnvironmentId":"e",)"
      R"("cliSessionId":"c1","lastAssistantCliSessionId":"c2",)"
      R"("publishedArtifacts":[{"url":"u","updatedAt":0},["v","T",null]],"extra":{"deep":[1]}})");
  // ASSERT stops the test before the dereferences below when reading fails, and prints the
  // reader's message.
  ASSERT_TRUE(file.has_value()) << file.error().text();
  EXPECT_EQ(file->session_id, "s");
  // A null title decodes to an empty optional, not to an error.
  EXPECT_FALSE(file->title.has_value());
  EXPECT_EQ(file->is_archived, true);
  // A negative fractional time is kept exactly as given.
  EXPECT_EQ(file->last_activity_at, -2.5);
  EXPECT_EQ(file->last_focused_at, 1.0);
  EXPECT_EQ(file->last_turn_edge_at, 2.0);
  EXPECT_EQ(file->created_at, 3.0);
  ASSERT_TRUE(file->spawned_from.has_value());
  EXPECT_EQ(file->spawned_from->session_id, "p");
  EXPECT_EQ(file->forked_from_session_id, "f");
  EXPECT_EQ(file->origin_cwd, "/o");
  EXPECT_EQ(file->cwd, "/c");
  EXPECT_EQ(file->started_from_environment_id, "e");
  EXPECT_EQ(file->cli_session_id, "c1");
  EXPECT_EQ(file->last_assistant_cli_session_id, "c2");
  ASSERT_TRUE(file->published_artifacts.has_value());
  ASSERT_EQ(file->published_artifacts->size(), 2u);
  // The object form omits title and still reads, and updatedAt 0 decodes as 0.0.
  EXPECT_EQ((*file->published_artifacts)[0].updated_at, 0.0);
  EXPECT_EQ((*file->published_artifacts)[1].url, "v");
  EXPECT_EQ((*file->published_artifacts)[1].title, "T");
}

// The integer 2 decodes to the double 2.0. The value -0.0 compares equal to 0.0, so only signbit
// can show that its sign survived decoding.
TEST(SchemaRead, NumbersStayDoublesAndNegativeZeroKeepsItsSign) {
  auto config = read<DesktopConfig>(
      R"({"preferences":{"epitaxyPrefs":{"dframe-code-sections":{"k":{"sections":[)"
      R"({"id":"a","kind":"manual","order":2},{"id":"b","kind":"manual","order":-0.0}]}}}}})");
  ASSERT_TRUE(config.has_value()) << config.error().text();
  // preferences, epitaxy_prefs and code_sections are optional wrappers, all present in this text;
  // at throws if key "k" were absent.
  const auto& sections = config->preferences->epitaxy_prefs->code_sections->at("k").sections;
  EXPECT_EQ(sections[0].order, 2.0);
  EXPECT_TRUE(std::signbit(sections[1].order));
}

// A map key given twice is not an error, unlike a repeated struct field such as the duplicate id
// row above. The later value replaces the earlier one.
TEST(SchemaRead, MapKeysGivenTwiceKeepTheLastValue) {
  auto presets = read<DesktopPresets>(
      R"({"byAccount":{"a":{"presets":[]},"a":{"presets":[{"id":"e","name":"E","target":{"kind":"k"}}]}}})");
  ASSERT_TRUE(presets.has_value()) << presets.error().text();
  // One preset means the second "a" entry won, since the first listed none.
  EXPECT_EQ(presets->by_account.at("a").presets.size(), 1u);
}

}  // namespace
}  // namespace quillow_server::claude_desktop::schema
