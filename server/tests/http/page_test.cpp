// The embedded web client: the table the build makes, its lookup, and the
// fallback over real HTTP.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "http/page.hpp"
#include "http_testing.hpp"

namespace quillow_testing {
// Made by the build from server/tests/http/page_fixture through the same
// script as the real table.
const quillow_server::api::page::Assets& page_fixture_assets();
}  // namespace quillow_testing

namespace {

using namespace quillow_testing;
using boost::beast::http::verb;
namespace page = quillow_server::api::page;

// Reads a fixture file's exact bytes from the directory named by VELQUIN_TEST_DATA, or from the
// current directory when that variable is unset. Binary mode keeps every byte as stored, so the
// comparisons with table contents and HTTP bodies are byte for byte.
std::string fixture_file(const std::string& path) {
  const char* dir = std::getenv("VELQUIN_TEST_DATA");
  std::ifstream in(std::string(dir != nullptr ? dir : ".") + "/page_fixture/" + path,
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PageAssets, TheBuildMakesATableSortedByBytesWithMediaTypes) {
  const auto entries = page_fixture_assets().entries();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : entries)
    got.emplace_back(e.path, e.mime);
  // Upper case before lower case, folders by their bytes, index.html last.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"assets/Assistant-Bold-gm-uSS1B.woff2", "font/woff2"},
      {"assets/index-AbCd_123.js", "text/javascript"},
      {"assets/index-Zz9-ab12.css", "text/css"},
      {"excal/fonts/Virgil/Virgil-Regular.woff2", "font/woff2"},
      {"index.html", "text/html"},
  };
  // Comparing the whole vector of path and media type pairs checks the order as well as the
  // members, so a table with the right files in another order fails here.
  EXPECT_EQ(got, want);
  for (const auto& e : entries)
    EXPECT_EQ(e.content, fixture_file(std::string(e.path))) << e.path;
}

// The real build's table holds whatever the client build produced, so this test checks only what
// every build must have: the entry page with its root element, and paths in strictly increasing
// order. Comparing each neighbour with EXPECT_LT also rules out duplicate paths.
TEST(PageAssets, TheEmbeddedTableHasTheEntryPage) {
  auto index = page::Assets::embedded().get("index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->mime, "text/html");
  EXPECT_NE(index->content.find("<div id=\"root\""), std::string_view::npos);
  const auto entries = page::Assets::embedded().entries();
  for (std::size_t i = 1; i < entries.size(); ++i)
    EXPECT_LT(entries[i - 1].path, entries[i].path);
}

// Lookup turns a backslash into a slash, as in the third and fourth cases. Otherwise a match is
// exact: case, a leading or trailing slash, a prefix of a path and a longer extension all find
// nothing.
TEST(PageAssets, LookupIsExact) {
  const auto& assets = page_fixture_assets();
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"index.html", "index.html"},
      {"assets/index-AbCd_123.js", "assets/index-AbCd_123.js"},
      {"assets\\index-AbCd_123.js", "assets/index-AbCd_123.js"},
      {"excal\\fonts\\Virgil/Virgil-Regular.woff2", "excal/fonts/Virgil/Virgil-Regular.woff2"},
      {"assets/", std::nullopt},
      {"assets", std::nullopt},
      {"ASSETS/index-AbCd_123.js", std::nullopt},
      {"assets/index-AbCd_123.j", std::nullopt},
      {"assets/index-AbCd_123.jsx", std::nullopt},
      {"/index.html", std::nullopt},
      {"", std::nullopt},
      {"zzz", std::nullopt},
  };
  for (const auto& [path, want] : cases) {
    auto got = assets.get(path);
    // The ASSERT stops this test when only one side has a value, so the *want below is reached
    // only when both have one.
    ASSERT_EQ(got.has_value(), want.has_value()) << path;
    if (got) {
      EXPECT_EQ(got->path, *want) << path;
    }
  }
}

// The two pointers are equal, so the response body points into the table's storage instead of
// holding its own copy of the bytes.
TEST(PageFile, TheAnswerRefersToTheTableBytes) {
  const auto& assets = page_fixture_assets();
  auto response = page::file(assets, "assets/index-Zz9-ab12.css");
  ASSERT_TRUE(response.has_value());
  const auto* body = std::get_if<api::StaticBody>(&response->body);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->bytes.data(), assets.get("assets/index-Zz9-ab12.css")->content.data());
}

