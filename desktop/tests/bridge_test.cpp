#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge.hpp"

namespace quillow_desktop::window {
namespace {

constexpr std::string_view server = "http://127.0.0.1:4317/";
constexpr std::string_view page = "http://127.0.0.1:4317/";
constexpr std::string_view secret = "5ec2e7";

// The message as the window's own bridge posts it: with its secret first.
std::string from_bridge(std::string_view message) {
  if (!message.starts_with('{')) return std::string(message);
  return std::string(R"({"secret":")") + std::string(secret) + "\"," +
         std::string(message.substr(1));
}

std::expected<std::string, std::string> handle(std::string_view url, std::string_view message,
                                               Listening& listening, Host& host) {
  return handle_message(url, server, secret, from_bridge(message), listening, host);
}

struct FakeHost final : Host {
  std::vector<std::string> windows{"main", "view:/boards"};
  std::vector<std::string> calls;

  std::vector<std::string> labels() override { return windows; }
  bool has(std::string_view label) const {
    return std::ranges::find(windows, label) != windows.end();
  }
  bool unminimize(std::string_view label) override {
    calls.push_back("unminimize " + std::string(label));
    return has(label);
  }
  bool show(std::string_view label) override {
    calls.push_back("show " + std::string(label));
    return has(label);
  }
  bool focus(std::string_view label) override {
    calls.push_back("focus " + std::string(label));
    return has(label);
  }
  void open_requested(std::string_view url, std::optional<Size> size) override {
    calls.push_back(
        std::string("open ") + std::string(url) +
        (size ? " " + std::to_string(size->width) + "x" + std::to_string(size->height) : ""));
  }
  void event_from_page(std::string_view event, std::string_view payload) override {
    calls.push_back("event " + std::string(event) + " " + std::string(payload));
  }
  void restart_to_update() override { calls.push_back("restart"); }
};

TEST(Bridge, AnswersTheEightOperationsOfAnAllowedPage) {
  FakeHost host;
  Listening listening;
  struct Case {
    std::string_view message;
    std::string answer;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {R"({"op":"windows.labels"})", R"(["main","view:/boards"])", {}},
      {R"({"op":"windows.unminimize","label":"main"})", "null", {"unminimize main"}},
      {R"({"op":"windows.show","label":"main"})", "null", {"show main"}},
      {R"({"op":"windows.focus","label":"main"})", "null", {"focus main"}},
      {R"({"op":"emit","event":"update-offer-wanted","payload":null})",
       "null",
       {"event update-offer-wanted null"}},
      {R"({"op":"emit","event":"x","payload":{"a":[1,"b"]}})",
       "null",
       {R"(event x {"a":[1,"b"]})"}},
      {R"({"op":"invoke","command":"restart_to_update"})", "null", {"restart"}},
      {R"({"op":"listen","event":"update-installed"})", "null", {}},
      {R"({"op":"unlisten","event":"update-installed"})", "null", {}},
  };
  for (const auto& c : cases) {
    host.calls.clear();
    const auto answer = handle(page, c.message, listening, host);
    ASSERT_TRUE(answer) << c.message << ": " << answer.error();
    EXPECT_EQ(*answer, c.answer) << c.message;
    EXPECT_EQ(host.calls, c.calls) << c.message;
  }
}

TEST(Bridge, RefusesOtherPagesUnknownOperationsAndUnknownCommandsWithoutActing) {
  FakeHost host;
  Listening listening;
  struct Case {
    std::string_view url;
    std::string_view message;
    std::string error;
  };
  const Case cases[] = {
      {"http://localhost:4317/", R"({"op":"invoke","command":"restart_to_update"})",
       "invoke:restart_to_update not allowed on this page"},
      {"https://127.0.0.1:4317/", R"({"op":"windows.focus","label":"main"})",
       "windows.focus not allowed on this page"},
      {"data:text/plain,x", R"({"op":"listen","event":"update-installed"})",
       "listen not allowed on this page"},
      // Another local program's page, at a port of its own.
      {"http://127.0.0.1:9/", R"({"op":"windows.labels"})",
       "windows.labels not allowed on this page"},
      {"http://127.0.0.1:9/", R"({"op":"invoke","command":"restart_to_update"})",
       "invoke:restart_to_update not allowed on this page"},
      {"http://127.0.0.1:9/", R"({"op":"open","url":"http://127.0.0.1:4317/boards","features":""})",
       "open not allowed on this page"},
      {"https://example.com/", R"({"op":"open","url":"https://example.com/x","features":""})",
       "open not allowed on this page"},
      {"about:blank", R"({"op":"open","url":"http://127.0.0.1:4317/","features":"width=9"})",
       "open not allowed on this page"},
      {page, R"({"op":"invoke","command":"open_at_login"})", "command open_at_login not found"},
      {page, R"({"op":"windows.close","label":"main"})", "windows.close not allowed"},
      {page, R"({"op":"windows.focus","label":"nope"})", "window not found: nope"},
      {page, R"({"op":"windows.focus"})", "malformed call"},
      {page, R"([1,2])", "malformed call"},
      {page, R"(not json)", "malformed call"},
  };
  for (const auto& c : cases) {
    const auto answer = handle(c.url, c.message, listening, host);
    ASSERT_FALSE(answer) << c.message;
    EXPECT_EQ(answer.error(), c.error) << c.message;
  }
  EXPECT_TRUE(listening.events.empty());
  // Only the unknown label reached a window, and did nothing there.
  EXPECT_EQ(host.calls, std::vector<std::string>{"focus nope"});
}

TEST(Bridge, ListeningIsCountedPerListener) {
  FakeHost host;
  Listening listening;
  const auto listen = R"({"op":"listen","event":"update-installed"})";
  const auto unlisten = R"({"op":"unlisten","event":"update-installed"})";
  ASSERT_TRUE(handle(page, listen, listening, host));
  ASSERT_TRUE(handle(page, listen, listening, host));
  ASSERT_TRUE(handle(page, unlisten, listening, host));
  EXPECT_TRUE(listening.events.contains("update-installed"));
  ASSERT_TRUE(handle(page, unlisten, listening, host));
  EXPECT_FALSE(listening.events.contains("update-installed"));
}

TEST(Bridge, WindowOpenCarriesTheRequestedSize) {
  FakeHost host;
  Listening listening;
  ASSERT_TRUE(handle(
      page,
      R"({"op":"open","url":"http://127.0.0.1:4317/comments?scope=a","features":"width=1040,height=860"})",
      listening, host));
  ASSERT_TRUE(handle("http://127.0.0.1:4317/sessions/x",
                     R"({"op":"open","url":"https://example.com/x","features":""})", listening,
                     host));
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"open http://127.0.0.1:4317/comments?scope=a 1040x860",
                                      "open https://example.com/x"}));
}

