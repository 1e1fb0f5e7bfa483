#include "claude_desktop/schema.hpp"

#include <utility>

#include "json/record.hpp"

namespace quillow_server::claude_desktop::schema {
namespace {

using json::Field;
using json::Presence;
using json::RecordShape;
using json::Status;
using json::TextSource;
using json::Unlisted;

constexpr Presence req = Presence::required;
constexpr Presence opt = Presence::optional;
// Local Storage items: absent means empty, but a present member must have its type.
constexpr Presence dflt = Presence::defaulted;
constexpr Presence list = Presence::optional_list;

Status string_into(TextSource& s, std::string& out) {
  return json::store(s.read_string(), out);
}
Status string_into(TextSource& s, std::optional<std::string>& out) {
  return json::store(s.read_string(), out);
}
Status number_into(TextSource& s, double& out) {
  return json::store(s.read_f64(), out);
}
Status number_into(TextSource& s, std::optional<double>& out) {
  return json::store(s.read_f64(), out);
}
Status bool_into(TextSource& s, std::optional<bool>& out) {
  return json::store(s.read_bool(), out);
}

// Reads a record with `read_fields(source, index)` into `out`.
template <class T, class F>
std::expected<T, json::Error> record(TextSource& s, const RecordShape& shape, F&& read_fields) {
  T out{};
  auto done =
      s.read_record(shape, [&](TextSource& m, std::size_t i) { return read_fields(m, i, out); });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

template <class T, class ReadOne>
Status list_into(TextSource& s, std::vector<T>& out, ReadOne read_one) {
  return s.read_list([&](TextSource& e, std::size_t) -> Status {
    auto item = read_one(e);
    if (!item) return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
    return {};
  });
}

// A map read in full; a key given twice keeps its last value.
template <class T, class ReadOne>
Status map_into(TextSource& s, std::unordered_map<std::string, T>& out, ReadOne read_one) {
  return s.read_map([&](TextSource& e, std::string key) -> Status {
    auto item = read_one(e);
    if (!item) return std::unexpected(std::move(item.error()));
    out.insert_or_assign(std::move(key), std::move(*item));
    return {};
  });
}

// ---- Session files.

constexpr Field kSpawnedFromFields[] = {{"sessionId", req}};
constexpr RecordShape kSpawnedFrom{.name = "SpawnedFrom",
                                   .fields = kSpawnedFromFields,
                                   .unlisted = Unlisted::ignore,
                                   .array_form = true};

std::expected<SpawnedFrom, json::Error> read_spawned_from(TextSource& s) {
  return record<SpawnedFrom>(s, kSpawnedFrom, [](TextSource& m, std::size_t, SpawnedFrom& out) {
    return string_into(m, out.session_id);
  });
}

constexpr Field kPublishedArtifactFields[] = {{"url", req}, {"title", opt}, {"updatedAt", opt}};
constexpr RecordShape kPublishedArtifact{.name = "PublishedArtifact",
                                         .fields = kPublishedArtifactFields,
                                         .unlisted = Unlisted::ignore,
                                         .array_form = true};

std::expected<PublishedArtifact, json::Error> read_published_artifact(TextSource& s) {
  return record<PublishedArtifact>(
      s, kPublishedArtifact, [](TextSource& m, std::size_t i, PublishedArtifact& out) -> Status {
        switch (i) {
          case 0:
            return string_into(m, out.url);
          case 1:
            return string_into(m, out.title);
          default:
            return number_into(m, out.updated_at);
        }
      });
}

constexpr Field kSessionFileFields[] = {{"sessionId", req},
                                        {"title", opt},
                                        {"isArchived", opt},
                                        {"lastActivityAt", req},
                                        {"lastFocusedAt", opt},
                                        {"lastTurnEdgeAt", opt},
                                        {"createdAt", opt},
                                        {"spawnedFrom", opt},
                                        {"forkedFromSessionId", opt},
                                        {"originCwd", opt},
                                        {"cwd", opt},
                                        {"startedFromEnvironmentId", opt},
                                        {"cliSessionId", opt},
                                        {"lastAssistantCliSessionId", opt},
                                        {"publishedArtifacts", opt}};
constexpr RecordShape kSessionFile{.name = "SessionFile",
                                   .fields = kSessionFileFields,
                                   .unlisted = Unlisted::ignore,
                                   .array_form = true};

std::expected<SessionFile, json::Error> read_session_file(TextSource& s) {
  return record<SessionFile>(
      s, kSessionFile, [](TextSource& m, std::size_t i, SessionFile& out) -> Status {
        switch (i) {
          case 0:
            return string_into(m, out.session_id);
          case 1:
            return string_into(m, out.title);
          case 2:
            return bool_into(m, out.is_archived);
          case 3:
            return number_into(m, out.last_activity_at);
          case 4:
            return number_into(m, out.last_focused_at);
          case 5:
            return number_into(m, out.last_turn_edge_at);
          case 6:
            return number_into(m, out.created_at);
          case 7:
            return json::store(read_spawned_from(m), out.spawned_from);
          case 8:
            return string_into(m, out.forked_from_session_id);
          case 9:
            return string_into(m, out.origin_cwd);
          case 10:
            return string_into(m, out.cwd);
          case 11:
            return string_into(m, out.started_from_environment_id);
          case 12:
            return string_into(m, out.cli_session_id);
          case 13:
            return string_into(m, out.last_assistant_cli_session_id);
          default:
            out.published_artifacts.emplace();
            return list_into(m, *out.published_artifacts, read_published_artifact);
        }
      });
}

// ---- Configuration.

constexpr Field kSidebarSectionFields[] = {
    {"id", req}, {"kind", req}, {"name", opt}, {"order", req}, {"shown", opt}};
constexpr RecordShape kSidebarSection{.name = "SidebarSection",
                                      .fields = kSidebarSectionFields,
                                      .unlisted = Unlisted::ignore,
                                      .array_form = true};

std::expected<SidebarSection, json::Error> read_sidebar_section(TextSource& s) {
  return record<SidebarSection>(s, kSidebarSection,
                                [](TextSource& m, std::size_t i, SidebarSection& out) -> Status {
                                  switch (i) {
                                    case 0:
                                      return string_into(m, out.id);
                                    case 1:
                                      return string_into(m, out.kind);
                                    case 2:
                                      return string_into(m, out.name);
                                    case 3:
                                      return number_into(m, out.order);
                                    default:
                                      return bool_into(m, out.shown);
                                  }
                                });
}

constexpr Field kCodeSectionsFields[] = {{"sections", req}};
constexpr RecordShape kCodeSections{.name = "CodeSections",
                                    .fields = kCodeSectionsFields,
                                    .unlisted = Unlisted::ignore,
                                    .array_form = true};

std::expected<CodeSections, json::Error> read_code_sections(TextSource& s) {
  return record<CodeSections>(s, kCodeSections, [](TextSource& m, std::size_t, CodeSections& out) {
    return list_into(m, out.sections, read_sidebar_section);
  });
}

constexpr Field kGroupScopesFields[] = {{"assignments", req}};
constexpr RecordShape kGroupScopes{.name = "GroupScopes",
                                   .fields = kGroupScopesFields,
                                   .unlisted = Unlisted::ignore,
                                   .array_form = true};

std::expected<GroupScopes, json::Error> read_group_scopes(TextSource& s) {
  return record<GroupScopes>(s, kGroupScopes, [](TextSource& m, std::size_t, GroupScopes& out) {
    return map_into(m, out.assignments, [](TextSource& e) { return e.read_string(); });
  });
}

constexpr Field kEpitaxyPrefsFields[] = {{"dframe-code-sections", opt},
                                         {"dframe-group-scopes", opt}};
constexpr RecordShape kEpitaxyPrefs{.name = "EpitaxyPrefs",
                                    .fields = kEpitaxyPrefsFields,
                                    .unlisted = Unlisted::ignore,
                                    .array_form = true};

std::expected<EpitaxyPrefs, json::Error> read_epitaxy_prefs(TextSource& s) {
  return record<EpitaxyPrefs>(
      s, kEpitaxyPrefs, [](TextSource& m, std::size_t i, EpitaxyPrefs& out) -> Status {
        if (i == 0) return map_into(m, out.code_sections.emplace(), read_code_sections);
        return map_into(m, out.group_scopes.emplace(), read_group_scopes);
      });
}

constexpr Field kPreferencesFields[] = {{"epitaxyPrefs", opt}};
constexpr RecordShape kPreferences{.name = "Preferences",
                                   .fields = kPreferencesFields,
                                   .unlisted = Unlisted::ignore,
                                   .array_form = true};

std::expected<Preferences, json::Error> read_preferences(TextSource& s) {
  return record<Preferences>(s, kPreferences, [](TextSource& m, std::size_t, Preferences& out) {
    return json::store(read_epitaxy_prefs(m), out.epitaxy_prefs);
  });
}

constexpr Field kDesktopConfigFields[] = {{"preferences", opt}};
constexpr RecordShape kDesktopConfig{.name = "DesktopConfig",
                                     .fields = kDesktopConfigFields,
                                     .unlisted = Unlisted::ignore,
                                     .array_form = true};

std::expected<DesktopConfig, json::Error> read_desktop_config(TextSource& s) {
  return record<DesktopConfig>(s, kDesktopConfig,
                               [](TextSource& m, std::size_t, DesktopConfig& out) {
                                 return json::store(read_preferences(m), out.preferences);
                               });
}

// ---- Presets.

constexpr Field kPresetTargetFields[] = {{"kind", req}, {"cwd", opt}};
constexpr RecordShape kPresetTarget{.name = "PresetTarget",
                                    .fields = kPresetTargetFields,
                                    .unlisted = Unlisted::ignore,
                                    .array_form = true};

std::expected<PresetTarget, json::Error> read_preset_target(TextSource& s) {
  return record<PresetTarget>(s, kPresetTarget,
                              [](TextSource& m, std::size_t i, PresetTarget& out) -> Status {
                                if (i == 0) return string_into(m, out.kind);
                                return string_into(m, out.cwd);
                              });
}

constexpr Field kPresetFields[] = {{"id", req}, {"name", req}, {"target", req}};
constexpr RecordShape kPreset{
    .name = "Preset", .fields = kPresetFields, .unlisted = Unlisted::ignore, .array_form = true};

std::expected<Preset, json::Error> read_preset(TextSource& s) {
  return record<Preset>(s, kPreset, [](TextSource& m, std::size_t i, Preset& out) -> Status {
    switch (i) {
      case 0:
        return string_into(m, out.id);
      case 1:
        return string_into(m, out.name);
      default:
        return json::store(read_preset_target(m), out.target);
    }
  });
}

constexpr Field kAccountPresetsFields[] = {{"presets", req}};
constexpr RecordShape kAccountPresets{.name = "AccountPresets",
                                      .fields = kAccountPresetsFields,
                                      .unlisted = Unlisted::ignore,
                                      .array_form = true};

std::expected<AccountPresets, json::Error> read_account_presets(TextSource& s) {
  return record<AccountPresets>(s, kAccountPresets,
                                [](TextSource& m, std::size_t, AccountPresets& out) {
                                  return list_into(m, out.presets, read_preset);
                                });
}

constexpr Field kDesktopPresetsFields[] = {{"byAccount", req}};
constexpr RecordShape kDesktopPresets{.name = "DesktopPresets",
                                      .fields = kDesktopPresetsFields,
                                      .unlisted = Unlisted::ignore,
                                      .array_form = true};

std::expected<DesktopPresets, json::Error> read_desktop_presets(TextSource& s) {
  return record<DesktopPresets>(s, kDesktopPresets,
                                [](TextSource& m, std::size_t, DesktopPresets& out) {
                                  return map_into(m, out.by_account, read_account_presets);
                                });
}

// ---- State.

constexpr Field kDesktopStateFields[] = {{"lastKnownAccountUuid", opt}};
constexpr RecordShape kDesktopState{.name = "DesktopState",
                                    .fields = kDesktopStateFields,
                                    .unlisted = Unlisted::ignore,
                                    .array_form = true};

std::expected<DesktopState, json::Error> read_desktop_state(TextSource& s) {
  return record<DesktopState>(s, kDesktopState, [](TextSource& m, std::size_t, DesktopState& out) {
    return string_into(m, out.last_known_account_uuid);
  });
}

// ---- Local Storage items.

Status strings_into(TextSource& s, std::vector<std::string>& out) {
  return list_into(s, out, [](TextSource& e) { return e.read_string(); });
}

constexpr Field kUnreadStateFields[] = {{"unreadIds", req}, {"explicitUnreadIds", list}};
constexpr RecordShape kUnreadState{
    .name = "UnreadState", .fields = kUnreadStateFields, .unlisted = Unlisted::ignore};

std::expected<UnreadState, json::Error> read_unread_state(TextSource& s) {
  return record<UnreadState>(s, kUnreadState, [](TextSource& m, std::size_t i, UnreadState& out) {
    return strings_into(m, i == 0 ? out.unread_ids : out.explicit_unread_ids);
  });
}

constexpr Field kDesktopUnreadFields[] = {{"state", req}};
constexpr RecordShape kDesktopUnread{
    .name = "DesktopUnread", .fields = kDesktopUnreadFields, .unlisted = Unlisted::ignore};

std::expected<DesktopUnread, json::Error> read_desktop_unread(TextSource& s) {
  return record<DesktopUnread>(s, kDesktopUnread,
                               [](TextSource& m, std::size_t, DesktopUnread& out) {
                                 return json::store(read_unread_state(m), out.state);
                               });
}

constexpr Field kStoredUserChapterFields[] = {{"id", req}, {"afterId", req}, {"title", req}};
constexpr RecordShape kStoredUserChapter{
    .name = "StoredUserChapter", .fields = kStoredUserChapterFields, .unlisted = Unlisted::ignore};

std::expected<StoredUserChapter, json::Error> read_stored_user_chapter(TextSource& s) {
  return record<StoredUserChapter>(
      s, kStoredUserChapter, [](TextSource& m, std::size_t i, StoredUserChapter& out) -> Status {
        switch (i) {
          case 0:
            return string_into(m, out.id);
          case 1:
            return string_into(m, out.after_id);
          default:
            return string_into(m, out.title);
        }
      });
}

constexpr Field kStoredSessionChaptersFields[] = {
    {"renames", dflt}, {"hidden", list}, {"userChapters", list}};
constexpr RecordShape kStoredSessionChapters{.name = "StoredSessionChapters",
                                             .fields = kStoredSessionChaptersFields,
                                             .unlisted = Unlisted::ignore};

std::expected<StoredSessionChapters, json::Error> read_stored_session_chapters(TextSource& s) {
  return record<StoredSessionChapters>(
      s, kStoredSessionChapters,
      [](TextSource& m, std::size_t i, StoredSessionChapters& out) -> Status {
        switch (i) {
          case 0:
            return m.read_map([&](TextSource& e, std::string key) -> Status {
              auto value = e.read_value();
              if (!value) return std::unexpected(std::move(value.error()));
              out.renames.emplace_back(std::move(key), std::move(*value));
              return {};
            });
          case 1:
            return list_into(m, out.hidden, [](TextSource& e) { return e.read_value(); });
          default:
            return list_into(m, out.user_chapters, read_stored_user_chapter);
        }
      });
}

constexpr Field kChaptersStateFields[] = {{"bySession", dflt}};
constexpr RecordShape kChaptersState{
    .name = "ChaptersState", .fields = kChaptersStateFields, .unlisted = Unlisted::ignore};

std::expected<ChaptersState, json::Error> read_chapters_state(TextSource& s) {
  return record<ChaptersState>(s, kChaptersState,
                               [](TextSource& m, std::size_t, ChaptersState& out) {
                                 return m.read_map([&](TextSource& e, std::string key) -> Status {
                                   auto value = read_stored_session_chapters(e);
                                   if (!value) return std::unexpected(std::move(value.error()));
                                   out.by_session.emplace_back(std::move(key), std::move(*value));
                                   return {};
                                 });
                               });
}

constexpr Field kDesktopChaptersFields[] = {{"state", req}};
constexpr RecordShape kDesktopChapters{
    .name = "DesktopChapters", .fields = kDesktopChaptersFields, .unlisted = Unlisted::ignore};

std::expected<DesktopChapters, json::Error> read_desktop_chapters(TextSource& s) {
  return record<DesktopChapters>(s, kDesktopChapters,
                                 [](TextSource& m, std::size_t, DesktopChapters& out) {
                                   return json::store(read_chapters_state(m), out.state);
                                 });
}

}  // namespace

template <>
std::expected<SessionFile, json::Error> read<SessionFile>(std::string_view text) {
  return json::read_document(text, read_session_file);
}
template <>
std::expected<DesktopConfig, json::Error> read<DesktopConfig>(std::string_view text) {
  return json::read_document(text, read_desktop_config);
}
template <>
std::expected<DesktopPresets, json::Error> read<DesktopPresets>(std::string_view text) {
  return json::read_document(text, read_desktop_presets);
}
template <>
std::expected<DesktopState, json::Error> read<DesktopState>(std::string_view text) {
  return json::read_document(text, read_desktop_state);
}
template <>
std::expected<DesktopUnread, json::Error> read<DesktopUnread>(std::string_view text) {
  return json::read_document(text, read_desktop_unread);
}
template <>
std::expected<DesktopChapters, json::Error> read<DesktopChapters>(std::string_view text) {
  return json::read_document(text, read_desktop_chapters);
}

}  // namespace quillow_server::claude_desktop::schema
