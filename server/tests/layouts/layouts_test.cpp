/*
 * Tests Layouts, which keeps a scope's layouts and its last-used id in layouts.json. Each test
 * opens a Layouts over a TempDir, then seeds, creates, changes, saves models, deletes or marks
 * layouts used, and checks both the returned values and the exact file text. Several tests edit
 * the file by hand after opening, which shows that each operation rewrites the file from memory
 * even when it refuses or finds nothing. Others show that hand-edited files are read leniently or
 * refused with a located message, and that a failed write leaves the in-memory value as it was.
 * Small helpers build request bodies and models from literal text.
 */
#include "layouts/layouts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.hpp"
#include "testing/values.hpp"

namespace quillow_server::layouts {
namespace {

namespace fs = std::filesystem;
using quillow_testing::at;
using quillow_testing::read_file;
using quillow_testing::TempDir;

// Every write is stamped with this fixed time, so the expected file text can spell it out.
const contract::Timestamp kNow = at("2024-05-01T10:00:00.000Z");

// Only the name is set. LayoutName::try_from accepts untrimmed text such as "   ", and the
// trimming and the length check happen later in create.
contract::LayoutCreate create_body(std::string_view name) {
  contract::LayoutCreate body{.keep_out_of_shelf = std::nullopt,
                              .model = std::nullopt,
                              .name = *contract::LayoutName::try_from(name),
                              .shown = std::nullopt};
  return body;
}

contract::LayoutModel model_of(std::string_view text) {
  // Dereferenced without a check, because callers pass only valid model text.
  return *contract::read_text<contract::LayoutModel>(text);
}

// The model always has a split root and version 1, and `shown` is set only when one is given.
contract::LayoutSave save_body(const json::Uuid& client, std::optional<std::string> shown) {
  contract::LayoutSave body{.client_id = client,
                            .model = model_of(R"({"root":{"type":"split"},"version":1})"),
                            .shown = std::nullopt};
  if (shown) body.shown = *contract::LayoutShown::try_from(*shown);
  return body;
}

// Names in the order all() returns them, which the create test shows is the order the layouts were
// added.
std::vector<std::string> names(const contract::Layouts& all) {
  std::vector<std::string> out;
  for (const auto& l : all.layouts)
    out.push_back(l.name.text());
  return out;
}

TEST(Layouts, SeedingAnEmptyScopeWritesTheDefaultLayout) {
  TempDir dir;
  auto layouts = Layouts::open(dir.path());
  ASSERT_TRUE(layouts.has_value());
  EXPECT_TRUE(layouts->all().layouts.empty());
  // Opening an empty scope writes nothing; the file first appears when seed writes.
  EXPECT_FALSE(fs::exists(dir.path() / "layouts.json"));
  auto seeded = layouts->seed(std::nullopt, kNow);
  ASSERT_TRUE(seeded.has_value());
  ASSERT_EQ(seeded->layouts.size(), 1u);
  const std::string id = seeded->layouts[0].id.to_string();
  // The one seeded layout also becomes lastUsed.
  EXPECT_EQ(seeded->last_used, seeded->layouts[0].id);
  // The file writes "v", then lastUsed, then the layouts, with each layout's members in
  // alphabetical order. The model's version is written as 1.0, the layout's version starts at 0,
  // and savedBy and shown are null.
  EXPECT_EQ(read_file(dir.path() / "layouts.json"),
            "{\n"
            "  \"v\": 1,\n"
            "  \"lastUsed\": \"" +
                id +
                "\",\n"
                "  \"layouts\": [\n"
                "    {\n"
                "      \"createdAt\": \"2024-05-01T10:00:00.000Z\",\n"
                "      \"id\": \"" +
                id +
                "\",\n"
                "      \"keepOutOfShelf\": false,\n"
                "      \"model\": {\n"
                "        \"root\": {\n"
                "          \"type\": \"tabset\",\n"
                "          \"id\": \"main\",\n"
                "          \"tabs\": []\n"
                "        },\n"
                "        \"version\": 1.0\n"
                "      },\n"
                "      \"name\": \"Default\",\n"
                "      \"savedBy\": null,\n"
                "      \"shown\": null,\n"
                "      \"version\": 0\n"
                "    }\n"
                "  ]\n"
                "}");
  // builtin_model is the model a seed uses when none is given, and its compact form matches the
  // model written above.
  EXPECT_EQ(contract::to_compact(builtin_model()),
            R"({"root":{"type":"tabset","id":"main","tabs":[]},"version":1.0})");
}

TEST(Layouts, SeedingWithAModelKeepsItsUnlistedMembersAndASeededScopeStays) {
  TempDir dir;
  auto layouts = Layouts::open(dir.path());
  // The model's members are out of order, its root has unlisted members b and a, and there is an
  // unlisted top-level "zoom" written as 1.50.
  const auto model = model_of(R"({"version":1,"root":{"type":"split","b":2,"a":1},"zoom":1.50})");
  auto seeded = layouts->seed(model, kNow);
  ASSERT_TRUE(seeded.has_value());
  // Traced: root moves before version and keeps b and a in their input order, version 1 becomes
  // 1.0, and zoom 1.50 becomes 1.5 and stays after the listed members.
  EXPECT_EQ(contract::to_compact(seeded->layouts[0].model),
            R"({"root":{"type":"split","b":2,"a":1},"version":1.0,"zoom":1.5})");
  // A scope that already has layouts seeds nothing: the later time and the empty model are ignored
  // and the same value comes back.
  auto again = layouts->seed(std::nullopt, at("2024-06-01T00:00:00.000Z"));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *seeded);
}

TEST(Layouts, CreateTrimsAppendsAndLeavesLastUsed) {
  TempDir dir;
  auto layouts = Layouts::open(dir.path());
  ASSERT_TRUE(layouts->seed(std::nullopt, kNow).has_value());
  auto body = create_body("  Work  ");
  body.keep_out_of_shelf = true;
  body.shown = *contract::LayoutShown::try_from("/sessions");
  auto created = layouts->create(body, kNow);
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->name.text(), "Work");
  EXPECT_EQ(created->version, 0);
  EXPECT_TRUE(created->keep_out_of_shelf);
  EXPECT_EQ(created->shown->text(), "/sessions");
  auto all = layouts->all();
  EXPECT_EQ(names(all), (std::vector<std::string>{"Default", "Work"}));
  // Creating a layout leaves lastUsed on the seeded first layout.
  EXPECT_EQ(all.last_used, all.layouts[0].id);