TEST(Bridge, RefusesEveryCallWithoutTheWindowsSecretWithoutActing) {
  // A frame inside an allowed page (an iframe of another origin among them)
  // posts to the handler directly: with no secret, another window's, or one
  // of another type.
  FakeHost host;
  Listening listening;
  const std::string_view calls[] = {
      R"({"op":"windows.labels"})",
      R"({"op":"windows.focus","label":"main"})",
      R"({"op":"invoke","command":"restart_to_update"})",
      R"({"op":"listen","event":"update-installed"})",
      R"({"op":"emit","event":"update-offer-wanted","payload":null})",
      R"({"op":"open","url":"https://example.com/x","features":"width=9,height=9"})",
  };
  for (const auto call : calls) {
    const std::string rest(call.substr(1));
    for (const auto& message : {std::string(call), R"({"secret":"other",)" + rest,
                                R"({"secret":"",)" + rest, R"({"secret":7,)" + rest}) {
      const auto answer = handle_message(page, server, secret, message, listening, host);
      ASSERT_FALSE(answer) << message;
      EXPECT_EQ(answer.error(), "not allowed from this frame") << message;
    }
    // A window whose secret is not set takes nothing either.
    EXPECT_FALSE(handle_message(page, server, "", R"({"secret":"",)" + rest, listening, host))
        << call;
  }
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(listening.events.empty());
}

TEST(Bridge, TheScriptCarriesItsWindowsSecretAndWindowsGetDifferentOnes) {
  EXPECT_NE(bridge_script("0123abcd").find(R"(const secret = "0123abcd";)"), std::string::npos);
  const auto a = new_secret();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, new_secret());
}

TEST(Bridge, DeliveryQuotesTheEventName) {
  EXPECT_EQ(
      delivery_script("update-installed", R"("0.6.1")"),
      R"(window.__VELQUIN_DESKTOP__ && window.__VELQUIN_DESKTOP__._deliver("update-installed", "0.6.1");)");
  EXPECT_EQ(
      delivery_script("a\"b</script>", "null"),
      R"(window.__VELQUIN_DESKTOP__ && window.__VELQUIN_DESKTOP__._deliver("a\"b</script>", null);)");
}

}  // namespace
}  // namespace quillow_desktop::window
