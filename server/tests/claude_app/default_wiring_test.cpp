// The platform as this build has it: no accessibility interface reaches
// Claude Desktop, so every automation answers at once with the access text.

#include <gtest/gtest.h>

#include "claude_app/claude_ui.hpp"
#include "desktop_os/url_opener.hpp"

namespace {

using quillow_server::claude_app::ClaudeUi;

TEST(DefaultWiring, EveryOperationAsksForAccessNamingThisProgram) {
  const auto desktop = quillow_server::claude_app::system_desktop();
  ClaudeUi ui(desktop, "/nonexistent/files");
  const auto id =
      *quillow_server::contract::SessionId::try_from("local_0b7c4a5e-3f3e-4a8e-9d55-1f2e3d4c5b6a");
  const std::vector<std::string> ids = {"msg_1"};
  const std::string sentence =
      "claude_app_tests needs Accessibility access to {}: turn it on in System Settings \u2192 "
      "Privacy & Security \u2192 Accessibility";
  auto with = [&](std::string_view what, std::string_view ending) {
    std::string text = sentence;
    text.replace(text.find("{}"), 2, what);
    return text + std::string(ending);
  };

  auto sent = ui.send(id, "hello", {});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text(), with("type into Claude Desktop", ", then send again."));
  auto shown = ui.show(id, ids);
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().text(), with("act in Claude Desktop", ", then try again."));
  auto pinned = ui.set_pinned(id, ids, true);
  ASSERT_FALSE(pinned);
  EXPECT_EQ(pinned.error().text(), with("act in Claude Desktop", ", then try again."));

  // Nothing was opened, so nothing was waited for.
  auto urls =
      std::dynamic_pointer_cast<quillow_server::desktop_os::RecordingUrlOpener>(desktop.urls);
  ASSERT_TRUE(urls);
  EXPECT_TRUE(urls->opened().empty());
}

}  // namespace