  const std::string before = read_file(dir.path() / "layouts.json");
  // "   " trims to an empty name, which fails create's length check with "shorter than 1
  // characters", and the file is byte for byte as before.
  auto blank = layouts->create(create_body("   "), kNow);
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error(),
            (LayoutError{LayoutError::Kind::invalid_name, "shorter than 1 characters", {}}));
  EXPECT_EQ(read_file(dir.path() / "layouts.json"), before);
}

TEST(Layouts, ChangeSetsOnlyWhatIsGiven) {
  TempDir dir;
  auto layouts = Layouts::open(dir.path());
  auto seeded = layouts->seed(std::nullopt, kNow);
  const auto id = seeded->layouts[0].id;
  // With neither a name nor a flag given, change returns the layout unchanged.
  auto same = layouts->change(id, std::nullopt, std::nullopt);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(**same, seeded->layouts[0]);
  auto changed = layouts->change(id, *contract::LayoutName::try_from("Mine"), true);
  EXPECT_EQ((*changed)->name.text(), "Mine");
  EXPECT_TRUE((*changed)->keep_out_of_shelf);
  EXPECT_EQ((*changed)->model, seeded->layouts[0].model);

  // The file is replaced by hand after opening. The change of an unknown id finds nothing, yet the
  // file is rewritten from memory and the hand edit is gone.
  dir.write("layouts.json", "edited");
  auto unknown = layouts->change(json::Uuid::random_v4(), std::nullopt, false);
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(*unknown, std::nullopt);
  EXPECT_NE(read_file(dir.path() / "layouts.json"), "edited");  // rewritten all the same
}

