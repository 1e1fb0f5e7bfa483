/*
 * Edits Claude Code's settings value in memory: it finds the "hooks" object and each group's entry
 * array, recognizes and removes the application's own entries, adds the wanted ones, prunes what
 * is left empty and checks for presence. add_hooks chains the steps: on its own copy it runs
 * remove_own, appends fresh groups and ends with prune. has_own and all_present only read, and
 * all_present compares entries with same_json.
 */
#include "claude_code_hooks/edit.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace quillow_server::claude_code_hooks {
namespace {

json::Object* hooks_object(json::Value& settings) {
  if (!settings.is_object()) return nullptr;
  json::Value* hooks = settings.as_object().find("hooks");
  return hooks && hooks->is_object() ? &hooks->as_object() : nullptr;
}

const json::Object* hooks_object(const json::Value& settings) {
  const json::Value* hooks = settings.find("hooks");
  return hooks && hooks->is_object() ? &hooks->as_object() : nullptr;
}

// The "hooks" array of a group, or nullptr.
json::Array* group_entries(json::Value& group) {
  // A group that is not an object, or whose "hooks" is missing or not an array, gives nullptr, so
  // the walks below leave it untouched.
  if (!group.is_object()) return nullptr;
  json::Value* entries = group.as_object().find("hooks");
  return entries && entries->is_array() ? &entries->as_array() : nullptr;
}

const json::Array* group_entries(const json::Value& group) {
  const json::Value* entries = group.find("hooks");
  return entries && entries->is_array() ? &entries->as_array() : nullptr;
}

const std::string* string_member(const json::Value& object, std::string_view name) {
  const json::Value* member = object.find(name);
  return member && member->is_string() ? &member->as_string() : nullptr;
}

// `object` without the member `name`, the last member moved into its place.
json::Object swap_removed(const json::Object& object, std::string_view name) {
  // `at` ends at size() when the name is absent, and then every member is copied unchanged.
  // Example: members a, b, c, d without b give a, d, c. On an empty object `last` wraps around,
  // but the loop never runs.
  std::size_t at = 0;
  while (at < object.size() && object[at].first != name)
    ++at;
  json::Object result;
  const std::size_t last = object.size() - 1;
  for (std::size_t i = 0; i < object.size(); ++i) {
    if (i == at) {
      if (at != last) result.insert_or_assign(object[last].first, object[last].second);
    } else if (i != last || at == object.size()) {
      result.insert_or_assign(object[i].first, object[i].second);
    }
  }
  return result;
}

// 1 and 1.0 differ because a float equals only a float. For integers, when either side converts to
// a signed 64-bit value, both must convert to the same one; only when neither does are they
// compared as unsigned.
bool same_number(const json::Value& a, const json::Value& b) {
  if (a.is_float() || b.is_float()) {
    return a.is_float() && b.is_float() && a.as_float() == b.as_float();
  }
  const auto a_signed = a.as_i64();
  const auto b_signed = b.as_i64();
  if (a_signed || b_signed) return a_signed == b_signed;
  return a.as_u64() == b.as_u64();
}

}  // namespace

bool is_own(const json::Value& entry, std::string_view url) {
  if (!entry.is_object()) return false;
  const std::string* type = string_member(entry, "type");
  if (!type) return false;
  // This is a prefix match on the full hook URL, so anything appended after it still counts as
  // own.
  if (*type == "http") {
    const std::string* hook_url = string_member(entry, "url");
    return hook_url && hook_url->starts_with(url);
  }
  // Command entries carry the URL inside the shell text, so containment decides here, not a
  // prefix.
  if (*type == "command") {
    const std::string* command = string_member(entry, "command");
    return command && command->find(url) != std::string::npos;
  }
  return false;
}

void remove_own(json::Value& settings, std::string_view url) {
  json::Object* hooks = hooks_object(settings);
  if (!hooks) return;
  for (auto& [event, groups] : *hooks) {
    if (!groups.is_array()) continue;
    for (json::Value& group : groups.as_array()) {
      if (json::Array* entries = group_entries(group)) {
        std::erase_if(*entries, [&](const json::Value& entry) { return is_own(entry, url); });
      }
    }
  }
}

