#include "claude_desktop/read.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "claude_desktop/read_internal.hpp"
#include "time/time.hpp"

namespace quillow_server::claude_desktop::read {
namespace {

// The IEEE-754 total order as a signed integer key (so -0.0 < 0.0, and NaNs
// by sign at the ends).
std::int64_t total_order_key(double d) {
  auto bits = std::bit_cast<std::int64_t>(d);
  bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  return bits;
}

const schema::EpitaxyPrefs* epitaxy(const std::optional<schema::Preferences>& preferences) {
  if (!preferences || !preferences->epitaxy_prefs) return nullptr;
  return &*preferences->epitaxy_prefs;
}

bool shown_manual(const schema::SidebarSection& s) {
  return s.kind == "manual" && s.shown.value_or(true);
}

contract::Section to_section(const schema::SidebarSection& s) {
  return contract::Section{.id = s.id, .name = s.name ? *s.name : s.id};
}

}  // namespace

std::string scope_key(const contract::Scope& scope) {
  return scope.account_id.to_string() + "/" + scope.org_id.to_string();
}

std::vector<contract::Section> sidebar_of(const std::optional<schema::Preferences>& preferences,
                                          std::string_view key) {
  std::vector<const schema::SidebarSection*> kept;
  if (const auto* prefs = epitaxy(preferences); prefs != nullptr && prefs->code_sections) {
    if (auto it = prefs->code_sections->find(std::string(key)); it != prefs->code_sections->end()) {
      for (const auto& s : it->second.sections) {
        if (shown_manual(s)) kept.push_back(&s);
      }
    }
  }
  std::ranges::stable_sort(kept, [](const auto* a, const auto* b) {
    return total_order_key(a->order) < total_order_key(b->order);
  });
  std::vector<contract::Section> sections;
  sections.reserve(kept.size() + 1);
  for (const auto* s : kept)
    sections.push_back(to_section(*s));
  sections.push_back(contract::Section{.id = "sessions", .name = "Sessions"});
  return sections;
}

std::optional<std::pair<std::string, std::string>> section_assignments(std::string_view name,
                                                                       std::string_view value) {
  constexpr std::string_view prefix = "code:";
  if (!name.starts_with(prefix)) return std::nullopt;
  return std::pair{std::string(name.substr(prefix.size())), std::string(value)};
}

namespace {

std::unordered_map<std::string, std::string> assignments_of(
    const std::optional<schema::Preferences>& preferences, std::string_view key) {
  std::unordered_map<std::string, std::string> result;
  const auto* prefs = epitaxy(preferences);
  if (prefs == nullptr || !prefs->group_scopes) return result;
  const auto it = prefs->group_scopes->find(std::string(key));
  if (it == prefs->group_scopes->end()) return result;
  for (const auto& [name, value] : it->second.assignments) {
    if (auto pair = section_assignments(name, value))
      result.insert_or_assign(pair->first, pair->second);
  }
  return result;
}

contract::Environment of_preset(const schema::Preset& preset) {
  std::optional<std::string> folder;
  if (preset.target.kind == "local" && preset.target.cwd && !preset.target.cwd->empty()) {
    folder = *preset.target.cwd;
  }
  return contract::Environment{.folder = std::move(folder), .id = preset.id, .name = preset.name};
}

std::vector<contract::Environment> environments(const schema::AccountPresets& presets) {
  std::vector<contract::Environment> result;
  result.reserve(presets.presets.size());
  for (const auto& preset : presets.presets)
    result.push_back(of_preset(preset));
  return result;
}

PublishedListing of_artifact(const schema::SessionFile& file,
                             const schema::PublishedArtifact& artifact) {
  return PublishedListing{
      .session_id = file.session_id,
      .url = artifact.url,
      .title = artifact.title && !artifact.title->empty() ? *artifact.title : artifact.url,
      .updated = time::from_millis(artifact.updated_at.value_or(file.last_activity_at)),
  };
}

std::vector<PublishedListing> published_artifacts(const schema::SessionFile& file) {
  std::vector<PublishedListing> result;
  if (!file.published_artifacts) return result;
  for (const auto& artifact : *file.published_artifacts) {
    result.push_back(of_artifact(file, artifact));
  }
  return result;
}

void index_cli_ids(const schema::SessionFile& file,
                   std::unordered_map<std::string, std::string>& map) {
  for (const auto* id : {&file.cli_session_id, &file.last_assistant_cli_session_id}) {
    if (*id && !(*id)->empty()) map.insert_or_assign(**id, file.session_id);
  }
}

void other_scope_cli_ids(const schema::SessionFile& file, std::unordered_set<std::string>& set) {
  for (const auto* id : {&file.cli_session_id, &file.last_assistant_cli_session_id}) {
    if (*id && !(*id)->empty()) set.insert(**id);
  }
}

}  // namespace

std::optional<contract::Scope> chosen_scope(const std::vector<contract::ScopeSummary>& summaries,
                                            const std::optional<contract::Scope>& requested) {
  if (summaries.empty()) return std::nullopt;
  auto chosen = summaries.end();
  if (requested) {
    chosen = std::ranges::find_if(summaries, [&](const contract::ScopeSummary& s) {
      return s.account_id == requested->account_id && s.org_id == requested->org_id;
    });
  }
  if (chosen == summaries.end()) {
    chosen = std::ranges::find_if(summaries, [](const auto& s) { return s.current; });
  }
  if (chosen == summaries.end()) chosen = summaries.begin();
  return contract::Scope{.account_id = chosen->account_id, .org_id = chosen->org_id};
}

std::expected<std::optional<DesktopView>, json_file::ReadError> view(
    const snapshot::Snapshot& snapshot, const std::optional<contract::Scope>& requested,
    const unread_marks::UnreadMarks& unread, const chapters::ChaptersMap& chapters) {
  const auto& summaries = snapshot.summaries;
  const std::optional<contract::Scope> chosen = chosen_scope(summaries, requested);
  if (!chosen) return std::optional<DesktopView>();
  const contract::Scope& scope = *chosen;

  if (!snapshot.config) return std::unexpected(snapshot.config.error());
  const std::string key = scope_key(scope);
  const auto& preferences = snapshot.config->preferences;
  auto sections = sidebar_of(preferences, key);
  const auto assignments = assignments_of(preferences, key);

  if (!snapshot.presets) return std::unexpected(snapshot.presets.error());
  std::vector<contract::Environment> envs;
  if (const auto& presets = *snapshot.presets) {
    if (auto it = presets->by_account.find(scope.account_id.to_string());
        it != presets->by_account.end()) {
      envs = environments(it->second);
    }
  }

  DesktopView out{.scopes = summaries,
                  .sections = std::move(sections),
                  .environments = {},
                  .sessions = {},
                  .published = {},
                  .sessions_by_cli_id = {},
                  .other_scope_cli_ids = {},
                  .scope = scope};
  // Room for every file: most belong to the chosen scope.
  out.sessions.reserve(snapshot.files.size());
  out.sessions_by_cli_id.reserve(snapshot.files.size() * 2);
  for (const auto& [file_scope, file] : snapshot.files) {
    if (!(file_scope == scope)) {
      other_scope_cli_ids(file, out.other_scope_cli_ids);
      continue;
    }
    index_cli_ids(file, out.sessions_by_cli_id);
    auto listed = session::DesktopSession::from_file(file, assignments, envs, unread, chapters);
    if (!listed) continue;
    out.sessions.push_back(std::move(*listed));
    for (auto& listing : published_artifacts(file))
      out.published.push_back(std::move(listing));
  }
  out.environments = std::move(envs);
  return std::optional<DesktopView>(std::move(out));
}

}  // namespace quillow_server::claude_desktop::read