TEST(Layouts, SavingTheModelCountsVersionsAndClearsShown) {
  TempDir dir;
  auto layouts = Layouts::open(dir.path());
  const auto id = layouts->seed(std::nullopt, kNow)->layouts[0].id;
  const auto first = json::Uuid::random_v4();
  const auto second = json::Uuid::random_v4();
  // The first save raises version 0 to 1 and sets shown to "/x".
  ASSERT_EQ((*layouts->save_model(id, save_body(first, "/x")))->version, 1);
  auto saved = layouts->save_model(id, save_body(second, std::nullopt));
  ASSERT_TRUE(saved.has_value() && saved->has_value());
  EXPECT_EQ((*saved)->version, 2);
  EXPECT_EQ((*saved)->saved_by, second);
  // A save without shown clears the "/x" the first save set.
  EXPECT_EQ((*saved)->shown, std::nullopt);
  EXPECT_EQ((*saved)->model.root.type, contract::LayoutModelRootType::split);
  // An unknown id gives an empty optional rather than an error.
  EXPECT_EQ(*layouts->save_model(json::Uuid::random_v4(), save_body(first, std::nullopt)),
            std::nullopt);
}

TEST(Layouts, AVersionAtTheLimitIsNotCountedFurther) {
  TempDir dir;
  auto layouts = Layouts::open(dir.path());
  const auto id = layouts->seed(std::nullopt, kNow)->layouts[0].id;
  std::string text = read_file(dir.path() / "layouts.json");
  // "\"version\": 0" is 12 characters long. Its only match is the layout's version, since the
  // model's version is written as 1.0, so the layout's version is set to the int64 maximum,
  // 9223372036854775807.
  text.replace(text.rfind("\"version\": 0"), 12, "\"version\": 9223372036854775807");
  dir.write("layouts.json", text);
  auto reopened = Layouts::open(dir.path());
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message;
  auto saved = reopened->save_model(id, save_body(json::Uuid::random_v4(), std::nullopt));
  // Counting past the maximum fails as an `other` store error instead of wrapping, and both the
  // file and memory keep the maximum.
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, json_store::IoErrorKind::other);
  EXPECT_EQ(read_file(dir.path() / "layouts.json"), text);
  EXPECT_EQ(reopened->all().layouts[0].version, std::numeric_limits<std::int64_t>::max());
}

TEST(Layouts, DeleteRefusesTheLastAndUnknownAndMovesLastUsed) {
  TempDir dir;
  auto layouts = Layouts::open(dir.path());
  const auto a = layouts->seed(std::nullopt, kNow)->layouts[0].id;
  // With one layout left, deletion is refused as last_layout, and an unknown id is refused as
  // not_found.
  EXPECT_EQ(layouts->delete_layout(a).error(),
            (LayoutError{LayoutError::Kind::last_layout, "the last layout cannot be deleted", {}}));
  EXPECT_EQ(layouts->delete_layout(json::Uuid::random_v4()).error().kind,
            LayoutError::Kind::not_found);
  EXPECT_EQ(names(layouts->all()), std::vector<std::string>{"Default"});

  const auto b = layouts->create(create_body("B"), kNow)->id;
  const auto c = layouts->create(create_body("C"), kNow)->id;
  ASSERT_EQ(layouts->mark_used(b), true);
  ASSERT_TRUE(layouts->delete_layout(b).has_value());
  // Deleting the last-used layout b moves lastUsed to a, the first remaining layout. Deleting a
  // once c is marked leaves lastUsed on c.
  EXPECT_EQ(layouts->all().last_used, a);
  ASSERT_EQ(layouts->mark_used(c), true);
  ASSERT_TRUE(layouts->delete_layout(a).has_value());
  EXPECT_EQ(layouts->all().last_used, c);
  EXPECT_EQ(names(layouts->all()), std::vector<std::string>{"C"});
}

TEST(Layouts, RefusedAndMissingOutcomesStillRewriteTheFile) {
  TempDir dir;
  auto layouts = Layouts::open(dir.path());
  const auto only = layouts->seed(std::nullopt, kNow)->layouts[0].id;
  const std::string written = read_file(dir.path() / "layouts.json");
  const auto unknown = json::Uuid::random_v4();
  // Each entry runs one operation that refuses or finds nothing. The message of a refusal is not
  // checked here, only its kind or empty result.
  const std::vector<std::pair<std::string, std::function<void()>>> outcomes{
      {"seed of a seeded scope", [&] { EXPECT_TRUE(layouts->seed(std::nullopt, kNow)); }},
      {"change of an unknown id",
       [&] { EXPECT_EQ(layouts->change(unknown, std::nullopt, true), std::nullopt); }},
      {"save of an unknown id",
       [&] {
         EXPECT_EQ(layouts->save_model(unknown, save_body(unknown, std::nullopt)), std::nullopt);
       }},
      {"delete of an unknown id",
       [&] {
         EXPECT_EQ(layouts->delete_layout(unknown).error().kind, LayoutError::Kind::not_found);
       }},
      {"delete of the last layout",
       [&] {
         EXPECT_EQ(layouts->delete_layout(only).error().kind, LayoutError::Kind::last_layout);
       }},
      {"mark of an unknown id", [&] { EXPECT_EQ(layouts->mark_used(unknown), false); }},
  };
  // Before each case the file is overwritten by hand. Afterwards it must again equal the text seed
  // wrote, so every one of these outcomes still rewrites the file from memory.
  for (const auto& [what, run] : outcomes) {
    dir.write("layouts.json", "edited by hand");
    run();
    EXPECT_EQ(read_file(dir.path() / "layouts.json"), written) << what;
  }
}

