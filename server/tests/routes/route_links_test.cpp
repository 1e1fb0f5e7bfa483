// Links planted inside the data folder: nothing is served, read or written
// through them, whichever store they stand in.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "routes/route_testing.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillow_testing;
using namespace quillow_testing::routes;

// SHA-256 of "Hello" and of "secret".
constexpr std::string_view kHelloDigest =
    "185f8db32271fe25f561a6fc938b2e264306ec304eda518007d1764826381969";
constexpr std::string_view kSecretDigest =
    "2bb80d537b1da3e38bd30361aa855686bde0eacd7162fef6a25fe97bf527a25b";

struct Planted {
  std::string name;
  // The link's place below the data folder; it points at the outside folder
  // (or, for `file`, at the secret file in it).
  std::string link;
  bool file = false;
  Verb verb = Verb::get;
  std::string target;
  std::string body;
  unsigned status = 0;
  // A file that must not appear in the outside folder.
  std::string not_written;
  // Store files written below the data folder before the server starts.
  std::vector<std::pair<std::string, std::string>> stored = {};
};

// What the outside file holds: a store file any store would take, so that
// only the link stands between it and a store.
constexpr std::string_view kSecret = R"({"v":1,"sessions":{},"secret":"outside"})";

class PlantedLinks : public testing::TestWithParam<Planted> {};

TEST_P(PlantedLinks, AreNotFollowed) {
  const Planted& c = GetParam();
  TempDir outside;
  outside.write("secret.txt", std::string(kSecret));
  RouteServer server([&](const ServerFolders& folders) {
    for (const auto& [path, content] : c.stored)
      write_file(folders.data() / path, content);
  });
  // Planted once the server serves (a linked scope folder would fail the
  // sessions list it is waited for with).
  const fs::path link = server.folders().data() / c.link;
  fs::create_directories(link.parent_path());
  fs::remove_all(link);  // what the server made there on its start
  if (c.file) {
    fs::create_symlink(outside.path() / "secret.txt", link);
  } else {
    fs::create_directory_symlink(outside.path(), link);
  }
  std::vector<std::pair<std::string, std::string>> headers;
  if (!c.body.empty()) headers.emplace_back("Content-Type", "application/json");
  const auto answer = http_request(server.port(), c.verb, c.target, c.body, headers);
  EXPECT_EQ(answer.status, c.status) << answer.body;
  EXPECT_EQ(answer.body.find("outside"), std::string::npos) << answer.body;
  EXPECT_EQ(read_file(outside.path() / "secret.txt"), kSecret);
  if (!c.not_written.empty()) {
    EXPECT_FALSE(fs::exists(outside.path() / c.not_written));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
}

std::string scope_folder(std::string_view org) {
  return std::string(fixture::kAccount1) + "/" + std::string(org);
}

const std::string kComment =
    R"({"body":"hi","files":[{"data":"data:text/plain;base64,SGVsbG8=","name":"a.txt"}],)"
    R"("target":{"kind":"session","id":")" +
    std::string(fixture::kParser) + R"("}})";

const std::string kBoard = "0c0c0c0c-0000-4000-8000-00000000000c";
const std::vector<std::pair<std::string, std::string>> kBoardsFile = {
    {scope_folder(fixture::kOrg1) + "/boards.json",
     R"({"v":1,"boards":[{"createdAt":"2024-01-01T00:00:00.000Z","id":")" + kBoard +
         R"(","name":"Linked"}]})"}};

INSTANTIATE_TEST_SUITE_P(
    Stores, PlantedLinks,
    testing::Values(
        Planted{"file_link_in_a_content_folder", "files/" + std::string(kSecretDigest) + "/leak",
                true, Verb::get, "/api/files/" + std::string(kSecretDigest) + "/leak", "", 404, ""},
        Planted{"linked_content_folder", "files/" + std::string(kSecretDigest), false, Verb::get,
                "/api/files/" + std::string(kSecretDigest) + "/secret.txt", "", 404, ""},
        Planted{"upload_into_a_linked_content_folder", "files/" + std::string(kHelloDigest), false,
                Verb::post, "/api/comments" + scope1_query(), kComment, 500, "a.txt"},
        Planted{"linked_scope_folder_for_favorites", scope_folder(fixture::kOrg2), false, Verb::put,
                "/api/favorites/" + std::string(fixture::kParser) + scope2_query(), "", 500,
                "favorites.json"},
        Planted{"linked_scope_folder_for_layouts", scope_folder(fixture::kOrg2), false, Verb::post,
                "/api/layouts" + scope2_query(), R"({"name":"Mine"})", 500, "layouts.json"},
        Planted{"linked_board_folder", scope_folder(fixture::kOrg1) + "/boards/" + kBoard, false,
                Verb::put, "/api/boards/" + kBoard + "/files/f1" + scope1_query(),
                R"({"created":1.5,"dataURL":"data:a","id":"f1","mimeType":"image/png"})", 500,
                "files", kBoardsFile}),
    [](const testing::TestParamInfo<Planted>& planted) { return planted.param.name; });

}  // namespace
