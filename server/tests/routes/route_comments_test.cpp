// The comment routes and the attachment route, over HTTP against a whole
// server on the fixture folders.

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "files/files.hpp"
#include "routes/route_testing.hpp"
#include "testing/eventually.hpp"
#include "testing/failing_disk.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quillow_testing;
using namespace quillow_testing::routes;

// A 1x1 PNG, and a page that would run script.
constexpr std::string_view kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg"
    "==";
constexpr std::string_view kHtml =
    "PCFET0NUWVBFIGh0bWw+PGh0bWw+PGJvZHk+PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0PjwvYm9keT48L2h0bWw+";

std::string session_target() {
  return R"({"kind":"session","id":")" + std::string(fixture::kParser) + R"("})";
}

// Splices `body` in without escaping, so callers pass JSON-escaped text; the two source characters
// `\\t` reach the server as the JSON escape for a tab. When `files` is empty the key is left out
// altogether.
std::string new_comment(std::string_view body, std::string_view files = "") {
  std::string out = R"({"body":")" + std::string(body) + R"(",)";
  if (!files.empty()) out += R"("files":)" + std::string(files) + ",";
  return out + R"("target":)" + session_target() + "}";
}

// Wraps the payload as a data URL whose declared type defaults to image/png. The name is passed
// through untouched, so a name need not match its content.
std::string file_json(std::string_view name, std::string_view base64,
                      std::string_view type = "image/png") {
  return R"({"data":"data:)" + std::string(type) + ";base64," + std::string(base64) +
         R"(","name":")" + std::string(name) + R"("})";
}

// The event stream is opened alongside the server, before any test step runs, so every
// announcement a test makes can be read back from it.
class CommentRoutes : public testing::Test {
 protected:
  RouteServer server;
  EventStream events{server.port()};

  // Posts a comment in the first scope and checks for 201. It returns the raw JSON answer so
  // callers can pick out fields with `member`.
  std::string add(std::string_view body, std::string_view files = "") {
    auto answer =
        server.call(Verb::post, "/api/comments" + scope1_query(), new_comment(body, files));
    EXPECT_EQ(answer.status, 201u) << answer.body;
    return answer.body;
  }
};

