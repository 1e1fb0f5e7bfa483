#include "claude_desktop/scope.hpp"

#include <algorithm>

#include "time/time.hpp"

namespace quillow_server::claude_desktop::scope {

std::vector<contract::ScopeSummary> summarize_scopes(
    const std::vector<files::ScopedSessionFile>& files,
    std::optional<std::string_view> current_account) {
  std::vector<contract::ScopeSummary> summaries;
  for (const auto& [scope, file] : files) {
    auto at = time::from_millis(file.last_activity_at);
    auto it = std::ranges::find_if(summaries, [&](const contract::ScopeSummary& s) {
      return s.account_id == scope.account_id && s.org_id == scope.org_id;
    });
    if (it == summaries.end()) {
      const bool current =
          current_account.has_value() && *current_account == scope.account_id.to_string();
      summaries.push_back(contract::ScopeSummary{
          .account_id = scope.account_id,
          .current = current,
          .last_activity_at = std::nullopt,
          .org_id = scope.org_id,
          .sessions = 0,
      });
      it = std::prev(summaries.end());
    }
    it->sessions += 1;
    if (!it->last_activity_at || it->last_activity_at->text() < at.text()) {
      it->last_activity_at = std::move(at);
    }
  }
  std::ranges::stable_sort(summaries, [](const auto& a, const auto& b) {
    return b.last_activity_at->text() < a.last_activity_at->text();
  });
  return summaries;
}

}  // namespace quillow_server::claude_desktop::scope
