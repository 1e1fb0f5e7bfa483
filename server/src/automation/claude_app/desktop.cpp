#include "claude_app/desktop.hpp"

#include "macos_ax/memory_world.hpp"

namespace quillow_server::claude_app {

Desktop system_desktop() {
  // No accessibility interface reaches Claude Desktop here: an empty world
  // that never trusts this process, and no running applications.
  return Desktop{
      .ax = std::make_shared<macos_ax::memory::World>(),
      .applications = std::make_shared<desktop_os::MemoryApplications>(),
      .urls = std::make_shared<desktop_os::RecordingUrlOpener>(),
      .pasteboard = std::make_shared<desktop_os::MemoryPasteboard>(),
      .keyboard = std::make_shared<desktop_os::RecordingKeyboard>(),
      .clock = std::make_shared<desktop_os::SystemClock>(),
  };
}

}  // namespace quillow_server::claude_app
