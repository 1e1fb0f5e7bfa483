/*
 * Builds a fake desktop-app data folder on disk for tests: fixed session JSON files in three
 * account/org scopes, optional generated sessions, decoy files, three JSON configuration files and
 * a LevelDB Local Storage database. write_desktop_folder drives the whole run. It writes each
 * session through write_file and session_json, adds the generated ones through
 * write_scaled_sessions, then hands the Local Storage items to write_leveldb. Item keys come from
 * item_key, and values from utf16_value or latin1_value, which both decode UTF-8 with code_points.
 * No randomness is used, so the same Scale yields the same ids and texts on every run.
 */
#include "desktop_fixture.hpp"

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <leveldb/db.h>
#include <leveldb/options.h>
#include <leveldb/write_batch.h>

#include "contract/host.hpp"

namespace quillow_tools::desktop_fixture {
namespace {

namespace fs = std::filesystem;

// Parent folders are created first, so callers can name deep paths directly. Truncation makes a
// second run overwrite earlier content, and binary mode stops newline translation. A failed open
// also leaves the stream false, so both open and write failures throw.
void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Wraps text in double quotes without escaping anything, so text must not hold a quote or a
// backslash.
std::string q(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Decodes UTF-8 to code points; the fixture's own texts are well formed.
std::u32string code_points(std::string_view s) {
  // Example: "✓" is the bytes E2 9C 93, giving len 3 and c = 0x2, then 0x9C, then 0x2713.
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte alone sets the sequence length; continuation bytes are not checked.
    int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += c;
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// `rest` must hold at least one comma-separated JSON member without braces; the result is one
// object led by sessionId and ending in a newline.
std::string session_json(std::string_view id, std::string_view rest) {
  return "{" + q("sessionId") + ":" + q(id) + "," + std::string(rest) + "}\n";
}

// Fills the eight digits from the right, four bits at a time, keeping leading zeros: hex8(26) is
// "0000001a".
std::string hex8(int n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int k = 7; k >= 0; --k, n >>= 4)
    out[static_cast<std::size_t>(k)] = digits[n & 0xF];
  return out;
}

// Whether item `i` of `total` is one of `count` picked evenly among them.
bool picked(int i, int count, int total) {
  // Non-positive counts or totals pick nothing.
  if (count <= 0 || total <= 0) return false;
  const auto c = static_cast<long long>(count);
  // Picks i when the floor of i*count/total steps up at i+1. For count 2 and total 5, the floors
  // are 0,0,1,1,2,2, so items 2 and 4 are picked. The steps add up to exactly count when count <=
  // total, and every item is picked when count is larger. The long long math keeps (i+1)*count
  // from overflowing int.
  return (static_cast<long long>(i) + 1) * c / total > static_cast<long long>(i) * c / total;
}

constexpr std::string_view kWords[] = {"parser", "tokenizer", "release", "deploy", "ledger",
                                       "window", "socket",    "schema",  "render", "index"};

// Example: scaled_title(12) is "release work on item 12 PROJ-1012".
std::string scaled_title(int i) {
  return std::string(kWords[i % 10]) + " work on item " + std::to_string(i) + " PROJ-" +
         std::to_string(1000 + i);
}

void write_scaled_sessions(const fs::path& scope, const Scale& scale) {
  // Newest first: a minute apart, before the small fixture's sessions.
  constexpr long long newest = 1764990000000;
  // Numbers artifacts consecutively across only the picked sessions, so URLs and titles run
  // scaled-0, scaled-1, and so on.
  int artifact = 0;
  for (int i = 0; i < scale.sessions; ++i) {
    std::string rest = R"("title":")" + scaled_title(i) + R"(","lastActivityAt":)" +
                       std::to_string(newest - 60'000LL * i) + R"(,"cwd":")" + scaled_cwd(i) +
                       R"(","cliSessionId":")" + scaled_cli(i) + R"(","isArchived":)" +
                       (picked(i, scale.archived, scale.sessions) ? "true" : "false");
    // Session 0 has no predecessor, so it is never a child even when picked.
    if (i > 0 && picked(i, scale.children, scale.sessions))
      rest += R"(,"spawnedFrom":{"sessionId":")" + scaled_session(i - 1) + R"("})";
    if (picked(i, scale.artifacts, scale.sessions)) {
      rest += R"(,"publishedArtifacts":[{"url":")" +
              web_url("/artifact/scaled-" + std::to_string(artifact)) + R"(","title":"Notes )" +
              std::to_string(artifact) + " on " + std::string(kWords[i % 10]) +
              R"(","updatedAt":)" + std::to_string(newest - 60'000LL * i) + "}]";
      ++artifact;
    }
    // The file name is the session id plus ".json", the same naming the fixed sessions use.
    write_file(scope / (scaled_session(i) + ".json"), session_json(scaled_session(i), rest));
  }
}

}  // namespace