// The padded body comes back trimmed. A comment with no files and no edit carries no `files` or
// `editedAt` key at all, rather than an empty value.
TEST_F(CommentRoutes, PostStoresTheTrimmedBodyAndAnnounces) {
  const std::string comment = add("  look here  ");
  EXPECT_EQ(member(comment, "body"), "look here");
  EXPECT_EQ(comment.find("\"files\""), std::string::npos);
  EXPECT_EQ(comment.find("editedAt"), std::string::npos);
  EXPECT_NE(comment.find(R"("target":{"kind":"session","id":")"), std::string::npos);
  // Reads the stream up to a fresh mark, so only this test's events are compared; one post gives
  // exactly one `changed` event with an empty payload.
  EXPECT_EQ(events.until(server.mark()), (std::vector<Event>{{"changed", "{}"}}));
}

// Covers, in order: a wrong content type (415), broken JSON, a body missing its target, and a body
// of blanks and a tab that is empty once trimmed. Each error is matched by its opening text only.
TEST_F(CommentRoutes, PostRefusals) {
  struct Refusal {
    std::string content_type;
    std::string body;
    unsigned status;
    std::string text_start;
  };
  const std::vector<Refusal> refusals = {
      {"text/plain", new_comment("x"), 415,
       "Expected request with `Content-Type: application/json`"},
      {"application/json", "{", 400, "Failed to parse the request body as JSON"},
      {"application/json", R"({"body":"x"})", 400,
       "Failed to deserialize the JSON body into the target type: "},
      {"application/json", new_comment(" \\t "), 400, "shorter than 1 characters"},
  };
  for (const auto& r : refusals) {
    // Goes through `http_request` rather than `server.call` so the test controls the Content-Type
    // header itself.
    auto answer = http_request(server.port(), Verb::post, "/api/comments" + scope1_query(), r.body,
                               {{"Content-Type", r.content_type}});
    EXPECT_EQ(answer.status, r.status) << r.body;
    EXPECT_EQ(member(answer.body, "error").substr(0, r.text_start.size()), r.text_start)
        << answer.body;
  }
  // None of the refused posts may announce a change.
  EXPECT_EQ(events.until(server.mark()), std::vector<Event>{});
}

TEST_F(CommentRoutes, AttachmentsAreStoredOnceAndServedSafely) {
  // The PNG bytes are stored under the name notes.txt, so the served type below cannot come from
  // the file name.
  const std::string png = file_json("notes.txt", kPng);
  const std::string comment = add(
      "with files", "[" + png + "," + png + "," + file_json("page.html", kHtml, "text/html") + "]");
  const std::string png_id = member(comment, "id");  // the first "id" is the first file's
  // Sixty-four characters is the length of a SHA-256 digest in hex, which is what the file ids
  // are.
  ASSERT_EQ(png_id.size(), 64u);
  // The same bytes sent twice get the same id, and both entries keep their own name; the third
  // entry's id differs and is checked separately below.
  EXPECT_NE(comment.find(R"("files":[{"id":")" + png_id + R"(","name":"notes.txt"},{"id":")" +
                         png_id + R"(","name":"notes.txt"},{"id":")"),
            std::string::npos);

  // A query string on a file address is accepted and has no effect on what is served.
  const auto image = server.get("/api/files/" + png_id + "/notes.txt?ignored=1");
  EXPECT_EQ(image.status, 200u);
  // The type is image/png even though the name ends in .txt.
  EXPECT_EQ(image.headers["Content-Type"], "image/png");
  EXPECT_EQ(image.headers["Cache-Control"], "public, max-age=31536000, immutable");
  EXPECT_EQ(image.headers["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(image.headers["Content-Security-Policy"], "sandbox");
  // The served body must equal the decoded upload byte for byte.
  EXPECT_EQ(image.body, *quillow_server::files::decode_base64(kPng));

  // The page's id is worked out here from its decoded bytes, since `member` only returns the first
  // id in the answer.
  const auto html_id =
      quillow_server::files::sha256_hex(*quillow_server::files::decode_base64(kHtml));
  const auto page = server.get("/api/files/" + html_id + "/page.html");
  EXPECT_EQ(page.status, 200u);
  // Although it was uploaded as text/html, the page is served as octet-stream under a sandbox
  // policy, so a browser will neither render it nor run its script.
  EXPECT_EQ(page.headers["Content-Type"], "application/octet-stream");
  EXPECT_EQ(page.headers["Content-Security-Policy"], "sandbox");

  struct Bad {
    std::string target;
    unsigned status;
  };
  // A digest of the right length but in capitals is refused as malformed, so ids must be lowercase
  // hex.
  const std::string upper = std::string(png_id.size(), 'A');
  // Malformed addresses get 400: a 63-character digest, a name of only dots, and names that decode
  // to a slash, a NUL or a newline. Well-formed addresses that match nothing get 404.
  for (const Bad& bad : std::vector<Bad>{
           {"/api/files/" + upper + "/notes.txt", 400},
           {"/api/files/" + png_id.substr(1) + "/notes.txt", 400},
           {"/api/files/" + png_id + "/...", 400},
           {"/api/files/" + png_id + "/a%2Fb", 400},
           {"/api/files/" + png_id + "/notes.txt%00.png", 400},
           {"/api/files/" + png_id + "/line%0Abreak", 400},
           {"/api/files/" + png_id + "/other.txt", 404},
           {"/api/files/" + std::string(64, '0') + "/notes.txt", 404},
       }) {
    const auto answer = server.get(bad.target);
    EXPECT_EQ(answer.status, bad.status) << bad.target << " " << answer.body;
    // No error answer may carry the year-long immutable caching header.
    EXPECT_FALSE(answer.headers.count("Cache-Control")) << bad.target;
  }
}

// Uploads cut short by a kill of an earlier server leave temporaries as large
// as the upload: the server clears them at its start, with no upload needed,
// and leaves the stored attachments (whatever their names) alone.
TEST(AttachmentTemporaries, LeftByAnEarlierProcessAreClearedAtStart) {
  // Moves each planted file's modification time back one hour, so none of them looks freshly
  // written when the server starts.
  const auto hour_ago = [](const std::filesystem::path& path) {
    const auto then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(path, then);
  };
  std::filesystem::path left_old_style, left_incoming, attachment;
  // The setup runs on the folders before the server starts, which is how the leftovers are in
  // place at its start.
  RouteServer server([&](const ServerFolders& folders) {
    const auto files = folders.data() / "files";
    left_old_style = files / ".tmpAb12Cd";
    left_incoming = files / ".incoming" / ".tmpXy34Zw";
    // A `.tmp`-style name inside a 64-character digest folder is a stored attachment, and it must
    // survive despite its name.
    attachment = files / std::string(64, 'a') / ".tmpR3port";
    for (const auto& path : {left_old_style, left_incoming, attachment}) {
      write_file(path, "half an upload");
      hour_ago(path);
    }
  });
  // The check polls, because the clearing need not be finished by the time the server first
  // answers.
  EXPECT_TRUE(quillow_testing::eventually([&] {
    return !std::filesystem::exists(left_old_style) && !std::filesystem::exists(left_incoming);
  }));
  EXPECT_TRUE(std::filesystem::exists(attachment));
}

// Files are handled in order. a.png is stored, b.txt fails to decode and ends the request, and
// c.png is never written; c.png has the same bytes, so it would have gone into a.png's digest
// folder.
TEST_F(CommentRoutes, AFailingFileEndsThePostButKeepsTheFilesBeforeIt) {
  auto answer = server.call(
      Verb::post, "/api/comments" + scope1_query(),
      new_comment("x", "[" + file_json("a.png", kPng) + "," + file_json("b.txt", "not base64!") +
                           "," + file_json("c.png", kPng) + "]"));
  EXPECT_EQ(answer.status, 400u);
  // The error names the failing file so a client can tell which attachment was bad.
  EXPECT_EQ(answer.body, R"({"error":"b.txt: not valid base64"})");
  const auto png_id =
      quillow_server::files::sha256_hex(*quillow_server::files::decode_base64(kPng));
  EXPECT_TRUE(
      std::filesystem::is_regular_file(server.folders().data() / "files" / png_id / "a.png"));
  EXPECT_FALSE(std::filesystem::exists(server.folders().data() / "files" / png_id / "c.png"));
  // The failed post announces nothing and stores no comment; the session list below still shows an
  // empty comment list.
  EXPECT_EQ(events.until(server.mark()), std::vector<Event>{});
  const auto sessions = server.get("/api/sessions" + scope1_query());
  EXPECT_NE(sessions.body.find(R"("comments":[])"), std::string::npos);
}

// The comment bodies in a JSON text (compact or pretty), sorted.
std::vector<std::string> comment_bodies(const std::string& json) {
  std::vector<std::string> bodies;
  for (auto at = json.find("\"body\":"); at != std::string::npos;
       at = json.find("\"body\":", at + 1)) {
    // Adding 7 skips the seven characters of `"body":`, and the search for the next quote then
    // passes over any blanks that pretty printing put after the colon.
    const auto open = json.find('"', at + 7);
    bodies.push_back(json.substr(open + 1, json.find('"', open + 1) - open - 1));
  }
  // Sorting makes the comparison blind to the order in which the server or the file lists the
  // comments.
  std::sort(bodies.begin(), bodies.end());
  return bodies;
}

// A comment whose file is in place when the flush of its folder fails is
// stored: answered 201, held in memory and in the file, and there after a
// restart. Answered 500, it was gone from the page until a restart brought
// it back, and a client that retried had it twice.
TEST_F(CommentRoutes, AFailedFolderFlushAfterTheFileIsInPlaceStillStoresTheComment) {
  add("A");
  const auto scope = server.folders().data() / fixture::kAccount1 / fixture::kOrg1;
  {
    // Within this block, the flush of the scope's folder fails with EIO. `failed()` then confirms
    // that this step was really reached.
    FailingDisk disk(DiskStep::folder_flush, scope, EIO);
    add("B");
    EXPECT_TRUE(disk.failed());
  }
  const std::vector<std::string> both = {"A", "B"};
  EXPECT_EQ(comment_bodies(server.get("/api/sessions" + scope1_query()).body), both);
  // The comments file on disk must hold both comments too, not just the server's memory.
  EXPECT_EQ(comment_bodies(read_file(scope / "comments.json")), both);
  // A restart reloads from disk, proving the second comment was durably written.
  server.restart();
  EXPECT_EQ(comment_bodies(server.get("/api/sessions" + scope1_query()).body), both);
}

// A patch changes only what it names: an empty one edits nothing, resolving
// again keeps the first resolution time, and each change is announced.
TEST_F(CommentRoutes, PatchChangesWhatItNames) {
  const std::string id = member(add("first"), "id");
  const std::string target = "/api/comments/" + id + scope1_query();
  (void)events.until(server.mark());

  // An empty patch still answers 200 and does not mark the comment as edited.
  auto same = server.call(Verb::patch, target, "{}");
  EXPECT_EQ(same.status, 200u);
  EXPECT_EQ(same.body.find("editedAt"), std::string::npos);

  auto resolved = server.call(Verb::patch, target, R"({"resolved":true})");
  const std::string resolved_at = member(resolved.body, "resolvedAt");
  EXPECT_FALSE(resolved_at.empty());
  // Naming a body sets `editedAt` even when the trimmed text equals the stored body.
  auto again = server.call(Verb::patch, target, R"({"resolved":true,"body":" first "})");
  EXPECT_EQ(member(again.body, "resolvedAt"), resolved_at);
  EXPECT_EQ(member(again.body, "body"), "first");
  EXPECT_FALSE(member(again.body, "editedAt").empty());
  // Reopening removes `resolvedAt` altogether rather than blanking it.
  auto reopened = server.call(Verb::patch, target, R"({"resolved":false})");
  EXPECT_EQ(reopened.body.find("resolvedAt"), std::string::npos);
  // Four patches, the empty one included, give four events.
  EXPECT_EQ(events.until(server.mark()).size(), 4u);

  EXPECT_EQ(server.call(Verb::patch, target, R"({"body":"  "})").body,
            R"({"error":"shorter than 1 characters"})");
  // The right id asked for in the other scope is not found there.
  EXPECT_EQ(server.call(Verb::patch, "/api/comments/" + id + scope2_query(), "{}").status, 404u);
  EXPECT_EQ(server.call(Verb::patch, "/api/comments/not-a-uuid", "{}").status, 400u);
  // None of the three refused patches announces anything.
  EXPECT_EQ(events.until(server.mark()), std::vector<Event>{});
}

TEST_F(CommentRoutes, DeleteRecordsTheDeletionOnceAndKeepsTheFiles) {
  const std::string comment = add("bye", "[" + file_json("kept.png", kPng) + "]");
  // The first id in the answer is the attachment's, since `files` comes before the comment's own
  // id.
  const std::string png_id = member(comment, "id");
  const auto files_at = comment.find("\"files\"");
  // Cuts the answer at the `}],` that closes the files array, so the next `id` found is the
  // comment's own.
  const std::string id = member(comment.substr(comment.find("}],", files_at)), "id");
  (void)events.until(server.mark());

  // The wrong scope is tried first and must leave the comment in place for the real delete.
  EXPECT_EQ(server.call(Verb::delete_, "/api/comments/" + id + scope2_query()).status, 404u);
  const auto deleted = server.call(Verb::delete_, "/api/comments/" + id + scope1_query());
  EXPECT_EQ(deleted.status, 204u);
  EXPECT_EQ(deleted.body, "");
  // A second delete of the same id finds nothing, so the deletion is logged only once.
  EXPECT_EQ(server.call(Verb::delete_, "/api/comments/" + id + scope1_query()).status, 404u);
  EXPECT_EQ(events.until(server.mark()), (std::vector<Event>{{"changed", "{}"}}));

  // The activity log is pretty printed, hence the blank after the colon. It keeps the deleted body
  // as well as the event name.
  const std::string log = read_file(server.folders().data() / "activity.json");
  const auto first = log.find("\"comment.deleted\"");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("\"comment.deleted\"", first + 1), std::string::npos);
  EXPECT_NE(log.find("\"body\": \"bye\""), std::string::npos);
  // Deleting a comment leaves its attachment served.
  EXPECT_EQ(server.get("/api/files/" + png_id + "/kept.png").status, 200u);
}

TEST_F(CommentRoutes, LargeUploadsAreStreamedAndOversizedOnesRefusedUnread) {
  // 30 MiB, the most one attachment may be, decoded straight into the store.
  std::string bytes(30u << 20, '\0');
  // The loop fills 31457280 bytes (30 << 20) with a varied pattern, keeping the low 8 bits of `(i
  // * 7919) >> 3`. For example, i = 8 gives 63352 >> 3 = 7919, which is stored as 239.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 7919) >> 3);
  std::string base64;
  {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 31457280 divides by 3 exactly, so the loop below reads whole groups of three, never reads
    // past the end, and needs no padding. The result is 41943040 characters.
    base64.reserve(bytes.size() / 3 * 4 + 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
      // Packs three bytes into 24 bits; the shifts 18, 12, 6 and 0 then take out four 6-bit
      // alphabet indices.
      const unsigned v = (b(0) << 16) | (b(1) << 8) | b(2);
      for (int shift = 18; shift >= 0; shift -= 6)
        base64 += kAlphabet[(v >> shift) & 63];
    }
  }
  const auto comment = add("big", "[" + file_json("big.bin", base64, "application/x-thing") + "]");
  const std::string id = member(comment, "id");
  // The id is the SHA-256 of the raw bytes, not of their base64 text.
  EXPECT_EQ(id, quillow_server::files::sha256_hex(bytes));
  EXPECT_EQ(std::filesystem::file_size(server.folders().data() / "files" / id / "big.bin"),
            bytes.size());

  // Announced as one byte over the limit: answered before any of it is sent.
  RawClient client(server.port());
  // Only headers are sent, never a body, so an answer at all shows the length was judged from the
  // header alone.
  client.send(request("POST", "/api/comments" + scope1_query(),
                      "Content-Type: application/json\r\nContent-Length: 336592897\r\n"));
  const auto refused = client.read_response();
  EXPECT_EQ(refused.status, 400u);
  EXPECT_NE(refused.body.find("length limit exceeded"), std::string::npos) << refused.body;
}

}  // namespace
