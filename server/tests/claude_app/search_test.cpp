// The searches over Claude Desktop's interface, on small trees of the
// in-memory world.

#include <gtest/gtest.h>

#include "claude_app/app.hpp"
#include "claude_app/composer.hpp"
#include "desktop_os/keyboard.hpp"
#include "macos_ax/memory_world.hpp"
#include "testing/claude_desktop_model/model.hpp"

namespace {

using namespace std::chrono_literals;
using macos_ax::memory::Node;
using macos_ax::memory::World;
namespace claude_app = quillow_server::claude_app;
namespace claude_composer = quillow_server::claude_composer;

// Tests the lookups that find a session's web area, the app process, the composer and its
// controls, by building small accessibility trees in the in-memory world and checking which
// element each search returns. Nodes are made by the world, given string attributes through the
// with helper, and linked with append. world.element_of turns a node into the element the searches
// take and return. Parameterized cases pin down how a web area's URL is matched to a session id,
// and when a paste counts as having landed in the message box. Other tests use the scripted model
// and its virtual clock to check polling waits and the calls made on the world.
std::shared_ptr<Node> with(World& world, std::vector<std::pair<std::string, std::string>> strings) {
  auto node = world.make_node();
  for (auto& [name, value] : strings)
    node->put_string(name, value);
  return node;
}

// try_from is asserted before the dereference, since an empty result cannot be read. The expected
// link is the fixed scheme and path followed by the whole id text.
TEST(DeepLink, IsTheClaudeSchemeTheWebHostAndTheSession) {
  auto id =
      quillow_server::contract::SessionId::try_from("local_0b7c4a5e-3f3e-4a8e-9d55-1f2e3d4c5b6a");
  ASSERT_TRUE(id);
  EXPECT_EQ(claude_app::deep_link(*id),
            "claude://claude.ai/epitaxy/local_0b7c4a5e-3f3e-4a8e-9d55-1f2e3d4c5b6a");
}

struct UrlCase {
  std::string url;
  bool matches;
};

class WebAreaUrl : public ::testing::TestWithParam<UrlCase> {};

// Only the URL changes from case to case: one web area under the window, searched for local_1.
// From the cases, the session is the text after the last slash, with any query or fragment cut
// off, and a slash inside a query or fragment does not count. So .../local_1?x=/y matches, but
// .../local_1/ leaves an empty last part and .../local_12 is another id.
TEST_P(WebAreaUrl, MatchesWhenTheLastPathPartIsTheSession) {
  World world;
  auto window = world.make_node();
  auto area = with(world, {{"AXRole", "AXWebArea"}});
  area->put_url("AXURL", GetParam().url);
  window->append(area);
  EXPECT_EQ(claude_app::find_web_area(world.element_of(window), "local_1").has_value(),
            GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(Urls, WebAreaUrl,
                         ::testing::Values(UrlCase{"https://claude.ai/epitaxy/local_1", true},
                                           UrlCase{"https://claude.ai/epitaxy/local_1?x=/y", true},
                                           UrlCase{"https://claude.ai/epitaxy/local_1#a/b", true},
                                           UrlCase{"https://claude.ai/epitaxy/local_1#a?b", true},
                                           UrlCase{"local_1",
                                                   true},  // no "/" at all: the whole text
                                           UrlCase{"https://claude.ai/epitaxy/local_12", false},
                                           UrlCase{"https://claude.ai/epitaxy/local_1/", false},
                                           UrlCase{"https://claude.ai/local_1/epitaxy", false},
                                           UrlCase{"https://claude.ai/epitaxy/xlocal_1", false}));

// Three near misses come before the match: a web area whose AXURL is a plain string rather than a
// URL value, a group with the right URL, and a web area for another page. Expecting inner shows
// that both the role and a URL-typed value are required. It also shows that the search keeps
// descending into a web area whose URL does not match.
TEST(WebArea, NeedsTheRoleAndAUrlValueAndIsSearchedBelowOtherWebAreas) {
  World world;
  auto window = world.make_node();
  auto as_string =
      with(world, {{"AXRole", "AXWebArea"}, {"AXURL", "https://claude.ai/epitaxy/local_1"}});
  auto wrong_role = with(world, {{"AXRole", "AXGroup"}});
  wrong_role->put_url("AXURL", "https://claude.ai/epitaxy/local_1");
  auto outer = with(world, {{"AXRole", "AXWebArea"}});
  outer->put_url("AXURL", "https://claude.ai/new");
  auto inner = with(world, {{"AXRole", "AXWebArea"}});
  inner->put_url("AXURL", "https://claude.ai/epitaxy/local_1");
  window->append(as_string);
  window->append(wrong_role);
  window->append(outer);
  outer->append(inner);
  EXPECT_EQ(claude_app::find_web_area(world.element_of(window), "local_1"),
            world.element_of(inner));
}

// Only the second window holds the web area, so a match shows the first window was searched and
// passed over. An id present in neither window gives nullopt.
TEST(SessionView, LooksThroughTheWindowsInOrder) {
  World world;
  auto app = world.add_application(1);
  auto first = world.make_node();
  auto second = world.make_node();
  auto area = with(world, {{"AXRole", "AXWebArea"}});
  area->put_url("AXURL", "https://claude.ai/epitaxy/local_1");
  second->append(area);
  app->put_list("AXWindows", {first, second});
  EXPECT_EQ(claude_app::session_view(world.application(1), "local_1"), world.element_of(area));
  EXPECT_EQ(claude_app::session_view(world.application(1), "local_2"), std::nullopt);
}

// The model starts running. The count of AXManualAccessibility calls set to true in the world's
// call log must equal the number of find_app calls, so a second lookup still makes the request.
TEST(FindApp, AsksForTheManualTreeEachTime) {
  quillow_testing::ClaudeDesktopModel model({.running = true});
  const auto desktop = model.desktop();
  ASSERT_TRUE(claude_app::find_app(desktop));
  ASSERT_TRUE(claude_app::find_app(desktop));
  int asked = 0;
  for (const auto& call : model.world().calls()) {
    if (call.name == "AXManualAccessibility" && call.value == true) ++asked;
  }
  EXPECT_EQ(asked, 2);
}

// The session shows 2500 ms after the link opens, so the first wait returns at exactly that
// virtual time with the model's pid. The wait for local_2, which never shows, uses the whole 10 s
// deadline: 2500 + 10000 = 12500 ms elapsed.
TEST(WaitForSession, PollsUntilTheSessionShowsOrTheDeadline) {
  quillow_testing::ClaudeDesktopModel model({.show_delay = 2500ms});
  model.add_session({.id = "local_1"});
  const auto desktop = model.desktop();
  desktop.urls->open("claude://claude.ai/epitaxy/local_1");
  auto found = claude_app::wait_for_session(desktop, 10s, "local_1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, quillow_testing::claude_pid);
  EXPECT_EQ(model.clock().elapsed(), 2500ms);

  EXPECT_FALSE(claude_app::wait_for_session(desktop, 10s, "local_2"));
  EXPECT_EQ(model.clock().elapsed(), 12500ms);
}

// Each case pairs a role and description with the expected verdict of the three predicates. From
// the table, Add must match exactly, case included, on a pop-up button. Remove needs a button and
// a blank followed by at least one more character. The message box is a text area described
// exactly as Prompt.
TEST(Controls, AreRecognisedByRoleAndDescription) {
  World world;
  struct Case {
    std::string role, description;
    bool add, remove, box;
  };
  for (const Case& c : std::vector<Case>{
           {"AXPopUpButton", "Add", true, false, false},
           {"AXPopUpButton", "Add file", false, false, false},
           {"AXButton", "Add", false, false, false},
           {"AXButton", "Remove a.txt", false, true, false},
           {"AXButton", "Remove ", false, false, false},  // nothing after the blank
           {"AXButton", "Remove", false, false, false},
           {"AXGroup", "Remove a.txt", false, false, false},
           {"AXTextArea", "Prompt", false, false, true},
           {"AXTextArea", "prompt", false, false, false},
           {"AXTextField", "Prompt", false, false, false},
       }) {
    auto e = world.element_of(with(world, {{"AXRole", c.role}, {"AXDescription", c.description}}));
    EXPECT_EQ(claude_composer::is_add_control(e), c.add) << c.role << " " << c.description;
    EXPECT_EQ(claude_composer::is_remove_control(e), c.remove) << c.role << " " << c.description;
    EXPECT_EQ(claude_composer::is_message_box(e), c.box) << c.role << " " << c.description;
  }
  // A node with neither a role nor a description is rejected as well.
  EXPECT_FALSE(claude_composer::is_remove_control(world.element_of(world.make_node())));
}

// A message box `depth` levels below a group holding the "Add" pop-up and two
// "Remove" buttons, one of them nested.
struct Composer {
  World world;
  std::shared_ptr<Node> composer = world.make_node();
  std::shared_ptr<Node> box = with(world, {{"AXRole", "AXTextArea"}, {"AXDescription", "Prompt"}});

  // Depth 1 puts the box directly under the composer, and each extra level adds one empty group
  // between them. So depth d leaves the box d levels below the composer, in a branch apart from
  // the three Remove buttons.
  explicit Composer(int depth) {
    composer->append(with(world, {{"AXRole", "AXPopUpButton"}, {"AXDescription", "Add"}}));
    auto files = world.make_node();
    files->append(with(world, {{"AXRole", "AXButton"}, {"AXDescription", "Remove a"}}));
    auto nested = with(world, {{"AXRole", "AXButton"}, {"AXDescription", "Remove b"}});
    nested->append(with(world, {{"AXRole", "AXButton"}, {"AXDescription", "Remove c"}}));
    files->append(nested);
    composer->append(files);
    auto at = composer;
    for (int i = 1; i < depth; ++i) {
      auto group = world.make_node();
      at->append(group);
      at = group;
    }
    at->append(box);
  }
};

// At depths 1, 2 and 8 the composer is among the box's first eight ancestors and is found.
// attachment_count counts all three Remove buttons, including the one nested inside another
// button. At depth 9 the composer is the ninth ancestor, so nothing is found and the count falls
// to zero.
TEST(FindComposer, TestsTheFirstEightAncestorsOnly) {
  for (int depth : {1, 2, 8}) {
    Composer c(depth);
    EXPECT_EQ(claude_composer::find_composer(c.world.element_of(c.box)),
              c.world.element_of(c.composer))
        << depth;
    EXPECT_EQ(claude_composer::attachment_count(c.world.element_of(c.box)), 3u)
        << "the whole subtree counts";
  }
  Composer ninth(9);
  EXPECT_EQ(claude_composer::find_composer(ninth.world.element_of(ninth.box)), std::nullopt);
  EXPECT_EQ(claude_composer::attachment_count(ninth.world.element_of(ninth.box)), 0u);
}

// first lies one level deeper than second but comes earlier in document order, so getting it back
// shows the search goes depth-first rather than level by level.
TEST(FindMessageBox, IsDepthFirstInDocumentOrder) {
  World world;
  auto root = world.make_node();
  auto deep_parent = world.make_node();
  auto first = with(world, {{"AXRole", "AXTextArea"}, {"AXDescription", "Prompt"}});
  auto second = with(world, {{"AXRole", "AXTextArea"}, {"AXDescription", "Prompt"}});
  deep_parent->append(first);
  root->append(deep_parent);
  root->append(second);
  EXPECT_EQ(claude_composer::find_message_box(world.element_of(root)), world.element_of(first));
}

struct PasteCase {
  std::string before, after, pasted;
  bool holds;
};

class HoldsPasted : public ::testing::TestWithParam<PasteCase> {};

// From the cases, the result is true only when after equals before with pasted inserted at one
// position: ab becomes ahellob, and aa plus a gives aaa. An unchanged box, two copies, a replaced
// draft, reordered draft text or a partial paste all fail.
TEST_P(HoldsPasted, OnlyTheBoxBeforeWithThePasteInsertedAtOnePlace) {
  const PasteCase& c = GetParam();
  EXPECT_EQ(claude_composer::holds_pasted(c.before, c.after, c.pasted), c.holds);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, HoldsPasted,
    ::testing::Values(
        PasteCase{"", "hello", "hello", true}, PasteCase{"draft ", "draft hello", "hello", true},
        PasteCase{" draft", "hello draft", "hello", true},
        PasteCase{"ab", "ahellob", "hello", true}, PasteCase{"aa", "aaa", "a", true},
        PasteCase{"hello", "hello", "hello", false},  // the paste was lost
        PasteCase{"", "", "hello", false}, PasteCase{"", "hello hello", "hello", false},
        PasteCase{"x", "hello", "hello", false},  // the draft was replaced
        PasteCase{"ab", "bhelloa", "hello", false}, PasteCase{"", "hell", "hello", false}));

// post_key must emit exactly two events carrying the same three values, the first with down true
// and the second with down false.
TEST(PostKey, PostsDownThenUpWithTheSameFlags) {
  quillow_server::desktop_os::RecordingKeyboard keyboard;
  claude_composer::post_key(keyboard, 12, 9, 0x100000);
  using quillow_server::desktop_os::KeyEvent;
  EXPECT_EQ(keyboard.posted(),
            (std::vector<KeyEvent>{{12, 9, 0x100000, true}, {12, 9, 0x100000, false}}));
}

}  // namespace
