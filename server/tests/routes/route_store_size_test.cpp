// What a route answers 2xx for reads back after a restart, by size: a store
// file is written in the pretty form, which may be a hundred times the body
// that made it, and a write whose file the next start could not read is
// refused before anything is written. The bound is made small here, so each
// store fills with bodies of kilobytes; the real one (256 MiB) is the same
// code path with the default bound.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "json_store/text_file.hpp"
#include "routes/route_testing.hpp"

namespace {

using namespace quillow_testing;
using namespace quillow_testing::routes;
using quillow_server::json_store::StoreFileLimitForTests;

constexpr std::string_view kClient = "0c0c0c0c-0000-4000-8000-00000000000c";

// `levels` lists, each inside the one before, around `numbers` numbers: the
// shape whose pretty form grows most (every element on a line of its own,
// indented by its depth).
std::string nested(std::size_t levels, std::size_t numbers) {
  std::string inner;
  for (std::size_t i = 0; i < numbers; ++i)
    inner += (i ? ",1" : "1");
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

std::uintmax_t size_of(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

std::string scope1_folder(const RouteServer& server) {
  return (server.folders().data() / fixture::kAccount1 / fixture::kOrg1).string();
}

std::string new_board(RouteServer& server) {
  const auto answer =
      server.call(Verb::post, "/api/boards" + scope1_query(), R"({"name":"Sized"})");
  EXPECT_EQ(answer.status, 201u) << answer.body;
  return "/api/boards/" + member(answer.body, "id");
}

// One store: the bound in force, the store's file, the i-th write (each
// larger, or one more record, than the one before) and, after a restart, a
// check that everything the accepted writes stored is there.
struct StoreCase {
  const char* store;
  std::size_t bound;
  std::function<std::string(RouteServer&)> prepare;  // gives a context (a board's path)
  std::function<std::filesystem::path(RouteServer&, const std::string&)> file;
  std::function<HttpAnswer(RouteServer&, const std::string&, std::size_t)> write;
  std::function<void(RouteServer&, const std::string&, std::size_t accepted)> read_back;
};

const StoreCase kCases[] = {
    {"board scene, the deepest nesting a save takes", 64 * 1024, new_board,
     [](RouteServer& s, const std::string& board) {
       return std::filesystem::path(scope1_folder(s)) / "boards" /
              board.substr(board.rfind('/') + 1) / "scene.json";
     },
     [](RouteServer& s, const std::string& board, std::size_t i) {
       return s.call(Verb::put, board + "/scene" + scope1_query(),
                     R"({"clientId":")" + std::string(kClient) + R"(","scene":{"appState":{"x":)" +
                         nested(118, 8 * (i + 1)) + R"(},"elements":[]}})");
     },
     [](RouteServer& s, const std::string& board, std::size_t accepted) {
       const auto scene = s.get(board + "/scene" + scope1_query());
       ASSERT_EQ(scene.status, 200u) << scene.body;
       EXPECT_NE(scene.body.find(R"("x":)" + nested(118, 8 * accepted)), std::string::npos);
       EXPECT_NE(scene.body.find(R"("version":)" + std::to_string(accepted)), std::string::npos);
     }},
    {"board files", 4 * 1024, new_board,
     [](RouteServer& s, const std::string& board) {
       return std::filesystem::path(scope1_folder(s)) / "boards" /
              board.substr(board.rfind('/') + 1) / "files" / "f0.json";
     },
     [](RouteServer& s, const std::string& board, std::size_t i) {
       const std::string id = "f" + std::to_string(i);
       return s.call(Verb::put, board + "/files/" + id + scope1_query(),
                     R"({"created":1.5,"dataURL":"data:)" + std::string(512 * (i + 1), 'a') +
                         R"(","id":")" + id + R"(","mimeType":"image/png"})");
     },
     [](RouteServer& s, const std::string& board, std::size_t accepted) {
       const auto files = s.get(board + "/files" + scope1_query());
       ASSERT_EQ(files.status, 200u) << files.body;
       EXPECT_EQ(count(files.body, R"("mimeType")"), accepted);
     }},
    {"layouts, each as deep as a layout takes", 48 * 1024, nullptr,
     [](RouteServer& s, const std::string&) {
       return std::filesystem::path(scope1_folder(s)) / "layouts.json";
     },
     [](RouteServer& s, const std::string&, std::size_t) {
       return s.call(Verb::post, "/api/layouts" + scope1_query(),
                     R"({"name":"Deep","model":{"root":{"type":"tabset","x":)" + nested(100, 40) +
                         R"(},"version":1}})");
     },
     [](RouteServer& s, const std::string&, std::size_t accepted) {
       const auto layouts = s.get("/api/layouts" + scope1_query());
       ASSERT_EQ(layouts.status, 200u) << layouts.body;
       EXPECT_EQ(count(layouts.body, nested(100, 40)), accepted);
     }},
    {"boards list", 4 * 1024, nullptr,
     [](RouteServer& s, const std::string&) {
       return std::filesystem::path(scope1_folder(s)) / "boards.json";
     },
     [](RouteServer& s, const std::string&, std::size_t) {
       return s.call(Verb::post, "/api/boards" + scope1_query(),
                     R"({"name":")" + std::string(100, 'B') + R"("})");
     },
     [](RouteServer& s, const std::string&, std::size_t accepted) {
       const auto payload = s.get("/api/sessions" + scope1_query());
       ASSERT_EQ(payload.status, 200u) << payload.body;
       EXPECT_EQ(count(payload.body, std::string(100, 'B')), accepted);
     }},
    {"comments, the longest body a comment takes", 24 * 1024, nullptr,
     [](RouteServer& s, const std::string&) {
       return std::filesystem::path(scope1_folder(s)) / "comments.json";
     },
     [](RouteServer& s, const std::string&, std::size_t) {
       return s.call(Verb::post, "/api/comments" + scope1_query(),
                     R"({"body":")" + std::string(5000, 'C') +
                         R"(","target":{"kind":"session","id":")" + std::string(fixture::kParser) +
                         R"("}})");
     },
     [](RouteServer& s, const std::string&, std::size_t accepted) {
       const auto payload = s.get("/api/sessions" + scope1_query());
       ASSERT_EQ(payload.status, 200u) << payload.body;
       EXPECT_EQ(count(payload.body, std::string(5000, 'C')), accepted);
     }},
    {"favorites", 512, nullptr,
     [](RouteServer& s, const std::string&) {
       return std::filesystem::path(scope1_folder(s)) / "favorites.json";
     },
     [](RouteServer& s, const std::string&, std::size_t i) {
       char id[64];
       std::snprintf(id, sizeof id, "local_%08zx-1111-4111-8111-111111111111", i);
       return s.call(Verb::put, "/api/favorites/" + std::string(id) + scope1_query());
     },
     [](RouteServer& s, const std::string&, std::size_t accepted) {
       // The store opened again: the last favorite is still one, so taking
       // it away is a change the route announces with a write.
       char id[64];
       std::snprintf(id, sizeof id, "local_%08zx-1111-4111-8111-111111111111", accepted - 1);
       EXPECT_EQ(s.call(Verb::delete_, "/api/favorites/" + std::string(id) + scope1_query()).status,
                 204u);
       EXPECT_EQ(s.get("/api/sessions" + scope1_query()).status, 200u);
     }},
    {"seen times", 150, nullptr,
     [](RouteServer& s, const std::string&) {
       return std::filesystem::path(scope1_folder(s)) / "seen.json";
     },
     [](RouteServer& s, const std::string&, std::size_t i) {
       const std::string_view ids[] = {fixture::kParser, fixture::kScratch, fixture::kUntitled};
       std::string body = R"({"sessionIds":[)";
       for (std::size_t k = 0; k <= i && k < std::size(ids); ++k)
         body += (k ? ",\"" : "\"") + std::string(ids[k]) + "\"";
       return s.call(Verb::post, "/api/seen" + scope1_query(), body + "]}");
     },
     [](RouteServer& s, const std::string&, std::size_t accepted) {
       const auto payload = s.get("/api/sessions" + scope1_query());
       ASSERT_EQ(payload.status, 200u) << payload.body;
       EXPECT_EQ(count(payload.body, R"("seenAt":")"), accepted);
     }},
};