// One API route, plus a fallback that passes every unmatched request's method and path to
// page::fallback. The route lets the framing test compare a matched API answer with the client's
// files.
std::shared_ptr<api::Router> page_router() {
  auto router = std::make_shared<api::Router>();
  router->add("/api/thing", verb::get, answer_text("thing"));
  router->fallback([](api::Request& request) -> boost::asio::awaitable<api::Result> {
    co_return page::fallback(page_fixture_assets(), request.method(), request.path());
  });
  return router;
}

TEST(PageFallbackOverHttp, FilesTheEntryPageAndNotFound) {
  TestServer server(page_router());
  const std::string index = fixture_file("index.html");
  const std::string css = fixture_file("assets/index-Zz9-ab12.css");
  const std::string js = fixture_file("assets/index-AbCd_123.js");
  const std::string font = fixture_file("excal/fonts/Virgil/Virgil-Regular.woff2");
  const std::string not_found = R"({"error":"Not Found"})";
  struct Case {
    std::string method;
    std::string target;
    std::string headers;
    unsigned status;
    std::string type;
    std::string body;
  } cases[] = {
      {"GET", "/", "", 200, "text/html", index},
      {"GET", "/index.html", "", 200, "text/html", index},
      {"GET", "/sessions/local_0b6f1d4e-8c7a-4f51-9a36-2f0c5d7e8a91", "", 200, "text/html", index},
      {"GET", "/assets/index-AbCd_123.js?v=3", "", 200, "text/javascript", js},
      {"GET", "//assets/index-Zz9-ab12.css", "", 200, "text/css", css},
      {"GET", "/assets/missing-00000000.js", "", 200, "text/html", index},
      {"GET", "/assets%2Findex-AbCd_123.js", "", 200, "text/html", index},
      {"GET", "/assets/../index.html", "", 200, "text/html", index},
      {"GET", "/excal/fonts/Virgil/Virgil-Regular.woff2", "", 200, "font/woff2", font},
      {"GET", "/api", "", 200, "text/html", index},
      {"GET", "/api/", "", 404, "application/json; charset=utf-8", not_found},
      {"GET", "/api/unknown/route", "", 404, "application/json; charset=utf-8", not_found},
      {"POST", "/", "", 404, "application/json; charset=utf-8", not_found},
      {"PUT", "/index.html", "", 404, "application/json; charset=utf-8", not_found},
      {"GET", "/assets/index-AbCd_123.js", "If-None-Match: \"x\"\r\nRange: bytes=0-1\r\n", 200,
       "text/javascript", js},
  };
  // Unknown paths, and even a missing file under assets/, get the entry page. The query string is
  // dropped before lookup, a doubled leading slash still finds the file, and an encoded slash is
  // not decoded. "/api" alone is a client path, but "/api/" and anything under it get the JSON
  // 404, as does every method other than GET.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // GET sends no body; the other methods pass an empty one.
    auto r =
        exchange(server.port(),
                 request(c.method, c.target, c.headers,
                         c.method == "GET" ? std::nullopt : std::optional<std::string_view>("")));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("Content-Type"), c.type);
    EXPECT_EQ(r.body, c.body);
    // Neither caching nor range headers appear on any answer. So the If-None-Match and Range case
    // still gets a full 200 with the whole file.
    for (auto name : {"Cache-Control", "ETag", "Last-Modified", "Accept-Ranges"})
      EXPECT_FALSE(r.header(name).has_value()) << name;
  }
  // HEAD is not GET here: 404, without a body.
  auto head = exchange(server.port(), request("HEAD", "/"), /*head=*/true);
  EXPECT_EQ(head.status, 404u);
}

// A page of another site must not show the client in a frame (its buttons
// would pass the origin check there): every file of the client says so, in
// both the current and the older header; the API's answers need neither.
TEST(PageFallbackOverHttp, TheClientRefusesToBeFramed) {
  TestServer server(page_router());
  struct Case {
    std::string target;
    bool client;
  } cases[] = {
      {"/", true},
      {"/index.html", true},
      {"/sessions/local_0b6f1d4e-8c7a-4f51-9a36-2f0c5d7e8a91", true},
      {"/assets/index-AbCd_123.js", true},
      {"/api/thing", false},
      {"/api/unknown/route", false},
  };
  // "/api/unknown/route" also reaches the fallback, yet it gets neither header. So the framing
  // headers come with the client's files, not with every answer of the fallback.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = exchange(server.port(), request("GET", c.target));
    if (c.client) {
      EXPECT_EQ(r.header("Content-Security-Policy"), "frame-ancestors 'none'");
      EXPECT_EQ(r.header("X-Frame-Options"), "DENY");
    } else {
      EXPECT_FALSE(r.header("Content-Security-Policy").has_value());
      EXPECT_FALSE(r.header("X-Frame-Options").has_value());
    }
  }
}

}  // namespace