TEST(Layouts, MarkingAnUnknownIdReturnsFalseAndKeepsLastUsed) {
  TempDir dir;
  auto layouts = Layouts::open(dir.path());
  const auto a = layouts->seed(std::nullopt, kNow)->layouts[0].id;
  EXPECT_EQ(layouts->mark_used(json::Uuid::random_v4()), false);
  EXPECT_EQ(layouts->all().last_used, a);
}

TEST(Layouts, HandEditedFiles) {
  TempDir dir;
  // The file has no lastUsed and an unknown member "x", and it still opens: lastUsed reads as null
  // and "x" is dropped.
  dir.write("layouts.json", R"({"v": 1, "layouts": [], "x": 1})");
  auto layouts = Layouts::open(dir.path());
  ASSERT_TRUE(layouts.has_value()) << layouts.error().message;
  EXPECT_EQ(layouts->all().last_used, std::nullopt);
  // Marking an unknown id still succeeds as a call, and the rewrite shows lastUsed null and no
  // "x".
  ASSERT_TRUE(layouts->mark_used(json::Uuid::random_v4()).has_value());
  EXPECT_EQ(read_file(dir.path() / "layouts.json"),
            "{\n  \"v\": 1,\n  \"lastUsed\": null,\n  \"layouts\": []\n}");
  // An empty layouts list counts as unseeded, so seed adds one layout.
  EXPECT_EQ(layouts->seed(std::nullopt, kNow)->layouts.size(), 1u);

  // Each file text is paired with the start of the error it must be refused with. The last is a
  // layout whose model has version 2.
  const std::vector<std::pair<std::string, std::string>> bad{
      {R"({"v": 1})", "missing field `layouts`"},
      {R"({"v": 1, "layouts": [], "lastUsed": null, "lastUsed": null})",
       "duplicate field `lastUsed`"},
      {R"({"v": 1, "lastUsed": "x", "layouts": []})",
       "UUID parsing failed: invalid character: found `x` at 1"},
      {R"({"v": 1, "layouts": [{"createdAt": "2024-05-01T10:00:00.000Z",
           "id": "aaaaaaaa-0000-4000-8000-000000000001", "model": {"root": {"type": "tabset"},
           "version": 2}, "name": "n", "savedBy": null, "shown": null, "version": 0}]})",
       "invalid value"},
  };
  for (const auto& [text, message] : bad) {
    TempDir other;
    const auto path = other.write("layouts.json", text);
    auto refused = Layouts::open(other.path());
    ASSERT_FALSE(refused.has_value()) << text;
    // The message is the path, ": ", the reason, then " at line " and a position, which is not
    // checked.
    EXPECT_TRUE(refused.error().message.starts_with(path.string() + ": " + message + " at line "))
        << refused.error().message;
    // A refused file is left exactly as it was.
    EXPECT_EQ(read_file(path), text);
  }
}

TEST(Layouts, AFailedWriteLeavesValueAndFile) {
  TempDir dir;
  // Open succeeds even though the scope folder does not exist yet.
  auto layouts = Layouts::open(dir.path() / "scope");
  // A regular file where the scope folder belongs makes the seed's write fail.
  dir.write("scope", "a file where the folder belongs");
  auto seeded = layouts->seed(std::nullopt, kNow);
  ASSERT_FALSE(seeded.has_value());
  EXPECT_EQ(seeded.error().kind, LayoutError::Kind::store);
  // The failed seed leaves memory empty, as the file is.
  EXPECT_TRUE(layouts->all().layouts.empty());
}

}  // namespace
}  // namespace quillow_server::layouts