// One server holds every store: each is filled under its own bound until a
// write is refused, then one restart reads them all again.
TEST(StoresAfterARestart, HoldTheLargestWritesEachRouteTookAndRefuseWhatWouldNotReadBack) {
  RouteServer server;
  struct Filled {
    std::string context;
    std::size_t accepted = 0;
  };
  std::vector<Filled> filled;
  std::size_t largest_bound = 0;
  for (const StoreCase& c : kCases) {
    SCOPED_TRACE(c.store);
    StoreFileLimitForTests bound(c.bound);
    largest_bound = std::max(largest_bound, c.bound);
    Filled& f = filled.emplace_back(Filled{c.prepare ? c.prepare(server) : std::string()});
    const auto file = c.file(server, f.context);
    HttpAnswer refused;
    for (; f.accepted < 500; ++f.accepted) {
      const auto before = size_of(file);
      auto answer = c.write(server, f.context, f.accepted);
      if (answer.status / 100 != 2) {
        refused = std::move(answer);
        EXPECT_EQ(size_of(file), before) << "a refused write left the file as it was";
        break;
      }
    }
    EXPECT_GT(f.accepted, 0u);
    EXPECT_EQ(refused.status, 400u) << refused.body;
    EXPECT_TRUE(
        refused.body.starts_with(R"({"error":"too large to store: the file would be larger than )"))
        << refused.body;
    EXPECT_LE(size_of(file), c.bound);
  }

  // Every file is within its own bound, so within the largest.
  StoreFileLimitForTests bound(largest_bound);
  server.restart();
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].store);
    kCases[i].read_back(server, filled[i].context, filled[i].accepted);
  }
}

