// ClaudeUi::show and set_pinned against the scripted Claude Desktop, in
// virtual time, and the reply searches and diagnostic on small trees.

#include <gtest/gtest.h>

#include "claude_app/claude_ui.hpp"
#include "claude_app/reply.hpp"
#include "macos_ax/access.hpp"
#include "macos_ax/memory_world.hpp"
#include "testing/claude_desktop_model/model.hpp"
#include "testing/log_capture.hpp"

namespace {

using namespace std::chrono_literals;
using macos_ax::memory::Node;
using macos_ax::memory::World;
using quillow_server::claude_app::ClaudeUi;
using quillow_server::claude_reply::ReplyError;
using quillow_testing::ClaudeDesktopModel;
using quillow_testing::ModelKnobs;
using quillow_testing::ModelReply;
using quillow_testing::ModelSession;
namespace claude_reply = quillow_server::claude_reply;

// A valid session id text. It builds the id for every call, names the model's session and is
// expected in the opened link.
constexpr std::string_view session_text = "local_5e0c2c1a-8b1f-4c0e-a7d2-6f9e8d7c6b5a";

// Dereferences try_from without checking it, so session_text must parse.
quillow_server::contract::SessionId session_id() {
  return *quillow_server::contract::SessionId::try_from(session_text);
}

// A null dom_id leaves the node without AXDOMIdentifier. matches is what has_message_id must
// answer for the ids msg_01 and uuid-2.
struct DomIdCase {
  std::optional<std::string> dom_id;
  bool matches;
};

class HasMessageId : public ::testing::TestWithParam<DomIdCase> {};

TEST_P(HasMessageId, TakesWhatFollowsTheTokenUpToTheMark) {
  World world;
  auto node = world.make_node();
  if (GetParam().dom_id) node->put_string("AXDOMIdentifier", *GetParam().dom_id);
  const std::vector<std::string> ids = {"msg_01", "uuid-2"};
  EXPECT_EQ(claude_reply::has_message_id(world.element_of(node), ids), GetParam().matches);
}

// The cases show the rule. The identifier must start with "_r_", followed by a token up to the
// next "_". The rest, up to the › mark or the end, must equal one of the ids exactly.
// "_r_abc_msg_01›part-3" gives token abc and then msg_01, a match. "_r_abc_msg_0" leaves msg_0,
// which equals neither id.
INSTANTIATE_TEST_SUITE_P(
    DomIds, HasMessageId,
    ::testing::Values(DomIdCase{"_r_abc_msg_01\u203Apart-3", true},
                      DomIdCase{"_r_abc_msg_01", true},  // no mark at all
                      DomIdCase{"_r_x_uuid-2\u203A", true},
                      DomIdCase{"_r__msg_01", true},  // an empty token
                      DomIdCase{"_r_abc_msg_0", false}, DomIdCase{"_r_abc_msg_01x", false},
                      DomIdCase{"_r_abcmsg_01", false},  // the token ends at the first "_"
                      DomIdCase{"_r_msg_01", false},     // "msg" is the token: "01" is left
                      DomIdCase{"_r_", false}, DomIdCase{"r_abc_msg_01", false},
                      DomIdCase{"", false}, DomIdCase{std::nullopt, false}));

// Only the two exact titles count. A shorter title, different letter case or no title at all gives
// unknown.
TEST(PinState, ComesFromTheExactTitle) {
  World world;
  struct Case {
    std::optional<std::string> title;
    claude_reply::PinState state;
  };
  for (const Case& c : std::vector<Case>{{"Unpin chapter", claude_reply::PinState::pinned},
                                         {"Pin as chapter", claude_reply::PinState::unpinned},
                                         {"Pin", claude_reply::PinState::unknown},
                                         {"pin as chapter", claude_reply::PinState::unknown},
                                         {std::nullopt, claude_reply::PinState::unknown}}) {
    auto node = world.make_node();
    if (c.title) node->put_string("AXTitle", *c.title);
    EXPECT_EQ(claude_reply::pin_state(world.element_of(node)), c.state) << c.title.value_or("-");
  }
}

// Each item is quoted, with quote, backslash and newline written as backslash escapes, and items
// are joined by a comma and a space.
TEST(DebugList, QuotesAndEscapesEachItem) {
  EXPECT_EQ(claude_reply::debug_list(std::vector<std::string>{}), "[]");
  EXPECT_EQ(claude_reply::debug_list(std::vector<std::string>{"a", "b\"c", "d\\e", "f\ng"}),
            R"(["a", "b\"c", "d\\e", "f\ng"])");
}

