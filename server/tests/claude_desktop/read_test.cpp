#include "claude_desktop/read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "claude_desktop/read_internal.hpp"
#include "claude_desktop/scope.hpp"
#include "desktop_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server::claude_desktop::read {
namespace {

namespace fx = quillow_tools::desktop_fixture;

template <class T>
T parsed(std::string_view text) {
  auto r = schema::read<T>(text);
  if (!r) throw std::runtime_error(r.error().text());
  return std::move(*r);
}

contract::Scope scope_of(std::string_view account, std::string_view org) {
  return contract::Scope{*json::Uuid::parse(account), *json::Uuid::parse(org)};
}

constexpr std::string_view kAcct = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr std::string_view kOrgX = "00000000-0000-4000-8000-00000000000a";
constexpr std::string_view kOrgY = "00000000-0000-4000-8000-00000000000b";

// A snapshot made in memory: files of (scope, session file JSON).
snapshot::Snapshot snapshot_of(std::vector<std::pair<contract::Scope, std::string>> files,
                               std::string_view config = "{}",
                               std::optional<std::string_view> presets = std::nullopt,
                               std::optional<std::string_view> current = std::nullopt) {
  snapshot::Snapshot s{
      .files = {}, .summaries = {}, .config = schema::DesktopConfig{}, .presets = std::nullopt};
  for (auto& [scope, text] : files) {
    s.files.push_back({scope, parsed<schema::SessionFile>(text)});
  }
  s.summaries = scope::summarize_scopes(s.files, current);
  s.config = parsed<schema::DesktopConfig>(config);
  if (presets) s.presets = parsed<schema::DesktopPresets>(*presets);
  return s;
}

DesktopView view_of(const snapshot::Snapshot& s, std::optional<contract::Scope> scope = {},
                    const unread_marks::UnreadMarks& unread = {},
                    const chapters::ChaptersMap& chapters = {}) {
  auto v = view(s, scope, unread, chapters);
  if (!v) throw std::runtime_error(v.error().text());
  if (!v->has_value()) throw std::runtime_error("no view");
  return std::move(**v);
}

std::vector<std::string> section_texts(const std::vector<contract::Section>& sections) {
  std::vector<std::string> out;
  for (const auto& s : sections)
    out.push_back(s.id + "=" + s.name);
  return out;
}

std::string config_with_sections(std::string_view key, std::string_view sections,
                                 std::string_view assignments = "{}") {
  return R"({"preferences":{"epitaxyPrefs":{"dframe-code-sections":{")" + std::string(key) +
         R"(":{"sections":)" + std::string(sections) + R"(}},"dframe-group-scopes":{")" +
         std::string(key) + R"(":{"assignments":)" + std::string(assignments) + "}}}}}";
}

