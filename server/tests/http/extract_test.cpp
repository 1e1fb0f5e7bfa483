// The extractors over real HTTP: which failure answers first, with which
// status and text.

#include <gtest/gtest.h>

#include "http/extract.hpp"
#include "http_testing.hpp"

namespace {

using namespace quillow_testing;
using boost::beast::http::verb;
namespace http = boost::beast::http;
namespace contract = quillow_server::contract;
namespace extract = quillow_server::api::extract;

// Query first, then path, then body, as a scoped JSON route does.
std::shared_ptr<api::Router> extract_router() {
  // The one PATCH route runs the query, path and JSON extractors in that order and returns the
  // first error unchanged. Each failing case therefore sees the status and text of whichever
  // extractor fails first. The fallback answers every other path and method.
  auto router = std::make_shared<api::Router>();
  router->add("/api/boards/{id}", verb::patch,
              [](api::Request& request) -> boost::asio::awaitable<api::Result> {
                // The scope member may be absent, so a request with no query string passes ("no
                // query at all") and the answer then begins with "unscoped ".
                auto query = extract::query<contract::ScopeQuery>(request);
                if (!query) co_return std::unexpected(query.error());
                auto params = extract::path<contract::BoardIdParams>(request);
                if (!params) co_return std::unexpected(params.error());
                // Only the JSON extractor is awaited, because it has to read the body from the
                // connection; the query and path are taken from the target the server already
                // holds.
                auto seen = co_await extract::json<contract::SeenRequest>(request);
                if (!seen) co_return std::unexpected(seen.error());
                // Reaching this line shows that all three extractors succeeded; the cases check
                // only the 200 status, not this text.
                co_return api::Response::text(http::status::ok, "text/plain",
                                              std::string(query->scope ? "scoped " : "unscoped ") +
                                                  std::to_string(seen->session_ids.size()));
              });
  router->fallback(answer_text("fallback"));
  return router;
}

// The path ID and the scope pair are fixed lower-case UUIDs. The "upper-case scope" case changes
// only the letters of the first one, to show that the query extractor refuses capitals.
constexpr std::string_view board = "/api/boards/0b6f1d4e-8c7a-4f51-9a36-2f0c5d7e8a91";
constexpr std::string_view scope =
    "scope=1e9d0c7b-3a5f-4e2d-8b1c-6f4a9e0d2c35/7c2b8e1f-4d6a-4b3c-9e5f-0a1d2c3b4e5f";
// Each header string carries its own CRLF, because the cases join it straight into the request
// head; an empty string means no such header, as in "no content type".
constexpr std::string_view json_type = "Content-Type: application/json\r\n";
// The smallest body that SeenRequest accepts: the sessionIds member present with an empty array.
constexpr std::string_view good_body = R"({"sessionIds":[]})";

// One request and its expected answer. The loop sends `target`, `headers` and `body` as a PATCH
// and compares the status and the error text.
struct Case {
  std::string name;
  std::string target;
  std::string headers;
  std::optional<std::string> body;
  unsigned status;
  std::string error_prefix;  // the "error" text starts with this (exact when it ends with '"')
};

TEST(ExtractOverHttp, FailuresInOrderWithTheirTexts) {
  TestServer server(extract_router());
  const std::string b(board);
  const std::string q(scope);
  const std::string j(json_type);
  const std::string ok(good_body);
  // The 2 MiB bodies exceed the limit of this route, which was added without a limit of its own.
  // Sent as text/plain, the same size gets a 415, so the content type is judged before the body is
  // buffered.
  const Case cases[] = {
      {"all good", b + "?" + q, j, ok, 200, ""},
      {"no query at all", b, j, ok, 200, ""},
      {"charset parameter", b, "Content-Type: application/json; charset=utf-8\r\n", ok, 200, ""},
      {"suffix type", b, "Content-Type: application/vnd.velquin+json\r\n", ok, 200, ""},
      {"type in capitals", b, "Content-Type: Application/JSON\r\n", ok, 200, ""},

      {"plain text", b, "Content-Type: text/plain\r\n", ok, 415,
       "Expected request with `Content-Type: application/json`\""},
      {"no content type", b, "", ok, 415,
       "Expected request with `Content-Type: application/json`\""},
      {"json as a word", b, "Content-Type: application/jsonx\r\n", ok, 415, "Expected request"},
      {"not json, body over the limit: 415 first", b, "Content-Type: text/plain\r\n",
       std::string(2 * 1024 * 1024, ' '), 415, "Expected request"},

      {"body over the limit", b, j, std::string(2 * 1024 * 1024, ' '), 400,
       "Failed to buffer the request body: length limit exceeded\""},
      {"invalid json", b, j, std::string("{\"sessionIds\":"), 400,
       "Failed to parse the request body as JSON: "},
      {"empty body", b, j, std::string(), 400, "Failed to parse the request body as JSON: "},
      {"trailing characters", b, j, ok + " x", 400, "Failed to parse the request body as JSON: "},
      {"missing member", b, j, std::string("{}"), 400,
       "Failed to deserialize the JSON body into the target type: missing field `sessionIds`"},
      {"wrong type", b, j, std::string(R"({"sessionIds":3})"), 400,
       "Failed to deserialize the JSON body into the target type: sessionIds: "},

      {"unknown query parameter", b + "?x=1", j, ok, 400,
       "Failed to deserialize query string: x: unknown field `x`"},
      {"empty scope", b + "?scope=", j, ok, 400, "Failed to deserialize query string: "},
      {"upper-case scope",
       b + "?scope=1E9D0C7B-3A5F-4E2D-8B1C-6F4A9E0D2C35/7c2b8e1f-4d6a-4b3c-9e5f-0a1d2c3b4e5f", j,
       ok, 400, "Failed to deserialize query string: "},
      {"repeated scope", b + "?" + q + "&" + q, j, ok, 400, "Failed to deserialize query string: "},

      {"path not a uuid", "/api/boards/nope", j, ok, 400, "Invalid URL: UUID parsing failed: "},
      // The first failure answers: query before path before body.
      {"bad query and bad path", "/api/boards/nope?x=1", "", std::string("{"), 400,
       "Failed to deserialize query string: "},
      {"bad path and bad body", "/api/boards/nope", "", std::string("{"), 400, "Invalid URL: "},
  };
  // SCOPED_TRACE tags every failed expectation in this iteration with the case name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = exchange(server.port(), request("PATCH", c.target, c.headers, c.body));
    EXPECT_EQ(r.status, c.status) << r.body;
    // A 200 case checks only its status.
    if (c.status == 200) continue;
    // For "empty body" the prefix is {"error":"Failed to parse the request body as JSON: followed
    // by the parser's own message, so a match on the start of the body is enough.
    const std::string prefix = "{\"error\":\"" + c.error_prefix;
    // A prefix ending in '"' is the whole text, so appending "}" must give the full body. Example:
    // {"error":"Expected request with `Content-Type: application/json`"}.
    if (c.error_prefix.ends_with('"'))
      EXPECT_EQ(r.body, prefix + "}");
    else
      EXPECT_TRUE(r.body.starts_with(prefix)) << r.body;
  }
}