// The title is cut to its first 30 characters before escaping. So the newline shows as \n and the
// text stops at " [": 8 + 1 + 8 + 7 + 4 + 2 = 30. Control titles are cut to 40 characters.
TEST(DescribeArticle, CutsTitlesAndControlsAndEscapesTheTitle) {
  World world;
  auto article = world.make_node();
  article->put_string("AXTitle", "Line one\nINJECTED Looked for [\"x\"] and more than thirty");
  article->put_string("AXDOMIdentifier", "_r_a_m1");
  auto button = world.make_node();
  button->put_string("AXRole", "AXButton");
  button->put_string("AXTitle", std::string(45, 'b'));
  auto untitled = world.make_node();
  untitled->put_string("AXRole", "AXCheckBox");
  auto toggle = world.make_node();
  toggle->put_string("AXRole", "AXToggleButton");
  toggle->put_string("AXTitle", "Pin as chapter");
  toggle->put_string("AXDOMIdentifier", "not_r_");
  auto text = world.make_node();
  text->put_string("AXRole", "AXStaticText");
  text->put_string("AXTitle", "not a control");
  text->put_string("AXDOMIdentifier", "_r_b_m2\u203A1");
  // ids come from the article and from text, whose identifiers start with "_r_". controls come
  // from button, its nested checkbox and the toggle button, in depth-first order, with the
  // untitled one as an empty string. Static text is not a control.
  article->append(button);
  button->append(untitled);
  article->append(toggle);
  article->append(text);

  EXPECT_EQ(claude_reply::describe_article(world.element_of(article)),
            "Line one\\nINJECTED Looked for [ ids=[\"_r_a_m1\", \"_r_b_m2\u203A1\"]\n"
            " controls=[\"" +
                std::string(40, 'b') + "\", \"\", \"Pin as chapter\"]");

  // Quote, backslash and newline in a title are all escaped.
  auto quoted = world.make_node();
  quoted->put_string("AXTitle", "Say \"hi\"\\\n");
  EXPECT_EQ(claude_reply::describe_article(world.element_of(quoted)),
            "Say \\\"hi\\\"\\\\\\n ids=[]\n controls=[]");

  auto bare = world.make_node();
  // With no title, the line starts straight with " ids=".
  EXPECT_EQ(claude_reply::describe_article(world.element_of(bare)), " ids=[]\n controls=[]");
}

// Collection does not descend into a found article: inner, inside outer, is left out, while its
// sibling later is found.
TEST(CollectArticles, StopsAtAnArticle) {
  World world;
  auto root = world.make_node();
  auto outer = world.make_node();
  outer->put_string("AXSubrole", "AXDocumentArticle");
  auto inner = world.make_node();
  inner->put_string("AXSubrole", "AXDocumentArticle");
  auto later = world.make_node();
  later->put_string("AXSubrole", "AXDocumentArticle");
  outer->append(inner);
  root->append(outer);
  root->append(later);
  std::vector<macos_ax::Element> found;
  claude_reply::collect_articles(world.element_of(root), found);
  EXPECT_EQ(found,
            (std::vector<macos_ax::Element>{world.element_of(outer), world.element_of(later)}));
}

// Replies msg_0, msg_1, and so on, titled Reply 0, Reply 1, and so on, in that order.
std::vector<ModelReply> replies(int count) {
  std::vector<ModelReply> made;
  for (int i = 0; i < count; ++i) {
    made.push_back(
        {.message_id = "msg_" + std::to_string(i), .title = "Reply " + std::to_string(i)});
  }
  return made;
}

// Each test runs ClaudeUi against a scripted Claude Desktop on a virtual clock, with logged
// messages captured.
class RevealTest : public ::testing::Test {
 protected:
  // The default argument lets the test framework build the fixture with default knobs.
  explicit RevealTest(ModelKnobs knobs = {}) : model(knobs) {}

  void add(ModelSession session) {
    // Every session gets session_text as its id, so show and pin, which always use session_id(),
    // find it.
    session.id = std::string(session_text);
    model.add_session(std::move(session));
  }