TEST(DesktopView, TheFixtureScopeInFull) {
  quillow_testing::TempDir dir;
  fx::write_desktop_folder(dir.path());
  auto snap = snapshot::Snapshot::build(paths::DesktopPaths::under(dir.path()));
  ASSERT_TRUE(snap.has_value());
  auto unread = unread_marks::UnreadMarks::load(fx::unread_json());
  auto edits = chapters::load(fx::chapters_json());
  ASSERT_TRUE(unread && edits);
  const auto scope = scope_of(fx::kAccount1, fx::kOrg1);
  const DesktopView v = view_of(*snap, scope, *unread, *edits);

  EXPECT_EQ(v.scope, scope);
  EXPECT_EQ(v.scopes, snap->summaries);
  EXPECT_EQ(section_texts(v.sections),
            (std::vector<std::string>{"sec-z=", "sec-0=Zero", "sec-b=sec-b", "sec-a=Alpha",
                                      "sessions=Sessions"}));
  EXPECT_EQ(v.environments,
            (std::vector<contract::Environment>{{"/home/u/src/parser", "env-parser", "Parser"},
                                                {std::nullopt, "env-cloud", "Cloud"},
                                                {std::nullopt, "env-empty", "Empty"}}));
  auto ts = [](const char* t) { return *contract::Timestamp::try_from(t); };
  const std::vector<session::DesktopSession> expected = {
      {.id = std::string(fx::kParser),
       .title = "Fix the parser",
       .section = "sessions",
       .last_activity = ts("2025-12-06T05:46:40.000Z"),
       .folder = "parser",
       .parent = std::nullopt,
       .created = ts("2025-12-06T03:00:00.000Z"),
       .environment = "env-parser",
       .pins = 1,
       .archived = false,
       .unread = false},
      {.id = std::string(fx::kScratch),
       .title = "Scratch idea",
       .section = "sec-h",
       .last_activity = ts("2025-12-06T05:48:20.000Z"),
       .folder = "Scratch",
       .parent = std::string(fx::kParser),
       .created = std::nullopt,
       .environment = std::nullopt,
       .pins = 0,
       .archived = true,
       .unread = true},
      {.id = std::string(fx::kWeb),
       .title = "Mine \u2713",
       .section = "sec-b",
       .last_activity = ts("2025-12-06T05:47:30.000Z"),
       .folder = "web",
       .parent = std::string(fx::kParser),
       .created = std::nullopt,
       .environment = "env-cloud",
       .pins = 0,
       .archived = false,
       .unread = true},
  };
  EXPECT_EQ(v.sessions, expected);
  EXPECT_EQ(v.published, (std::vector<PublishedListing>{
                             {std::string(fx::kParser), fx::web_url(fx::kParserNotesPath),
                              "Parser notes", ts("2025-12-06T05:46:40.100Z")},
                             {std::string(fx::kParser), fx::web_url(fx::kPlainPath),
                              fx::web_url(fx::kPlainPath), ts("2025-12-06T05:46:40.000Z")}}));
  EXPECT_EQ(v.sessions_by_cli_id,
            (std::unordered_map<std::string, std::string>{
                {std::string(fx::kParserCli), std::string(fx::kParser)},
                {std::string(fx::kParserAssistantCli), std::string(fx::kParser)},
                {std::string(fx::kScratchCli), std::string(fx::kScratch)},
                {std::string(fx::kUntitledCli), std::string(fx::kUntitled)}}));
  EXPECT_EQ(v.other_scope_cli_ids,
            (std::unordered_set<std::string>{std::string(fx::kOtherOrgCli),
                                             std::string(fx::kSecondAccountCli)}));
}