void prune(json::Value& settings) {
  json::Object* hooks = hooks_object(settings);
  if (!hooks) return;
  for (auto& [event, groups] : *hooks) {
    if (!groups.is_array()) continue;
    std::erase_if(groups.as_array(), [](json::Value& group) {
      const json::Array* entries = group_entries(group);
      return entries && entries->empty();
    });
  }
  // The emptied event names are collected first and erased after the loop, because erasing from
  // `hooks` while iterating it would break the iteration. An event array that was already empty
  // before the edit is dropped too.
  std::vector<std::string> emptied;
  for (const auto& [event, groups] : *hooks) {
    if (groups.is_array() && groups.as_array().empty()) emptied.push_back(event);
  }
  for (const std::string& event : emptied)
    hooks->erase(event);
  // Example: {"hooks": {}, "model": 1, "env": 2} becomes {"env": 2, "model": 1}, because "env"
  // moves into the freed first place.
  if (hooks->empty()) settings = swap_removed(settings.as_object(), "hooks");
}

bool has_own(const json::Value& settings, std::string_view url) {
  const json::Object* hooks = hooks_object(settings);
  if (!hooks) return false;
  for (const auto& [event, groups] : *hooks) {
    if (!groups.is_array()) continue;
    for (const json::Value& group : groups.as_array()) {
      const json::Array* entries = group_entries(group);
      if (entries && std::ranges::any_of(
                         *entries, [&](const json::Value& entry) { return is_own(entry, url); })) {
        return true;
      }
    }
  }
  return false;
}

// Works on its own copy of the settings, so an error returned midway leaves the caller's value as
// it was.
std::expected<json::Value, std::string> add_hooks(json::Value settings, std::string_view url,
                                                  const std::vector<WantedHook>& wanted) {
  if (!settings.is_object()) return std::unexpected("the settings are not a JSON object");
  json::Object& top = settings.as_object();
  if (!top.contains("hooks")) top.insert_or_assign("hooks", json::Object{});
  if (!top.find("hooks")->is_object()) return std::unexpected("`hooks` is not an object");
  // Own entries are removed before the new ones are appended, so repeated installs do not pile up
  // own groups.
  remove_own(settings, url);
  json::Object& hooks = top.find("hooks")->as_object();
  for (const WantedHook& hook : wanted) {
    json::Value* groups = hooks.find(hook.event);
    if (!groups) groups = &hooks.insert_or_assign(hook.event, json::Array{});
    if (!groups->is_array()) return std::unexpected("`hooks." + hook.event + "` is not a list");
    json::Object group;
    group.insert_or_assign("hooks", json::Array{hook.entry});
    groups->as_array().emplace_back(std::move(group));
  }
  // Drops the groups that remove_own emptied, such as an older own group.
  prune(settings);
  return settings;
}

bool same_json(const json::Value& a, const json::Value& b) {
  // Numbers are tested before kinds, since a signed and an unsigned integer of equal value may
  // differ in kind.
  if (a.is_number() || b.is_number()) return a.is_number() && b.is_number() && same_number(a, b);
  if (a.kind() != b.kind()) return false;
  if (a.is_array()) {
    return std::ranges::equal(a.as_array(), b.as_array(), same_json);
  }
  if (a.is_object()) {
    const json::Object& left = a.as_object();
    const json::Object& right = b.as_object();
    if (left.size() != right.size()) return false;
    return std::ranges::all_of(left, [&](const json::Object::Member& member) {
      const json::Value* other = right.find(member.first);
      return other && same_json(member.second, *other);
    });
  }
  return a == b;
}

// Without a "hooks" object every wanted hook is absent, so the result is false unless `wanted` is
// empty.
bool all_present(const json::Value& settings, const std::vector<WantedHook>& wanted) {
  const json::Object* hooks = hooks_object(settings);
  return std::ranges::all_of(wanted, [&](const WantedHook& hook) {
    const json::Value* groups = hooks ? hooks->find(hook.event) : nullptr;
    if (!groups || !groups->is_array()) return false;
    return std::ranges::any_of(groups->as_array(), [&](const json::Value& group) {
      const json::Array* entries = group_entries(group);
      return entries && std::ranges::any_of(*entries, [&](const json::Value& entry) {
               return same_json(entry, hook.entry);
             });
    });
  });
}

}  // namespace quillow_server::claude_code_hooks
