// The golden vectors of the contract records (golden/*.json), shared with the
// web client's tests so that the server and the client cannot drift apart.
//
// A vector file holds two lists:
//   "strings": {"type", "input", and "error" (the conversion's text) or
//              "ok": true}
//   "records": {"record", "how" (one way or a list: "text", "value", "body",
//              "query", "pretty"), "input", and "output" (the record written
//              back; compact, or pretty for "pretty"; the input itself when
//              left out) or "error" (the whole error text)}
// Optional "name" says what a case shows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "contract/records_by_name.hpp"
#include "json/reader.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server::contract {
namespace {

namespace fs = std::filesystem;

fs::path golden_dir() {
  const char* data = std::getenv("VELQUIN_TEST_DATA");
  return fs::path(data != nullptr ? data : ".") / "golden";
}

std::vector<fs::path> golden_files() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(golden_dir())) {
    if (entry.path().extension() == ".json") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

json::Value load(const fs::path& file) {
  auto parsed = json::parse(quillow_testing::read_file(file));
  if (!parsed) throw std::runtime_error(file.string() + ": " + parsed.error().text());
  return std::move(*parsed);
}

std::string member_text(const json::Value& c, std::string_view name) {
  const json::Value* v = c.find(name);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

std::vector<std::string> ways(const json::Value& c) {
  const json::Value* how = c.find("how");
  if (how == nullptr) return {"text"};
  if (how->is_string()) return {how->as_string()};
  std::vector<std::string> out;
  for (const auto& w : how->as_array())
    out.push_back(w.as_string());
  return out;
}

TEST(RecordsGolden, FilesExist) {
  EXPECT_GE(golden_files().size(), 5u);
}

TEST(RecordsGolden, RecordVectors) {
  std::size_t count = 0;
  for (const auto& file : golden_files()) {
    const json::Value doc = load(file);
    const json::Value* records = doc.find("records");
    if (records == nullptr) continue;
    for (const auto& c : records->as_array()) {
      const std::string record = member_text(c, "record");
      const std::string input = member_text(c, "input");
      for (const auto& how : ways(c)) {
        SCOPED_TRACE(file.filename().string() + ": " + record + " (" + how + ") " +
                     member_text(c, "name") + " input " + input);
        bool known = false;
        const by_name::Outcome got = by_name::run(record, how, input, known);
        ASSERT_TRUE(known) << "no reader " << how << " for " << record;
        ++count;
        if (c.find("error") != nullptr) {
          EXPECT_FALSE(got.ok) << "read as " << got.text;
          if (!got.ok) {
            EXPECT_EQ(got.text, member_text(c, "error"));
          }
        } else {
          const std::string want = c.find("output") != nullptr ? member_text(c, "output") : input;
          EXPECT_TRUE(got.ok) << got.text;
          if (got.ok) {
            EXPECT_EQ(got.text, want);
          }
        }
      }
    }
  }
  EXPECT_GT(count, 0u);
}

TEST(RecordsGolden, StringVectors) {
  for (const auto& file : golden_files()) {
    const json::Value doc = load(file);
    const json::Value* strings = doc.find("strings");
    if (strings == nullptr) continue;
    for (const auto& c : strings->as_array()) {
      const std::string type = member_text(c, "type");
      const std::string input = member_text(c, "input");
      SCOPED_TRACE(file.filename().string() + ": " + type + " " + member_text(c, "name") +
                   " input " + input.substr(0, 80));
      bool known = false;
      const by_name::Outcome got = by_name::convert(type, input, known);
      ASSERT_TRUE(known) << type;
      if (c.find("error") != nullptr) {
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.text, member_text(c, "error"));
      } else {
        EXPECT_TRUE(got.ok) << got.text;
      }
    }
  }
}

// The validated strings are hand-written C++ types; the schema states their
// limits and patterns for the generated client. Both must say the same.
TEST(RecordsGolden, ValidatedStringsMatchTheSchema) {
  for (const auto& rule : by_name::string_rules) {
    SCOPED_TRACE(std::string(rule.name));
    const by_name::StringRule applied = by_name::applied_rule(rule.name);
    EXPECT_EQ(applied.name, rule.name);
    EXPECT_EQ(applied.max_length, rule.max_length);
    EXPECT_EQ(applied.min_length, rule.min_length);
    EXPECT_EQ(applied.has_pattern, rule.has_pattern);
    EXPECT_EQ(applied.pattern, rule.pattern);
  }
}

}  // namespace
}  // namespace quillow_server::contract
