// Error answers: status, body and what is logged.

#include <gtest/gtest.h>

#include "http/error.hpp"
#include "testing/log_capture.hpp"

namespace {

using quillow_server::api::TextBody;
using quillow_server::api::error::ApiError;
namespace http = boost::beast::http;
namespace json_file = quillow_server::claude_desktop::json_file;
namespace json_store = quillow_server::json_store;

// logged lists the messages the log capture should hold after building the response; an empty list
// means nothing is logged.
struct Case {
  std::string name;
  ApiError error;
  unsigned status;
  std::string body;
  std::vector<std::string> logged;
};

// In these cases only the 500 answers log their message; the 404, 409 and 400 answers log nothing.
// Every body is a JSON object with a single "error" field.
TEST(ApiError, AnswersAndLogs) {
  const Case cases[] = {
      {"not found", ApiError::not_found(), 404, R"({"error":"Not Found"})", {}},
      {"internal",
       ApiError::internal("it \"broke\"\n"),
       500,
       R"({"error":"it \"broke\"\n"})",
       {"it \"broke\"\n"}},
      {"status",
       ApiError::status(http::status::conflict, "taken"),
       409,
       R"({"error":"taken"})",
       {}},
      {"desktop io",
       ApiError::from_read_error(json_file::ReadError::io({}, "x: Permission denied")),
       500,
       R"({"error":"x: Permission denied"})",
       {"x: Permission denied"}},
      {"desktop format",
       ApiError::from_read_error(json_file::ReadError::format("s.json: missing field `a`")),
       500,
       R"({"error":"Claude Desktop's format changed? s.json: missing field `a`"})",
       {"Claude Desktop's format changed? s.json: missing field `a`"}},
      {"query",
       ApiError::from_query_rejection({{}, "unknown field `x`, expected `scope`"}),
       400,
       R"({"error":"Failed to deserialize query string: unknown field `x`, expected `scope`"})",
       {}},
      {"store refusal",
       ApiError::from_store_error(json_store::StoreError::refused("shorter than 1 characters")),
       400,
       R"({"error":"shorter than 1 characters"})",
       {}},
      {"store missing record",
       ApiError::from_store_error(json_store::StoreError::missing()),
       404,
       R"({"error":"Not Found"})",
       {}},
      {"store disk",
       ApiError::from_store_error(
           json_store::StoreError::from_io(json_store::IoError::invalid_data("b.json: bad"))),
       500,
       R"({"error":"b.json: bad"})",
       {"b.json: bad"}},
      {"pool job",
       ApiError::from_join_error("bad_alloc"),
       500,
       R"({"error":"blocking task failed: bad_alloc"})",
       {"blocking task failed: bad_alloc"}},
      // A folder name that is not UTF-8 still gives valid JSON.
      {"bytes that are not utf-8",
       ApiError::internal("/data/\xff\xfe: gone"),
       500,
       "{\"error\":\"/data/\xEF\xBF\xBD\xEF\xBF\xBD: gone\"}",
       {"/data/\xff\xfe: gone"}},
  };
  // A fresh LogCapture for each case keeps one case's log lines out of the next case's comparison.
  for (const auto& c : cases) {
    quillow_testing::LogCapture log;
    auto response = c.error.response();
    EXPECT_EQ(static_cast<unsigned>(response.status), c.status) << c.name;
    EXPECT_EQ(response.headers[http::field::content_type], "application/json; charset=utf-8")
        << c.name;
    EXPECT_EQ(std::get<TextBody>(response.body).bytes, c.body) << c.name;
    // Trailing newlines are trimmed on both sides, so the check ignores whether the logger adds or
    // keeps a final newline: "it \"broke\"\n" compares as it "broke". A message made only of
    // newlines becomes empty, because npos + 1 wraps to 0.
    auto logged = log.messages();
    for (auto& m : logged)
      m.erase(m.find_last_not_of('\n') + 1);
    std::vector<std::string> want = c.logged;
    for (auto& m : want)
      m.erase(m.find_last_not_of('\n') + 1);
    EXPECT_EQ(logged, want) << c.name;
  }
}

}  // namespace