  std::expected<void, ReplyError> show(std::vector<std::string> ids) {
    return ui.show(session_id(), ids);
  }
  std::expected<void, ReplyError> pin(std::vector<std::string> ids, bool pinned) {
    return ui.set_pinned(session_id(), ids, pinned);
  }
  bool pinned(const std::string& id) { return model.pinned(std::string(session_text), id); }

  // model is declared before ui, so it is built first, because ui's initializer calls
  // model.desktop().
  ClaudeDesktopModel model;
  ClaudeUi ui{model.desktop(), "/nonexistent"};
  quillow_testing::LogCapture log;
};

TEST_F(RevealTest, ShowScrollsTheRepliesArticleIntoView) {
  add({.replies = replies(3)});
  ASSERT_TRUE(show({"msg_1"}));
  EXPECT_EQ(model.scrolled_to(), std::vector<std::string>{"msg_1"});
  EXPECT_EQ(model.urls().opened(),
            std::vector<std::string>{"claude://claude.ai/epitaxy/" + std::string(session_text)});
  EXPECT_EQ(model.load_earlier_presses(), 0);
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(RevealTest, TheFirstArticleInDocumentOrderMatchingAnyIdWins) {
  add({.replies = replies(4)});
  // msg_3 is listed first, but msg_1 comes earlier in the document, so it is the one scrolled to.
  ASSERT_TRUE(show({"msg_3", "msg_1"}));
  EXPECT_EQ(model.scrolled_to(), std::vector<std::string>{"msg_1"});
}

TEST_F(RevealTest, AnArticleCarryingTheIdItselfIsUsedWithoutClimbing) {
  // Here the message's DOM id sits on the article node itself, not on a node inside it.
  add({.replies = {{.message_id = "m", .dom_id_on_article = true}}});
  ASSERT_TRUE(show({"m"}));
  EXPECT_EQ(model.scrolled_to(), std::vector<std::string>{"m"});
}

// Nothing is remembered between calls: the second show opens the link again.
TEST_F(RevealTest, EachCallOpensTheLinkAgain) {
  add({.replies = replies(1)});
  ASSERT_TRUE(show({"msg_0"}));
  ASSERT_TRUE(show({"msg_0"}));
  EXPECT_EQ(model.urls().opened().size(), 2u);
}

TEST_F(RevealTest, LoadsEarlierMessagesUntilTheReplyAppears) {
  // Reaching msg_2 takes 5 presses, and the wait is 600 ms each: 5 × 600 ms = 3 s on the virtual
  // clock.
  add({.replies = replies(30), .shown = 5, .per_load = 5});
  ASSERT_TRUE(show({"msg_2"}));
  EXPECT_EQ(model.load_earlier_presses(), 5);
  EXPECT_EQ(model.clock().elapsed(), 5 * 600ms) << "500 ms after each press, then a poll";
  EXPECT_EQ(model.scrolled_to(), std::vector<std::string>{"msg_2"});
}

TEST_F(RevealTest, AReplyNeverShownEndsAfterNinetySecondsWithTheDiagnostic) {
  // One press brings in both replies and no load control remains, so the wait runs on to 90 s. The
  // log then adds the ids looked for, through debug_list, and each article through
  // describe_article, one per line.
  add({.replies = replies(2), .shown = 1, .per_load = 1});
  auto shown = show({"gone\"id"});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().kind(), ReplyError::Kind::message_not_shown);
  EXPECT_EQ(shown.error().text(),
            "Claude Desktop did not show this message, even after loading earlier ones. The "
            "session is open there.");
  EXPECT_EQ(model.load_earlier_presses(), 1) << "pressed while it was there";
  EXPECT_GE(model.clock().elapsed(), 90s);
  EXPECT_LT(model.clock().elapsed(), 91s);
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{
                "Claude Desktop did not show this message, even after loading earlier ones. The "
                "session is open there. Looked for [\"gone\\\"id\"]; Claude Desktop shows:\n"
                "Reply 0 ids=[\"_r_t1_msg_0\u203A0\"]\n controls=[\"Copy\", \"Pin as chapter\"]\n"
                "Reply 1 ids=[\"_r_t1_msg_1\u203A0\"]\n controls=[\"Copy\", \"Pin as chapter\"]"});
}

