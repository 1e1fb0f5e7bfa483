#pragma once

// The shared state of a server over the fixture folders, without HTTP: for
// tests that call the handlers' logic directly and watch the broadcast.

#include "app_state/state.hpp"
#include "claude_app/desktop.hpp"
#include "serve/serve_fixture.hpp"

namespace quillow_testing {

// An App as `serve` assembles it (no watcher, no follow task), over
// `folders`, running its bodies on `pools` (which outlive its use) and
// driving Claude Desktop through `automation`; the hooks installer names port
// 4317. The activity and settings files must read.
quillow_server::api::state::AppHandle make_test_app(
    quillow_server::api::Pools& pools, const ServerFolders& folders,
    quillow_server::claude_app::Desktop automation = quillow_server::claude_app::system_desktop());

// Every message the receiver holds now, in order: "changed" and the other
// event names, each followed by ":" and its data when it is not "{}".
std::vector<std::string> drain(quillow_server::changes::Receiver& receiver);

}  // namespace quillow_testing