TEST(DesktopView, ScopeChoice) {
  const auto x = scope_of(kAcct, kOrgX);
  const auto y = scope_of(kAcct, kOrgY);
  const auto other = scope_of("bbbbbbbb-0000-4000-8000-000000000001", kOrgX);
  const auto unlisted = scope_of("cccccccc-0000-4000-8000-000000000001", kOrgX);
  // y is the most recent; only `other`'s account is current.
  auto snap = snapshot_of({{x, R"({"sessionId":"1","lastActivityAt":1})"},
                           {y, R"({"sessionId":"2","lastActivityAt":3})"},
                           {other, R"({"sessionId":"3","lastActivityAt":2})"}},
                          "{}", std::nullopt, "bbbbbbbb-0000-4000-8000-000000000001");
  EXPECT_EQ(view_of(snap, x).scope, x);
  EXPECT_EQ(view_of(snap, unlisted).scope, other);
  EXPECT_EQ(view_of(snap).scope, other);
  auto no_current = snapshot_of({{x, R"({"sessionId":"1","lastActivityAt":1})"},
                                 {y, R"({"sessionId":"2","lastActivityAt":3})"}});
  EXPECT_EQ(view_of(no_current, unlisted).scope, y);

  auto empty = snapshot_of({});
  empty.config = std::unexpected(json_file::ReadError::format("c is missing"));
  auto none = view(empty, x, {}, {});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST(DesktopView, ConfigurationErrorsComeFirstThenPresetErrors) {
  const auto x = scope_of(kAcct, kOrgX);
  auto snap = snapshot_of({{x, R"({"sessionId":"1","title":"t","lastActivityAt":1})"}});
  snap.config = std::unexpected(json_file::ReadError::format("/d/c.json is missing"));
  snap.presets = std::unexpected(json_file::ReadError::io(
      std::make_error_code(std::errc::permission_denied), "Permission denied"));
  EXPECT_EQ(view(snap, x, {}, {}).error().text(), "/d/c.json is missing");
  snap.config = schema::DesktopConfig{};
  auto presets_error = view(snap, x, {}, {});
  ASSERT_FALSE(presets_error.has_value());
  EXPECT_TRUE(presets_error.error().is_io());
  EXPECT_EQ(std::get<json_file::ReadError::Io>(presets_error.error().error).code,
            std::errc::permission_denied);
  snap.presets = std::nullopt;
  const auto v = view_of(snap, x);
  EXPECT_TRUE(v.environments.empty());
  EXPECT_EQ(section_texts(v.sections), std::vector<std::string>{"sessions=Sessions"});
  EXPECT_EQ(v.sessions.at(0).section, "sessions");
}

TEST(Sidebar, KindShownNameAndTotalOrder) {
  const std::string key = std::string(kAcct) + "/" + std::string(kOrgX);
  auto config = parsed<schema::DesktopConfig>(config_with_sections(key, R"([
      {"id":"c","kind":"manual","order":3},
      {"id":"a1","kind":"manual","name":"First one","order":1},
      {"id":"b","kind":"manual","order":2,"shown":true},
      {"id":"a2","kind":"manual","name":"","order":1},
      {"id":"cap","kind":"Manual","order":0},
      {"id":"auto","kind":"auto","order":0},
      {"id":"off","kind":"manual","order":0,"shown":false},
      {"id":"pz","kind":"manual","order":0.0},
      {"id":"nz","kind":"manual","order":-0.0},
      {"id":"sessions","kind":"manual","name":"Mine","order":9}])"));
  EXPECT_EQ(section_texts(sidebar_of(config.preferences, key)),
            (std::vector<std::string>{"nz=nz", "pz=pz", "a1=First one", "a2=", "b=b", "c=c",
                                      "sessions=Mine", "sessions=Sessions"}));
  EXPECT_EQ(section_texts(sidebar_of(config.preferences, "other/key")),
            std::vector<std::string>{"sessions=Sessions"});
}

TEST(Sidebar, AssignmentsNeedTheCodePrefix) {
  EXPECT_EQ(section_assignments("code:local_a", "s1"),
            (std::pair<std::string, std::string>{"local_a", "s1"}));
  EXPECT_EQ(section_assignments("code:", "s1"), (std::pair<std::string, std::string>{"", "s1"}));
  EXPECT_EQ(section_assignments("chat:local_b", "s2"), std::nullopt);
  EXPECT_EQ(section_assignments("Code:local_b", "s2"), std::nullopt);

  const auto x = scope_of(kAcct, kOrgX);
  auto snap = snapshot_of(
      {{x, R"({"sessionId":"local_a","title":"A","lastActivityAt":1})"},
       {x, R"({"sessionId":"local_b","title":"B","lastActivityAt":1})"}},
      config_with_sections(scope_key(x), "[]", R"({"code:local_a":"s1","chat:local_b":"s2"})"));
  const auto v = view_of(snap, x);
  EXPECT_EQ(v.sessions.at(0).section, "s1");  // used although s1 is not listed
  EXPECT_EQ(v.sessions.at(1).section, "sessions");
}

TEST(SessionRows, FolderLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/proj", "proj"},
      {"/a/b/", "b"},
      {"/a/b/.", "b"},
      {"/a/./b//", "b"},
      {"", "Other"},
      {"/", "Other"},
      {"/a/..", "Other"},
      {".", "Other"},
      {"rel", "rel"},
      {"/u/scratch-workspaces/abc", "Scratch"},
      {"/scratch-workspaces", "scratch-workspaces"},
  };
  for (const auto& [dir, label] : cases)
    EXPECT_EQ(session::folder_label(dir), label) << dir;
}

TEST(SessionRows, ProjectFolderPrefersOriginCwdAndLeavesWorktrees) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("originCwd":"/u/p/.claude/worktrees/x","cwd":"/u/q")", "/u/p"},
      {R"("originCwd":"","cwd":"/u/q")", ""},
      {R"("originCwd":null,"cwd":"/u/q/.claude/worktrees/a/.claude/worktrees/b")", "/u/q"},
      {R"("x":1)", ""},
  };
  for (const auto& [members, dir] : cases) {
    auto file = parsed<schema::SessionFile>(R"({"sessionId":"s","lastActivityAt":1,)" +
                                            std::string(members) + "}");
    EXPECT_EQ(session::project_dir(file), dir) << members;
  }
}