TEST_F(RevealTest, ASessionNeverShownEndsAfterTenSeconds) {
  // When the session itself never appears, the wait is 10 s and no diagnostic is logged.
  add({.replies = replies(1)});
  model.knobs().shows_session = false;
  auto shown = show({"msg_0"});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().text(), "Claude Desktop did not show this session.");
  EXPECT_EQ(model.clock().elapsed(), 10s);
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(RevealTest, WithoutAccessNothingIsOpened) {
  // Without access, both show and pin fail before the link is opened. Each call asks for access
  // once, giving two prompts.
  add({.replies = replies(1)});
  model.world().set_trusted(false);
  for (bool pinned : {false, true}) {
    auto done = pinned ? pin({"msg_0"}, true) : show({"msg_0"});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind(), ReplyError::Kind::needs_access);
    EXPECT_EQ(done.error().text(),
              macos_ax::access_sentence("claude_app_tests", "act in Claude Desktop") +
                  ", then try again.");
  }
  EXPECT_TRUE(model.urls().opened().empty());
  EXPECT_EQ(model.world().prompts(), 2);
}

TEST_F(RevealTest, PinningAPinnedReplyPressesNothing) {
  // An already pinned reply needs no press and no wait.
  add({.replies = {{.message_id = "m", .pinned = true}}});
  ASSERT_TRUE(pin({"m"}, true));
  EXPECT_EQ(model.pin_presses(), 0);
  EXPECT_TRUE(pinned("m"));
  EXPECT_EQ(model.clock().elapsed(), 0ms);
}

TEST_F(RevealTest, PinAndUnpinPressTheControlOnce) {
  // Each change of pin state takes exactly one press.
  add({.replies = {{.message_id = "m"}}});
  ASSERT_TRUE(pin({"m"}, true));
  EXPECT_TRUE(pinned("m"));
  ASSERT_TRUE(pin({"m"}, false));
  EXPECT_FALSE(pinned("m"));
  EXPECT_EQ(model.pin_presses(), 2);
}

TEST_F(RevealTest, APinBehindTheActionsMenuOpensItOnce) {
  // When the pin sits behind the actions menu, the menu is pressed once and then the pin.
  add({.replies = {{.message_id = "m", .pin = ModelReply::Pin::behind_actions}}});
  ASSERT_TRUE(pin({"m"}, true));
  EXPECT_TRUE(pinned("m"));
  EXPECT_EQ(model.actions_presses(), 1);
  EXPECT_EQ(model.pin_presses(), 1);
}

TEST_F(RevealTest, AFailedActionsPressIsTriedAgainThenNoPin) {
  // The actions press keeps failing, so it is repeated at each poll until the 3 s run out: 31
  // presses, then no_pin.
  add({.replies = {{.message_id = "m", .pin = ModelReply::Pin::behind_actions}}});
  model.knobs().actions_press_works = false;
  auto done = pin({"m"}, true);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), ReplyError::Kind::no_pin);
  EXPECT_EQ(model.actions_presses(), 31) << "once at each poll of the 3 s";
}

TEST_F(RevealTest, AReplyWithoutPinEndsWithNoPinAndOneDiagnostic) {
  // With no pin control, the reply is still scrolled to. After the 3 s wait, one diagnostic is
  // logged, listing only the Copy control.
  add({.replies = {{.message_id = "m", .title = "Scheduled run", .pin = ModelReply::Pin::none}}});
  auto done = pin({"m"}, true);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(),
            "Claude Desktop offers no pin on this reply (a scheduled task's run, for one, has "
            "none). The session is open there.");
  EXPECT_EQ(model.clock().elapsed(), 3s);
  EXPECT_EQ(model.scrolled_to(), std::vector<std::string>{"m"}) << "shown all the same";
  EXPECT_EQ(log.messages(), std::vector<std::string>{
                                done.error().text() +
                                " Looked for [\"m\"]; Claude Desktop shows:\n"
                                "Scheduled run ids=[\"_r_t1_m\u203A0\"]\n controls=[\"Copy\"]"});
}

TEST_F(RevealTest, APinThatDoesNotToggleEndsWithPinUnchanged) {
  // The pin is pressed once and its title never changes within 3 s. This failure logs nothing.
  add({.replies = {{.message_id = "m"}}});
  model.knobs().pin_toggles = false;
  auto done = pin({"m"}, true);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(),
            "Claude Desktop's pin button did not change; check the reply there.");
  EXPECT_EQ(model.pin_presses(), 1);
  EXPECT_EQ(model.clock().elapsed(), 3s);
  EXPECT_TRUE(log.messages().empty());
}

}  // namespace
