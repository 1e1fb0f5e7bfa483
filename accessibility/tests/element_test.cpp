// Reads never fail: every missing attribute, wrong type or unknown action of
// an element in the in-memory world gives the empty result.

#include <gtest/gtest.h>

#include "macos_ax/element.hpp"
#include "macos_ax/memory_world.hpp"

namespace {

using macos_ax::Element;
using macos_ax::memory::World;

// Each test starts from a fresh world with an application node registered for pid 77 and a free
// node `area` in no tree. handle() fetches the application's handle anew on each call, as a
// polling caller would.
class ElementTest : public ::testing::Test {
 protected:
  World world;
  std::shared_ptr<macos_ax::memory::Node> app = world.add_application(77);
  std::shared_ptr<macos_ax::memory::Node> area = world.make_node();
  Element handle() { return world.application(77); }
};

// Each stored type is also read through getters it does not match, and each of those must give
// none.
TEST_F(ElementTest, TypedReadsGiveTheValueOnlyForTheirType) {
  app->put_string("AXRole", "AXApplication");
  app->put_url("AXURL", "https://claude.ai/epitaxy/local_1?x#y");
  app->put_element("AXFocusedUIElement", area);
  app->put_bool("AXEnhancedUserInterface", true);
  app->put_number("AXValue", 3.5);
  const Element e = handle();

  EXPECT_EQ(e.string("AXRole"), "AXApplication");
  EXPECT_EQ(e.url("AXURL"), "https://claude.ai/epitaxy/local_1?x#y");
  EXPECT_EQ(e.string("AXURL"), std::nullopt) << "a URL is not a string";
  EXPECT_EQ(e.url("AXRole"), std::nullopt);
  EXPECT_EQ(e.element("AXFocusedUIElement"), world.element_of(area));
  EXPECT_EQ(e.element("AXRole"), std::nullopt);
  EXPECT_TRUE(e.elements("AXRole").empty()) << "a non-list reads as an empty list";
  EXPECT_EQ(e.string("AXEnhancedUserInterface"), std::nullopt);
  EXPECT_EQ(e.string("AXValue"), std::nullopt);
}

TEST_F(ElementTest, AMissingAttributeGivesTheEmptyResult) {
  const Element e = handle();
  EXPECT_EQ(e.string("AXTitle"), std::nullopt);
  EXPECT_EQ(e.url("AXURL"), std::nullopt);
  EXPECT_EQ(e.element("AXFocusedUIElement"), std::nullopt);
  EXPECT_TRUE(e.elements("AXWindows").empty());
  // add_application puts the node in no tree, so its AXParent is absent.
  EXPECT_EQ(e.element("AXParent"), std::nullopt) << "an application node has no parent";
}

TEST_F(ElementTest, AListKeepsOnlyItsElementsInOrder) {
  auto first = world.make_node();
  auto second = world.make_node();
  // Of the four items, two are nodes; elements() drops the string and the number.
  app->put_list("AXWindows", {first, std::string("text"), 2.0, second});
  const std::vector<Element> windows = handle().elements("AXWindows");
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0], world.element_of(first));
  EXPECT_EQ(windows[1], world.element_of(second));
}

TEST_F(ElementTest, AnElementThatIsGoneReadsAsAbsent) {
  {
    auto gone = world.make_node();
    app->put_element("AXFocusedUIElement", gone);
    app->put_list("AXWindows", {gone});
  }
  EXPECT_EQ(handle().element("AXFocusedUIElement"), std::nullopt);
  EXPECT_TRUE(handle().elements("AXWindows").empty());
}

TEST_F(ElementTest, ParentAndChildrenFollowTheTree) {
  auto window = world.make_node();
  auto other = world.make_node();
  app->append(window);
  window->append(area);
  ASSERT_EQ(handle().elements("AXChildren").size(), 1u);
  // The parent is read from the tree, not from a stored attribute.
  EXPECT_EQ(world.element_of(area).element("AXParent"), world.element_of(window));

  other->append(area);  // moving a node takes it out of its old parent
  EXPECT_TRUE(world.element_of(window).elements("AXChildren").empty());
  EXPECT_EQ(world.element_of(area).element("AXParent"), world.element_of(other));

  app->put_string("AXChildren", "ignored");  // the tree's own attributes are not stored
  // There is still one child, the window, because the put was ignored.
  EXPECT_EQ(handle().elements("AXChildren").size(), 1u);
}

TEST_F(ElementTest, HandlesFetchedApartCompareEqualForTheSameNode) {
  app->append(area);
  // a and b are different NodeRef objects, so their equality goes through same_as.
  const Element a = handle().elements("AXChildren").at(0);
  const Element b = world.element_of(area);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a == handle());
}

TEST_F(ElementTest, SettingAndActionsAnswerWhatTheirCallbacksDoAndAreRecorded) {
  bool focused = false;
  area->settable("AXFocused", [&](bool value) {
    focused = value;
    return true;
  });
  area->action("AXPress", [] { return false; });
  const Element e = world.element_of(area);

  EXPECT_TRUE(e.set_bool("AXFocused", true));
  EXPECT_TRUE(focused);
  EXPECT_FALSE(e.set_bool("AXHidden", true)) << "not settable";
  EXPECT_FALSE(e.perform("AXPress")) << "the action's own answer";
  EXPECT_FALSE(e.perform("AXShowMenu")) << "unknown action";

  const std::vector<macos_ax::memory::Call> calls = world.calls();
  // All four calls are logged, including the two that found no settable attribute or no action.
  // calls[1] is AXHidden and calls[3] is AXShowMenu, and both answered false.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].name, "AXFocused");
  EXPECT_EQ(calls[0].value, true);
  EXPECT_TRUE(calls[0].answered);
  EXPECT_EQ(calls[2].name, "AXPress");
  EXPECT_EQ(calls[2].value, std::nullopt);
  EXPECT_FALSE(calls[2].answered);
}

TEST_F(ElementTest, AProcessWithoutApplicationStillGivesAHandleThatReadsEmpty) {
  // No application is registered for pid 999, so the world hands out a handle on a new, empty
  // node.
  const Element none = world.application(999);
  EXPECT_EQ(none.string("AXRole"), std::nullopt);
  EXPECT_TRUE(none.elements("AXWindows").empty());
  EXPECT_FALSE(none.perform("AXPress"));
}

TEST_F(ElementTest, TrustIsTheWorldsFlagAndPromptsAreCounted) {
  EXPECT_FALSE(world.is_trusted(true));
  EXPECT_FALSE(world.is_trusted(false));
  world.set_trusted(true);
  EXPECT_TRUE(world.is_trusted(true));
  // Two of the three calls asked for a prompt, and the count does not depend on the trusted flag.
  EXPECT_EQ(world.prompts(), 2);
}

}  // namespace