TEST(SessionRows, EnvironmentChoice) {
  const std::vector<contract::Environment> envs = {{"/u/p", "A", "A"}, {std::nullopt, "B", "B"}};
  struct Case {
    const char* members;
    std::optional<std::string> env;
  };
  const Case cases[] = {
      {R"("cwd":"/u/p","startedFromEnvironmentId":"B")", "A"},
      {R"("cwd":"/u/q","startedFromEnvironmentId":"B")", "B"},
      {R"("cwd":"/u/q","startedFromEnvironmentId":"A")", std::nullopt},
      {R"("cwd":"/u/p")", "A"},
      {R"("cwd":"/u/q","startedFromEnvironmentId":"gone")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto file = parsed<schema::SessionFile>(R"({"sessionId":"s","title":"t","lastActivityAt":1,)" +
                                            std::string(c.members) + "}");
    auto row = session::DesktopSession::from_file(file, {}, envs, {}, {});
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->environment, c.env) << c.members;
  }
}

TEST(SessionRows, TitleParentCreatedArchivedAndPins) {
  chapters::ChaptersMap edits;
  edits["s"].user_chapters = {{"u1", "m1", "t1"}, {"u2", "m2", "t2"}};
  struct Case {
    const char* members;
    std::string expect;  // "none" or "parent|created|archived|pins"
  };
  const Case cases[] = {
      {R"("title":null)", "none"},
      {R"("title":"")", "none"},
      {R"("x":1)", "none"},
      {R"("title":"t","spawnedFrom":{"sessionId":"p"},"forkedFromSessionId":"f")", "p|-|0|2"},
      {R"("title":"t","forkedFromSessionId":"")", "|-|0|2"},
      {R"("title":"t","createdAt":0,"isArchived":true)", "-|-|1|2"},
      {R"("title":"t","createdAt":-0.0)", "-|-|0|2"},
      {R"("title":"t","createdAt":1500.7)", "-|1970-01-01T00:00:01.500Z|0|2"},
  };
  for (const auto& c : cases) {
    auto file = parsed<schema::SessionFile>(R"({"sessionId":"s","lastActivityAt":1,)" +
                                            std::string(c.members) + "}");
    auto row = session::DesktopSession::from_file(file, {}, {}, {}, edits);
    std::string got = "none";
    if (row) {
      got = row->parent.value_or("-") + "|" + (row->created ? row->created->text() : "-") + "|" +
            (row->archived ? "1" : "0") + "|" + std::to_string(row->pins);
    }
    EXPECT_EQ(got, c.expect) << c.members;
  }
}

TEST(SessionRows, UnreadDecisions) {
  unread_marks::UnreadMarks marks;
  marks.unread = {"u", "both"};
  marks.explicit_unread = {"e", "both"};
  struct Case {
    const char* id;
    std::optional<double> focused;
    std::optional<double> edge;
    bool unread;
  };
  const Case cases[] = {
      {"u", 20, 10, false},          {"u", 10, 10, true},
      {"u", 10, std::nullopt, true}, {"u", std::nullopt, 10, true},
      {"u", 2000, 1000, false},      {"e", 20, 10, true},
      {"both", 20, 10, true},        {"other", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(marks.is_unread(c.id, c.focused, c.edge), c.unread) << c.id;
  }
}

TEST(DesktopView, UntitledFilesStillMapTheirClaudeCodeIds) {
  const auto x = scope_of(kAcct, kOrgX);
  const auto y = scope_of(kAcct, kOrgY);
  auto snap = snapshot_of({
      {x, R"({"sessionId":"first","title":"F","lastActivityAt":1,"cliSessionId":"c1"})"},
      {x, R"({"sessionId":"second","lastActivityAt":1,"cliSessionId":"c1",)"
          R"("lastAssistantCliSessionId":"c2","publishedArtifacts":[{"url":"u"}]})"},
      {x, R"({"sessionId":"third","title":"T","lastActivityAt":1,"cliSessionId":"",)"
          R"("publishedArtifacts":[{"url":"v","title":"","updatedAt":0}]})"},
      {y, R"({"sessionId":"elsewhere","lastActivityAt":1,"cliSessionId":"c1",)"
          R"("lastAssistantCliSessionId":""})"},
  });
  const auto v = view_of(snap, x);
  EXPECT_EQ(v.sessions_by_cli_id,
            (std::unordered_map<std::string, std::string>{{"c1", "second"}, {"c2", "second"}}));
  EXPECT_EQ(v.other_scope_cli_ids, std::unordered_set<std::string>{"c1"});
  ASSERT_EQ(v.sessions.size(), 2u);
  EXPECT_EQ(v.published,
            (std::vector<PublishedListing>{
                {"third", "v", "v", *contract::Timestamp::try_from("1970-01-01T00:00:00.000Z")}}));
}

}  // namespace
}  // namespace quillow_server::claude_desktop::read
