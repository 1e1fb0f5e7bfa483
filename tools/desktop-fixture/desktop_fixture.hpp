#pragma once

// Writes a small, fixed, fake Claude Desktop folder for tests: session files in
// three scopes (with decoys that must be passed over), the three configuration
// files, and a real LevelDB "Local Storage/leveldb" written with the LevelDB
// library the way Chromium lays out Local Storage. Everything is deterministic:
// the same call always writes the same names and contents.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillow_tools::desktop_fixture {

// Scopes. Folder names use the four UUID spellings; these are the canonical forms.
inline constexpr std::string_view kAccount1 = "a1a1a1a1-0000-4000-8000-000000000001";
inline constexpr std::string_view kOrg1 = "0f0f0f0f-0000-4000-8000-000000000001";
inline constexpr std::string_view kOrg2 = "0f0f0f0f-0000-4000-8000-000000000002";
inline constexpr std::string_view kAccount2 = "b2b2b2b2-0000-4000-8000-000000000002";
inline constexpr std::string_view kOrg3 = "0f0f0f0f-0000-4000-8000-000000000003";

// Folder names as written on disk.
inline constexpr std::string_view kAccount1Folder = "a1a1a1a1-0000-4000-8000-000000000001";
inline constexpr std::string_view kOrg1Folder = "0f0f0f0f-0000-4000-8000-000000000001";
inline constexpr std::string_view kOrg2Folder = "{0F0F0F0F-0000-4000-8000-000000000002}";
inline constexpr std::string_view kAccount2Folder = "B2B2B2B2000040008000000000000002";
inline constexpr std::string_view kOrg3Folder = "urn:uuid:0f0f0f0f-0000-4000-8000-000000000003";

// Sessions of scope (account 1, org 1).
inline constexpr std::string_view kParser = "local_11111111-1111-4111-8111-111111111111";
inline constexpr std::string_view kScratch = "local_22222222-2222-4222-8222-222222222222";
inline constexpr std::string_view kUntitled = "local_33333333-3333-4333-8333-333333333333";
inline constexpr std::string_view kWeb = "local_44444444-4444-4444-8444-444444444444";
// Scope (account 1, org 2) and scope (account 2, org 3).
inline constexpr std::string_view kOtherOrg = "local_55555555-5555-4555-8555-555555555555";
inline constexpr std::string_view kSecondAccount = "local_66666666-6666-4666-8666-666666666666";

// Claude Code session ids.
inline constexpr std::string_view kParserCli = "c1c1c1c1-0000-4000-8000-000000000001";
inline constexpr std::string_view kParserAssistantCli = "c1c1c1c1-0000-4000-8000-000000000002";
inline constexpr std::string_view kScratchCli = "c2c2c2c2-0000-4000-8000-000000000001";
inline constexpr std::string_view kUntitledCli = "c3c3c3c3-0000-4000-8000-000000000001";
inline constexpr std::string_view kOtherOrgCli = "c5c5c5c5-0000-4000-8000-000000000001";
inline constexpr std::string_view kSecondAccountCli = "c6c6c6c6-0000-4000-8000-000000000001";

// Paths (in Claude's web app) of the artifacts the parser session publishes.
inline constexpr std::string_view kParserNotesPath = "/artifact/parser-notes";
inline constexpr std::string_view kPlainPath = "/code/artifact/plain";

// Local Storage item names.
inline constexpr std::string_view kUnreadItem = "epitaxy-unread-v1";
inline constexpr std::string_view kChaptersItem = "epitaxy-chapters-v2";

// The key Chromium gives item `name` of Claude's web origin.
std::string item_key(std::string_view name);

// "https://", Claude's web host and `path`.
std::string web_url(std::string_view path);

// A stored value in Chromium's two encodings: 0x00 then UTF-16LE, or 0x01
// then Latin-1 (`utf8` must hold only characters up to U+00FF).
std::string utf16_value(std::string_view utf8);
std::string latin1_value(std::string_view utf8);

struct Item {
  std::string key;    // raw key bytes (see item_key)
  std::string value;  // raw value bytes
};

// Creates a LevelDB database in `folder` (made if missing). `compacted` items
// are written first and compacted into table files; `logged` items are written
// after and stay in the write-ahead log. The database is closed on return.
// Throws std::runtime_error when LevelDB fails.
void write_leveldb(const std::filesystem::path& folder, const std::vector<Item>& compacted,
                   const std::vector<Item>& logged);

// More sessions in scope (account 1, org 1), as a heavy user has them; the
// counts other than `sessions` pick that many of the added sessions, spread
// evenly among them. All zero: the small fixture alone.
struct Scale {
  int sessions = 0;
  int archived = 0;
  int children = 0;   // spawned from the added session before them
  int unread = 0;     // marked unread in Claude Desktop's Local Storage
  int artifacts = 0;  // published artifacts, one on each session picked
};

// The JSON texts stored in the fixture's Local Storage.
std::string unread_json(const Scale& scale = {});
std::string chapters_json();

// The id of added session `i` (0 <= i < Scale::sessions) and of its Claude
// Code session; the transcripts of the latter are under the project folder
// of `scaled_cwd(i)`.
std::string scaled_session(int i);
std::string scaled_cli(int i);
std::string scaled_cwd(int i);

// Writes the whole fake Claude Desktop folder into `folder` (made if missing;
// writing it again over an earlier fixture gives the same content). Throws
// std::runtime_error (or std::filesystem::filesystem_error) on failure.
void write_desktop_folder(const std::filesystem::path& folder, const Scale& scale = {});

}  // namespace quillow_tools::desktop_fixture