std::string item_key(std::string_view name) {
  std::string key = "_https://";
  key += quillow_server::contract::claude_web_host;
  key += '\0';
  key += '\x01';
  key += name;
  return key;
}

std::string web_url(std::string_view path) {
  return "https://" + std::string(quillow_server::contract::claude_web_host) + std::string(path);
}

std::string utf16_value(std::string_view utf8) {
  // The leading 0x00 byte marks the UTF-16 form; each code unit then follows low byte first, so
  // "é" becomes 00 E9 00.
  std::string out(1, '\0');
  auto unit = [&](char16_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (const char32_t c : code_points(utf8)) {
    // Code points above the BMP become a surrogate pair: U+1F600 gives 0xF600 after the
    // subtraction, so D83D then DE00.
    if (c >= 0x10000) {
      unit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      unit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      unit(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string latin1_value(std::string_view utf8) {
  // The leading 0x01 byte marks the Latin-1 form, with one byte per character. Any character above
  // U+00FF throws instead of being truncated.
  std::string out(1, '\x01');
  for (const char32_t c : code_points(utf8)) {
    if (c > 0xFF) throw std::invalid_argument("not Latin-1");
    out += static_cast<char>(c);
  }
  return out;
}

void write_leveldb(const fs::path& folder, const std::vector<Item>& compacted,
                   const std::vector<Item>& logged) {
  fs::create_directories(folder);
  leveldb::Options options;
  // The folder may already hold a database from an earlier run; the puts then overwrite the same
  // keys.
  options.create_if_missing = true;
  leveldb::DB* raw = nullptr;
  leveldb::Status status = leveldb::DB::Open(options, folder.string(), &raw);
  if (!status.ok()) throw std::runtime_error(status.ToString());
  std::unique_ptr<leveldb::DB> db(raw);
  // The lambda assigns the outer status by reference and throws on the first failed put, leaving
  // later items unwritten.
  auto put = [&](const Item& item) {
    status = db->Put(leveldb::WriteOptions(), leveldb::Slice(item.key.data(), item.key.size()),
                     leveldb::Slice(item.value.data(), item.value.size()));
    if (!status.ok()) throw std::runtime_error(status.ToString());
  };
  for (const auto& item : compacted)
    put(item);
  // Compaction moves everything written so far out of the memtable into table files. The logged
  // items are put afterwards, so they stay only in the write-ahead log when the unique_ptr closes
  // the database on return.
  if (!compacted.empty()) db->CompactRange(nullptr, nullptr);
  for (const auto& item : logged)
    put(item);
}

std::string scaled_session(int i) {
  // Example: scaled_session(26) is "local_0000001a-0000-4000-8000-0000000000a1".
  return "local_" + hex8(i) + "-0000-4000-8000-0000000000a1";
}

std::string scaled_cli(int i) {
  return hex8(i) + "-cccc-4000-8000-0000000000a1";
}

std::string scaled_cwd(int i) {
  // Only 40 distinct folders are used, so sessions i and i+40 share a cwd.
  return "/home/u/src/project-" + std::to_string(i % 40);
}

std::string unread_json(const Scale& scale) {
  // The parser and web sessions are always unread, whatever the scale.
  std::string ids = q(kParser) + "," + q(kWeb);
  for (int i = 0; i < scale.sessions; ++i) {
    // Offset from the archived and children picks, so some unread sessions are neither.
    if (picked((i + 7) % scale.sessions, scale.unread, scale.sessions))
      ids += "," + q(scaled_session(i));
  }
  // The note "café" holds U+00E9, which still fits Latin-1, so latin1_value accepts this text; any
  // character above U+00FF would make it throw.
  return "{\"state\":{\"unreadIds\":[" + ids + "],\"explicitUnreadIds\":[" + q(kScratch) +
         "]},\"note\":\"café\"}";
}

std::string chapters_json() {
  // The "✓" lies outside Latin-1, which is why this text is stored with utf16_value. The renames
  // map includes a number, and the hidden list mixes a string, a number and null.
  return "{\"state\":{\"bySession\":{" + q(kParser) +
         ":{\"renames\":{\"toolu_a\":\"Renamed ✓\",\"toolu_b\":7},"
         "\"hidden\":[\"toolu_h\",4,null],"
         "\"userChapters\":[{\"id\":\"uc-1\",\"afterId\":\"msg-1\",\"title\":\"Mine ✓\"}]}}}}";
}

void write_desktop_folder(const fs::path& folder, const Scale& scale) {
  const fs::path sessions = folder / "claude-code-sessions";
  const fs::path org1 = sessions / kAccount1Folder / kOrg1Folder;
  const fs::path org2 = sessions / kAccount1Folder / kOrg2Folder;
  const fs::path org3 = sessions / kAccount2Folder / kOrg3Folder;
  // substr(6) drops the "local_" prefix and the lambda adds it back, so the file name is the id
  // plus ".json"; each id must start with those six characters.
  auto file = [](std::string_view id) { return "local_" + std::string(id.substr(6)) + ".json"; };

  write_file(
      org1 / file(kParser),
      session_json(kParser, R"("title":"Fix the parser","isArchived":false,)"
                            R"("lastActivityAt":1765000000000,"lastFocusedAt":1765000000500,)"
                            R"("lastTurnEdgeAt":1765000000000,"createdAt":1764990000000,)"
                            R"("originCwd":"/home/u/src/parser/.claude/worktrees/w1",)"
                            R"("cwd":"/home/u/other","startedFromEnvironmentId":"env-cloud",)"
                            R"("cliSessionId":")" +
                                std::string(kParserCli) + R"(","lastAssistantCliSessionId":")" +
                                std::string(kParserAssistantCli) +
                                R"(","publishedArtifacts":[{"url":")" + web_url(kParserNotesPath) +
                                R"(","title":"Parser notes","updatedAt":1765000000100},{"url":")" +
                                web_url(kPlainPath) + R"("}],"model":"x")"));
  // The upper-case extension counts too.
  write_file(org1 / ("local_" + std::string(kScratch.substr(6)) + ".JSON"),
             session_json(kScratch, R"("title":"Scratch idea","isArchived":true,)"
                                    R"("lastActivityAt":1765000100000,"createdAt":0,)"
                                    R"("spawnedFrom":{"sessionId":")" +
                                        std::string(kParser) +
                                        R"("},"forkedFromSessionId":"local_other",)"
                                        R"("cwd":"/home/u/scratch-workspaces/x1",)"
                                        R"("cliSessionId":")" +
                                        std::string(kScratchCli) + R"(")"));
  // An empty title and an artifact without a title or updatedAt.
  write_file(org1 / file(kUntitled),
             session_json(kUntitled, R"("title":"","lastActivityAt":1765000200000,)"
                                     R"("cliSessionId":")" +
                                         std::string(kUntitledCli) +
                                         R"(","publishedArtifacts":[{"url":")" +
                                         web_url("/artifact/unlisted") + R"("}])"));
  // The lastActivityAt here is fractional and lastFocusedAt is small; cwd ends in a slash.
  write_file(
      org1 / file(kWeb),
      session_json(kWeb, R"("title":"Mine ✓","lastActivityAt":1765000050000.5,)"
                         R"("lastFocusedAt":10,"cwd":"/home/u/src/web/",)"
                         R"("forkedFromSessionId":")" +
                             std::string(kParser) + R"(","startedFromEnvironmentId":"env-cloud")"));
  // The org-2 folder is written in its braced upper-case spelling, unlike the org-1 folder.
  write_file(org2 / file(kOtherOrg),
             session_json(kOtherOrg, R"("title":"Other org","lastActivityAt":1765000300000,)"
                                     R"("cwd":"/","cliSessionId":")" +
                                         std::string(kOtherOrgCli) + R"(")"));
  // The array form: one value per member, in member order.
  write_file(org3 / file(kSecondAccount),
             "[" + q(kSecondAccount) +
                 R"(,"Second account",null,1764000000000,null,null,null,null,null,null,)"
                 R"("/srv/app",null,")" +
                 std::string(kSecondAccountCli) + R"(",null,null])");

  // Added sessions go into the first scope after the fixed ones; an all-zero Scale writes none.
  write_scaled_sessions(org1, scale);

  // Decoys: none of these is a session file of a scope.
  const std::string decoy = session_json("local_decoy", R"("title":"Decoy","lastActivityAt":1)");
  write_file(org1 / "Local_x.json", decoy);
  write_file(org1 / "notes.json", decoy);
  write_file(org1 / "local_z.json.tmp", decoy);
  write_file(org1 / ".local_hidden.json", decoy);
  fs::create_directories(org1 / "local_dir.json");
  // create_symlink fails when the link already exists, so the old link is removed first. Removing
  // a dangling link deletes the link itself, which keeps reruns working.
  fs::remove(org1 / "local_link.json");
  fs::create_symlink("missing-target.json", org1 / "local_link.json");
  // Beside the name decoys sit content decoys: an empty file, truncated JSON and a bare JSON
  // string.
  write_file(org1 / "local_empty.json", "");
  write_file(org1 / "local_half.json", R"({"sessionId":"local_half","title":"Ha)");
  write_file(org1 / "local_string.json", "\"just a string\"\n");
  write_file(sessions / "tmp" / kOrg1Folder / "local_t.json", decoy);
  write_file(sessions / ".hidden" / kOrg1Folder / "local_h.json", decoy);
  write_file(sessions / kAccount1Folder / ".cache" / "local_c.json", decoy);
  write_file(sessions / kAccount1Folder / "not-a-uuid" / "local_n.json", decoy);
  write_file(sessions / kAccount1Folder / "stray.json", decoy);
  write_file(sessions / "stray.json", decoy);

  // Scope keys use the canonical account and org ids joined by "/", not their on-disk folder
  // spellings.
  const std::string scope1 = std::string(kAccount1) + "/" + std::string(kOrg1);
  const std::string scope2 = std::string(kAccount1) + "/" + std::string(kOrg2);
  // The sections include missing and empty names, shown and hidden flags, an auto kind, and tied
  // or negative orders including -0.0. The assignments map "code:" or "chat:" plus a session id to
  // a section id.
  write_file(folder / "claude_desktop_config.json",
             R"({"mcpServers":{},"preferences":{"theme":"dark","epitaxyPrefs":{)"
             R"("dframe-code-sections":{")" +
                 scope1 +
                 R"(":{"sections":[)"
                 R"({"id":"sec-a","kind":"manual","name":"Alpha","order":2},)"
                 R"({"id":"sec-b","kind":"manual","order":1,"shown":true},)"
                 R"({"id":"sec-h","kind":"manual","name":"Hidden","order":0,"shown":false},)"
                 R"({"id":"sec-auto","kind":"auto","name":"Auto","order":-1},)"
                 R"({"id":"sec-0","kind":"manual","name":"Zero","order":0},)"
                 R"({"id":"sec-z","kind":"manual","name":"","order":-0.0,"hidden":true}]},")" +
                 scope2 +
                 R"(":{"sections":[{"id":"o2","kind":"manual","name":"Org two","order":1}]},)"
                 R"("unused-key":{"sections":[]}},)"
                 R"("dframe-group-scopes":{")" +
                 scope1 + R"(":{"assignments":{"code:)" + std::string(kWeb) +
                 R"(":"sec-b","chat:)" + std::string(kParser) + R"(":"sec-a","code:)" +
                 std::string(kScratch) +
                 R"(":"sec-h"}}}}}})"
                 "\n");
  // env-cloud is the startedFromEnvironmentId of the parser and web sessions; env-empty has an
  // empty cwd.
  write_file(
      folder / "ccd-session-presets.json",
      R"({"version":2,"byAccount":{")" + std::string(kAccount1) +
          R"(":{"presets":[)"
          R"({"id":"env-parser","name":"Parser","target":{"kind":"local","cwd":"/home/u/src/parser"}},)"
          R"({"id":"env-cloud","name":"Cloud","target":{"kind":"remote"}},)"
          R"({"id":"env-empty","name":"Empty","target":{"kind":"local","cwd":""}}]}}})"
          "\n");
  // lastKnownAccountUuid names the first account in its canonical form.
  write_file(folder / "config.json",
             R"({"locale":"en","lastKnownAccountUuid":")" + std::string(kAccount1) + "\"}\n");

  // Chromium's Local Storage: the chapter edits end up in a table after a
  // compaction, the unread marks stay in the write-ahead log.
  write_leveldb(folder / "Local Storage" / "leveldb",
                {{"VERSION", std::string("\x01", 1) + "1"},
                 {"META:" + web_url(""), "\x08\x01"},
                 {item_key(kChaptersItem), utf16_value(chapters_json())}},
                {{item_key(kUnreadItem), latin1_value(unread_json(scale))}});
}

}  // namespace quillow_tools::desktop_fixture