// A layout whose model nests lists 122 deep would store a file more than a
// hundred times its body (1 MiB of it made 134 MB, rewritten by every later
// layout write of its scope): refused, and the file stays as it was. A
// quarter of that shows it at a quarter of the cost. Layouts of the shapes
// pages save, 28 tabs in nested splits, are taken.
TEST(StoresAfterARestart, ALayoutNestedTooDeepForItsSizeIsRefusedAndRealOnesAreTaken) {
  RouteServer server;
  const std::string layouts = "/api/layouts" + scope1_query();
  ASSERT_EQ(server.call(Verb::post, "/api/layouts/default" + scope1_query(), "{}").status, 200u);
  const auto file = std::filesystem::path(scope1_folder(server)) / "layouts.json";
  const auto before = size_of(file);

  std::string copies;
  const std::string one = std::string(122, '[') + std::string(122, ']');
  while (copies.size() + one.size() < 256 * 1024)
    copies += (copies.empty() ? "" : ",") + one;
  const std::string deep_model =
      R"({"root":{"type":"tabset","x":[)" + copies + R"(]},"version":1})";
  const auto created =
      server.call(Verb::post, layouts, R"({"name":"Deep","model":)" + deep_model + "}");
  EXPECT_EQ(created.status, 400u);
  EXPECT_EQ(
      created.body,
      R"({"error":"too large to store: the file would be more than 32 times its compact form at path \")" +
          file.string() + R"(\""})");
  EXPECT_EQ(size_of(file), before);
  const std::string id = member(server.get(layouts).body, "lastUsed");
  const auto saved = server.call(Verb::put, "/api/layouts/" + id + "/model" + scope1_query(),
                                 R"({"clientId":")" + std::string(kClient) + R"(","model":)" +
                                     deep_model + R"(,"shown":null})");
  EXPECT_EQ(saved.status, 400u) << saved.body;
  EXPECT_EQ(size_of(file), before);

  // 28 tabs in two rows of splits, as a page saves them, in 8 layouts.
  std::string tabs;
  for (int t = 0; t < 28; ++t) {
    tabs += std::string(t ? "," : "") + R"({"type":"tab","id":"t)" + std::to_string(t) +
            R"(","name":"Session )" + std::to_string(t) +
            R"(","component":"session","config":{"path":"/sessions/local_)" +
            std::to_string(1000 + t) + R"("}})";
  }
  const std::string real_model =
      R"({"global":{"tabEnableClose":true},"root":{"type":"split","children":[{"type":"split",)"
      R"("weight":50,"children":[{"type":"tabset","weight":50,"selected":0,"children":[)" +
      tabs + R"(]},{"type":"tabset","weight":50,"children":[)" + tabs + R"(]}]}]},"version":1})";
  for (int l = 0; l < 8; ++l) {
    const auto taken =
        server.call(Verb::post, layouts,
                    R"({"name":"Real )" + std::to_string(l) + R"(","model":)" + real_model + "}");
    EXPECT_EQ(taken.status, 201u) << taken.body;
  }
  server.restart();
  EXPECT_EQ(count(server.get(layouts).body, R"("name":"Real )"), 8u);
}

// The activity log stores what hook posts carry. Every post is answered 204
// whatever the log did; the log's file stays within the bound and the server
// starts again over it.
TEST(StoresAfterARestart, TheActivityLogStaysReadableWhateverHooksPost) {
  StoreFileLimitForTests bound(16 * 1024);
  RouteServer server;
  const auto file = server.folders().data() / "activity.json";
  for (int i = 0; i < 40; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%06d", i);
    const std::string body = R"({"hook_event_name":"UserPromptSubmit","session_id":")" +
                             std::string(250, 's') + id + R"(","prompt_id":")" +
                             std::string(256, 'p') + R"(","prompt":")" + std::string(200, 't') +
                             R"("})";
    ASSERT_EQ(server.call(Verb::post, "/api/hook", body).status, 204u);
  }
  EXPECT_GT(size_of(file), 8u * 1024);
  EXPECT_LE(size_of(file), 16u * 1024);
  server.restart();
  const auto payload = server.get("/api/sessions" + scope1_query());
  ASSERT_EQ(payload.status, 200u) << payload.body;
  EXPECT_NE(payload.body.find(std::string(256, 'p')), std::string::npos);
}

}  // namespace
