#include <gtest/gtest.h>

#include <string>

#include "policy.hpp"

namespace quillow_desktop::window {
namespace {

constexpr std::string_view origin = "http://127.0.0.1:4317/";

TEST(SameOrigin, ComparesSchemeHostAndEffectivePort) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  const Case cases[] = {
      {"http://127.0.0.1:4317/", "http://127.0.0.1:4317/sessions/x?scope=a#m", true},
      {"http://127.0.0.1:4317/", "http://localhost:4317/", false},
      {"http://127.0.0.1:4317/", "https://127.0.0.1:4317/", false},
      {"http://127.0.0.1:4317/", "http://127.0.0.1:4318/", false},
      {"http://127.0.0.1/", "http://127.0.0.1:80/x", true},
      {"https://example.com/", "https://EXAMPLE.com:443/", true},
      {"http://127.0.0.1:4317/", "http://user@127.0.0.1:4317/", true},
      {"http://evil.example@127.0.0.1:4317/", "http://127.0.0.1:4317/", true},
      {"http://127.0.0.1:4317@evil.example/", "http://127.0.0.1:4317/", false},
      {"data:text/plain,x", "data:text/plain,x", false},
      {"about:blank", "about:blank", false},
      {"file:///tmp/a", "file:///tmp/a", false},
      {"http://127.0.0.1:99999/", "http://127.0.0.1:99999/", false},
      {"not a url", "http://127.0.0.1:4317/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(same_origin(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(LabelPath, KeepsLettersDigitsDashSlashUnderscoreOnly) {
  struct Case {
    std::string_view url, label;
  };
  const Case cases[] = {
      {"http://127.0.0.1:4317/sessions/local_3f2a-b9", "/sessions/local_3f2a-b9"},
      {"http://127.0.0.1:4317/boards?scope=abc", "/boards"},
      {"http://127.0.0.1:4317/comments?scope=a#top", "/comments"},
      {"http://127.0.0.1:4317/a%20b", "/a_20b"},
      {"http://127.0.0.1:4317/v1.2/~me", "/v1_2/_me"},
      {"http://127.0.0.1:4317/caf%C3%A9", "/caf_C3_A9"},
      {"http://127.0.0.1:4317", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(label_path(c.url), c.label) << c.url;
}

TEST(PercentEncode, EncodesEveryByteButAsciiLettersAndDigits) {
  EXPECT_EQ(percent_encode("Az09"), "Az09");
  EXPECT_EQ(percent_encode("a b.\n-_~"), "a%20b%2E%0A%2D%5F%7E");
  EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(percent_encode(""), "");
}

TEST(ErrorPage, IsTheThreePartTextAsAPlainTextDataUrl) {
  EXPECT_EQ(error_page_url("Port 1 is taken", "/l"),
            "data:text/plain;charset=utf-8,Velquin%20cannot%20show%20the%20sessions%2E%0A%0A"
            "Port%201%20is%20taken%0A%0ALog%3A%20%2Fl");
  // An unresolved log folder leaves "Log: " empty.
  EXPECT_TRUE(error_page_url("x", "").ends_with("Log%3A%20"));
}

TEST(Navigation, KeepsTheOriginAndDataUrlsAndSendsTheRestOutOnlyOnAClick) {
  struct Case {
    std::string_view url;
    bool gesture;
    Navigation expected;
  };
  const Case cases[] = {
      {"http://127.0.0.1:4317/sessions/x", false, Navigation::allow},
      {"data:text/plain;charset=utf-8,x", false, Navigation::allow},
      {"http://localhost:4317/", true, Navigation::open_in_browser},
      {"https://127.0.0.1:4317/", true, Navigation::open_in_browser},
      {"https://example.com/", true, Navigation::open_in_browser},
      // A frame that loads another origin by itself never reaches the opener.
      {"https://example.com/", false, Navigation::refuse},
      {"claude://claude.ai/chat/1", false, Navigation::refuse},
      // WebKit reads the "\" as "/": this is evil.example, not the origin.
      {"http://evil.example\\@127.0.0.1:4317/", false, Navigation::refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_navigation(origin, c.url, c.gesture), c.expected) << c.url;
}

TEST(NewWindow, TargetsByOriginAndOpener) {
  using K = Target::Kind;
  struct Case {
    std::string_view url;
    bool from_main;
    Target expected;
  };
  const Case cases[] = {
      {"http://127.0.0.1:4317/sessions/local_1", true, {K::window, "view:/sessions/local_1"}},
      {"http://127.0.0.1:4317/boards?scope=x", true, {K::window, "view:/boards"}},
      {"http://127.0.0.1:4317/comments?scope=x", true, {K::window, "view:/comments"}},
      {"http://127.0.0.1:4317/events", true, {K::window, "view:/events"}},
      {"http://127.0.0.1:4317/sessions/local_1", false, {K::main, ""}},
      {"http://localhost:4317/", true, {K::browser, ""}},
      {"https://example.com/", false, {K::browser, ""}},
      {"mailto:a@b.c", true, {K::browser, ""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(new_window_target(origin, c.url, c.from_main), c.expected) << c.url;
}

TEST(Opener, HandsOnlyWebMailAndClaudeUrlsToTheSystem) {
  for (const auto url :
       {"http://a/", "https://a/", "HTTPS://a/", "mailto:x@y.z", "claude://claude.ai/x"})
    EXPECT_TRUE(opener_allows(url)) << url;
  for (const auto url : {"file:///etc/passwd", "ssh://host", "javascript:alert(1)",
                         "data:text/html,x", "vscode://x", "", "/relative"})
    EXPECT_FALSE(opener_allows(url)) << url;
}

TEST(RequestedSize, ReadsWidthAndHeightFromTheFeatures) {
  struct Case {
    std::string_view features;
    std::optional<Size> size;
  };
  const Case cases[] = {
      {"width=1040,height=860", Size{1040, 860}},
      {" height = 500 , width=700 ,noopener", Size{700, 500}},
      {"width=1040", std::nullopt},
      {"width=0,height=860", std::nullopt},
      {"width=abc,height=860", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(requested_size(c.features), c.size) << c.features;
}

// The menus the web view makes: on a link, on the page, on a selection, on
// an image.
TEST(PlaceRequested, KeepsAPagesWindowWithinTheMonitorsWorkArea) {
  struct Case {
    const char* what;
    Size requested;
    Area work_area;
    Area placed;
  };
  const Area screen{0, 0, 1600, 1000};
  // A second monitor right of the first, its panel taking 40 points on top.
  const Area right{1920, 40, 2560, 1400};
  const Case cases[] = {
      {"what the client asks fits", {1280, 860}, screen, {160, 70, 1280, 860}},
      {"a comments window", {1040, 860}, screen, {280, 70, 1040, 860}},
      {"any size is cut to the area", {100000, 100000}, screen, {0, 0, 1600, 1000}},
      {"too wide only", {8000, 500}, screen, {0, 250, 1600, 500}},
      {"too tall only", {500, 8000}, screen, {550, 0, 500, 1000}},
      {"on the monitor it opens on", {100000, 100000}, right, {1920, 40, 2560, 1400}},
      {"centred there", {1280, 860}, right, {2560, 310, 1280, 860}},
      {"below the minimum size", {100, 100}, screen, {620, 260, 360, 480}},
      {"an area below the minimum", {1280, 860}, {0, 0, 320, 400}, {0, 0, 320, 400}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(place_requested(c.requested, c.work_area), c.placed) << c.what;
}

TEST(KeptMenuItems, DropsBrowserItemsAndTheSeparatorsTheyLeave) {
  using enum MenuItem;
  struct Case {
    std::string_view what;
    std::vector<MenuItem> items;
    std::vector<bool> kept;
  };
  const Case cases[] = {
      {"a link: its items stay (the shell's own open the link)",
       {open_link, open_link_in_new_window, other, other},
       {true, true, true, true}},
      {"the page: Back, Forward, Stop, Reload go, and with them the menu",
       {navigation, navigation, navigation, navigation},
       {false, false, false, false}},
      {"a selection on the page",
       {other, separator, navigation, navigation, navigation, navigation},
       {true, false, false, false, false, false}},
      {"an image in a link",
       {open_link, open_link_in_new_window, other, other, separator, own_window, other, other},
       {true, true, true, true, true, false, true, true}},
      {"separators at the ends or doubled",
       {separator, other, separator, navigation, separator, other, separator},
       {false, true, true, false, false, true, false}},
      {"no items", {}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kept_menu_items(c.items), c.kept) << c.what;
}

}  // namespace
}  // namespace quillow_desktop::window
