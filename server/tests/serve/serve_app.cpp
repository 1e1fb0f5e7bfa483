/*
 * Builds an App the way `serve` does, but throws std::runtime_error with the store's message when
 * the activity log or settings cannot be opened from the data folder. One transcript tail over the
 * projects folder feeds the artifact-history and message-search indexes that the App also holds.
 * `drain` turns what a change receiver holds at the moment into strings that tests can compare.
 */
#include "serve/serve_app.hpp"

#include <stdexcept>

namespace quillow_testing {

namespace state = quillow_server::api::state;

state::AppHandle make_test_app(quillow_server::api::Pools& pools, const ServerFolders& folders,
                               quillow_server::claude_app::Desktop automation) {
  using namespace quillow_server;
  auto activity = activity::ActivityLog::open(folders.data() / "activity.json");
  if (!activity) throw std::runtime_error(activity.error().message);
  auto settings = settings::Settings::open(folders.data());
  if (!settings) throw std::runtime_error(settings.error().message);
  // These two shared pointers are copied into the tail's list of indexes before they are moved
  // into the App, so the tail and the App use the same objects.
  auto artifacts = std::make_shared<artifact_history::store::ArtifactHistory>();
  auto messages = std::make_shared<message_search::store::MessageIndex>();
  auto tail = std::make_shared<transcripts::tail::Tail>(
      folders.projects(),
      std::vector<std::shared_ptr<transcripts::tail::LinesIndex>>{artifacts, messages});
  return state::make_app(state::AppParts{
      .desktop = claude_desktop::ClaudeDesktop(
          claude_desktop::paths::DesktopPaths::under(folders.desktop())),
      .automation = std::move(automation),
      .data_dir = folders.data(),
      .activity = std::move(*activity),
      .settings = std::move(*settings),
      .claude_code_hooks =
          claude_code_hooks::ClaudeCodeHooks::in_dir(folders.claude_config(), 4317),
      .artifacts = std::move(artifacts),
      .messages = std::move(messages),
      .tail = std::move(tail),
      .projects_dir = folders.projects(),
      .changes = changes::Changes("changed"),
      .pools = pools,
  });
}

std::vector<std::string> drain(quillow_server::changes::Receiver& receiver) {
  std::vector<std::string> out;
  // The loop ends when try_recv has nothing more to give, or at the first closed item.
  while (auto item = receiver.try_recv()) {
    if (const auto* message = std::get_if<quillow_server::changes::Message>(&*item)) {
      // For example, event "changed" with data "{}" gives "changed", and with data {"id":1} it
      // gives "changed:{"id":1}".
      out.push_back(std::string(message->event) +
                    (message->data == "{}" ? std::string() : ":" + message->data));
    } else if (std::holds_alternative<quillow_server::changes::Lagged>(*item)) {
      out.push_back("lagged");
    } else {
      out.push_back("closed");
      break;
    }
  }
  return out;
}

}  // namespace quillow_testing
