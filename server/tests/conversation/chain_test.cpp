#include "conversation/chain.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lines.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server::conversation {
namespace {

using namespace conversation_testing;

// The uuids the chain returns until its first none.
std::vector<std::string> walk(const std::string& content,
                              std::optional<std::string> anchor = std::nullopt) {
  quillow_testing::TempDir dir;
  auto file = TranscriptFile::open(dir.write("t.jsonl", content));
  EXPECT_TRUE(file.has_value());
  Chain chain(std::move(*file), std::move(anchor));
  std::vector<std::string> out;
  while (auto entry = chain.previous_entry())
    out.push_back(entry->uuid);
  return out;
}

using Uuids = std::vector<std::string>;

TEST(Chain, FollowsParentsFromTheNewestReadableEntry) {
  const std::string content = file({
      prompt("a", std::nullopt, "hi"),
      said("b", "a", "hello"),
      said("other", "zzz", "not on the chain"),
      said("c", "b", "more"),
      line("side", "c", R"("type":"assistant","isSidechain":true)"),
      R"({"type":"summary","summary":"no uuid"})",
      "not json",
      "",
  });
  EXPECT_EQ(walk(content), (Uuids{"c", "b", "a"}));
  EXPECT_EQ(walk(content, "b"), (Uuids{"b", "a"}));
  // A side-chain entry is returned when asked for by uuid.
  EXPECT_EQ(walk(content, "side"), (Uuids{"side", "c", "b", "a"}));
  EXPECT_EQ(walk(content, "missing"), Uuids{});
}

TEST(Chain, EndsAtTheStartOfTheFileWhenTheParentComesLater) {
  const std::string content = file({said("child", "parent", "x"), said("parent", "child", "y")});
  EXPECT_EQ(walk(content, "child"), (Uuids{"child"}));
  EXPECT_EQ(walk(content), (Uuids{"parent", "child"}));
}

TEST(Chain, ContinuesAfterACompactionWithTheNearestEntry) {
  const std::string content = file({
      prompt("old", std::nullopt, "before"),
      line("side", "old", R"("type":"assistant","isSidechain":true)"),
      "broken",
      line("compact", std::nullopt, R"("type":"system","logicalParentUuid":"gone")"),
      said("after", "compact", "x"),
  });
  EXPECT_EQ(walk(content), (Uuids{"after", "compact", "old"}));
}

TEST(Chain, AnEntryWithoutParentsEndsTheChain) {
  const std::string content = file({said("first", std::nullopt, "x"),
                                    said("root", std::nullopt, "y"), said("leaf", "root", "z")});
  EXPECT_EQ(walk(content), (Uuids{"leaf", "root"}));
}

TEST(Chain, LooksForTheUuidMemberExactlyAsClaudeCodeWritesIt) {
  const std::string content = file({
      R"({"uuid": "spaced","type":"user","parentUuid":null})",
      R"({"type":"assistant","parentUuid":"spaced","uuid":"leaf"})",
  });
  EXPECT_EQ(walk(content), (Uuids{"leaf"}));
  // Without an anchor the line reads normally.
  EXPECT_EQ(walk(file({R"({"uuid": "spaced","type":"user","parentUuid":null})"})),
            (Uuids{"spaced"}));
}

TEST(Chain, LineEndingsAndLongLines) {
  const std::vector<std::string> lines = {prompt("a", std::nullopt, "hi"),
                                          result("big", "a", "p", 200'000), said("c", "big", "x")};
  const Uuids expected{"c", "big", "a"};
  EXPECT_EQ(walk(file(lines)), expected);
  std::string crlf;
  for (const auto& l : lines)
    crlf += l + "\r\n";
  EXPECT_EQ(walk(crlf), expected);
  std::string unterminated = file(lines);
  unterminated.pop_back();
  EXPECT_EQ(walk(unterminated), expected);
  EXPECT_EQ(walk(file(lines), "big"), (Uuids{"big", "a"}));
  EXPECT_EQ(walk(""), Uuids{});
}

}  // namespace
}  // namespace quillow_server::conversation
