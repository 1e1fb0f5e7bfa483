#include "claude_desktop/files.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include "claude_desktop/json_file.hpp"
#include "json/reader.hpp"
#include "json/uuid.hpp"
#include "log/log.hpp"
#include "sync/poison.hpp"
#include "text/utf8.hpp"

namespace quillow_server::claude_desktop::files {
namespace {

namespace fs = std::filesystem;

std::optional<json::Uuid> folder_uuid(const std::string& name) {
  if (!text::utf8::is_valid(name)) return std::nullopt;
  auto uuid = json::Uuid::parse(name);
  if (!uuid) return std::nullopt;
  return *uuid;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

bool is_session_file_name(const std::string& name) {
  if (!text::utf8::is_valid(name) || name.size() < 6 || !name.starts_with("local_")) return false;
  // The extension follows the last "."; a name's leading dot starts no extension.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return ascii_iequals(std::string_view(name).substr(dot + 1), "json");
}

// What was last warned about, per session file: the hash of the text it
// held. Rescans come every few seconds, and one bad file would otherwise
// fill the log with the same line.
class Warned {
 public:
  // True when `path` holding `text` was not warned about yet; remembers it.
  bool first_time(const fs::path& path, std::string_view text) {
    const std::size_t hash = std::hash<std::string_view>{}(text);
    auto warned = warned_.lock();
    const auto [at, fresh] = warned->try_emplace(path.native(), hash);
    if (fresh) return true;
    if (at->second == hash) return false;
    at->second = hash;
    return true;
  }
  // `path` reads well now: a later fault of it is news again.
  void forget(const fs::path& path) {
    auto warned = warned_.lock();
    if (!warned->empty()) warned->erase(path.native());
  }

 private:
  sync::Mutex<std::unordered_map<std::string, std::size_t>> warned_{"skipped session files lock"};
};

Warned& warned() {
  static Warned memo;
  return memo;
}

struct Found {
  std::string account;  // folder names, compared as bytes
  std::string org;
  std::string file;
  contract::Scope scope;
  fs::path path;
};

}  // namespace

std::vector<fs::path> dir_entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] == '.' && text::utf8::is_valid(name)) continue;
    entries.push_back(it->path());
  }
  return entries;
}

std::vector<std::pair<contract::Scope, fs::path>> session_paths(const fs::path& sessions) {
  std::vector<Found> found;
  for (const auto& account : dir_entries(sessions)) {
    for (const auto& org : dir_entries(account)) {
      const auto account_name = account.filename().string();
      const auto org_name = org.filename().string();
      const auto account_id = folder_uuid(account_name);
      const auto org_id = folder_uuid(org_name);
      if (!account_id || !org_id) continue;
      for (const auto& file : dir_entries(org)) {
        const auto file_name = file.filename().string();
        if (!is_session_file_name(file_name)) continue;
        std::error_code ec;
        if (!fs::is_regular_file(fs::status(file, ec))) continue;
        found.push_back(Found{account_name, org_name, file_name,
                              contract::Scope{.account_id = *account_id, .org_id = *org_id}, file});
      }
    }
  }
  // Every path starts with the sessions folder, so the three names are the
  // components that differ.
  std::ranges::stable_sort(found, [](const Found& a, const Found& b) {
    return std::tie(a.account, a.org, a.file) < std::tie(b.account, b.org, b.file);
  });
  std::vector<std::pair<contract::Scope, fs::path>> result;
  result.reserve(found.size());
  for (auto& f : found)
    result.emplace_back(f.scope, std::move(f.path));
  return result;
}

std::vector<ScopedSessionFile> session_files(const fs::path& sessions) {
  std::vector<ScopedSessionFile> result;
  for (auto& [scope, path] : session_paths(sessions)) {
    auto text = json_file::read_text(path);
    if (!text || !text->has_value()) continue;
    // Text that is not JSON at all is a file caught half-written: skip quietly.
    json::Reader syntax(**text);
    if (!syntax.skip_value() || !syntax.finish()) continue;
    auto file = schema::read<schema::SessionFile>(**text);
    if (!file) {
      // The quick syntax pass takes escapes without decoding them (as any
      // skipped value is taken); a string the full reader refuses, such as a
      // lone surrogate, still means the text is not JSON.
      if (file.error().kind == json::ErrorKind::syntax) continue;
      if (warned().first_time(path, **text)) {
        log::logger("quillow_server::claude_desktop::files")
            ->warn("session file skipped, format changed? {}: {}", path.string(),
                   file.error().text());
      }
      continue;
    }
    warned().forget(path);
    result.push_back(ScopedSessionFile{scope, std::move(*file)});
  }
  return result;
}

}  // namespace quillow_server::claude_desktop::files
