#include "claude_app/claude_ui.hpp"

namespace quillow_server::claude_app {

ClaudeUi::ClaudeUi(Desktop desktop, std::filesystem::path attachments)
    : desktop_(std::move(desktop)), attachments_(std::move(attachments)) {}

// The worker thread stops taking queued calls and finishes the running one.
ClaudeUi::~ClaudeUi() = default;

}  // namespace quillow_server::claude_app