// A query rejection names the undeclared parameter in its path and in its
// message; a long name comes back shortened in both, not the query twice.
TEST(ExtractOverHttp, AQueryRejectionEchoesALongNameShortened) {
  TestServer server(extract_router());
  // The name is far past the 64 bytes the rejection keeps, so the expected text shows 64 'n's and
  // an ellipsis, both in the path and in the message.
  const std::string name(60 * 1024, 'n');
  // The ellipsis is one multi-byte UTF-8 character, added after the first 64 bytes.
  const std::string cut = std::string(64, 'n') + "…";
  auto r = exchange(server.port(), request("PATCH", std::string(board) + "?" + name + "=1",
                                           std::string(json_type), std::string(good_body)));
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(r.body, "{\"error\":\"Failed to deserialize query string: " + cut +
                        ": unknown field `" + cut + "`, expected `scope`\"}");

  // A name of 64 bytes is shown whole; a cut never splits a character.
  const std::string whole(64, 'w');
  // from_query_rejection is called directly with a one-segment path and a message, to test the
  // boundary: exactly 64 bytes come back uncut.
  EXPECT_EQ(api::error::ApiError::from_query_rejection(
                {{quillow_server::json::PathSegment::member(whole)},
                 "unknown field `" + whole + "`, expected `scope`"})
                .text(),
            "Failed to deserialize query string: " + whole + ": unknown field `" + whole +
                "`, expected `scope`");
  // Here 63 ASCII bytes are followed by 'é', two bytes in UTF-8 that fill the 64th and 65th
  // places. A cut at 64 would split it, so the expected text stops at 63 bytes before the
  // ellipsis.
  const std::string accented = std::string(63, 'a') + "é" + "b";
  const std::string accented_cut = std::string(63, 'a') + "…";
  EXPECT_EQ(api::error::ApiError::from_query_rejection(
                {{quillow_server::json::PathSegment::member(accented)},
                 "unknown field `" + accented + "`, expected `scope`"})
                .text(),
            "Failed to deserialize query string: " + accented_cut + ": unknown field `" +
                accented_cut + "`, expected `scope`");
}

TEST(ExtractContentType, MediaTypesThatCountAsJson) {
  // Cases: media-type parameters and surrounding spaces are ignored, and case does not matter.
  // Under application, the subtype must be exactly json or a non-empty name ending in "+json".
  // "application/+json", "json5", "text/json" and a bare type all fail.
  const std::pair<std::string_view, bool> cases[] = {
      {"application/json", true},
      {"application/json;charset=utf-8", true},
      {" application/json ; charset=\"utf-8\"", true},
      {"application/problem+json", true},
      {"APPLICATION/JSON", true},
      {"application/+json", false},
      {"application/json5", false},
      {"text/json", false},
      {"application", false},
      {"", false},
      {"json", false},
  };
  // Streaming the type names the input on a failure.
  for (const auto& [type, json] : cases)
    EXPECT_EQ(extract::is_json_content_type(type), json) << type;
}

}  // namespace
