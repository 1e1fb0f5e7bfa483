#include <gtest/gtest.h>

#include <string>

#include "context.hpp"

namespace quillow_desktop::main {
namespace {

TEST(Context, NamesTheApplication) {
  const auto context = make_context();
  EXPECT_EQ(context.name, "Velquin");
  // The identifier names the folders that hold the user's data.
  EXPECT_EQ(context.identifier, "local.quillow");
  // The built-in images are PNG files.
  for (const auto image : {context.window_icon, context.tray_icon}) {
    ASSERT_GT(image.size(), 8u);
    EXPECT_EQ(image[1], 'P');
    EXPECT_EQ(image[2], 'N');
    EXPECT_EQ(image[3], 'G');
  }
}

TEST(Context, SingleInstanceSocketIsDerivedFromTheIdentifier) {
  EXPECT_EQ(single_instance_socket(), "/tmp/local_quillow_si.sock");
  EXPECT_EQ(single_instance_socket("a.b-c"), "/tmp/a_b_c_si.sock");
}

TEST(Permissions, TheEightOperationsHaveTheirBridgeNames) {
  for (const auto name : {"emit", "listen", "unlisten", "windows.labels", "windows.focus",
                          "windows.show", "windows.unminimize", "invoke:restart_to_update"})
    EXPECT_TRUE(operation_named(name)) << name;
}

TEST(Permissions, OnlyTheServersOwnPagesMayCall) {
  constexpr std::string_view server = "http://127.0.0.1:4317/";
  struct Page {
    std::string_view url;
    bool allowed;
  };
  const Page pages[] = {
      {"http://127.0.0.1:4317/", true},
      {"http://127.0.0.1:4317/sessions/x?scope=a", true},
      {"http://127.0.0.1:4317", true},
      // Another program's pages on the loopback address.
      {"http://127.0.0.1:9/sessions/x?scope=a", false},
      {"http://127.0.0.1/", false},
      {"http://127.0.0.1:80/", false},
      {"http://127.0.0.1:43170/", false},
      {"http://localhost:4317/", false},
      {"https://127.0.0.1:4317/", false},
      {"http://127.0.0.2:4317/", false},
      {"http://127.0.0.1.example.com/", false},
      {"http://127.0.0.1:4317@evil.example/", false},
      // WebKit reads a "\" in an http URL as "/", so one ends the authority:
      // this page is evil.example's, and the next one is the server's.
      {"http://evil.example\\@127.0.0.1:4317/", false},
      {"http://127.0.0.1:4317\\@evil.example/", true},
      {"http://127.0.0.1:4317/sessions\\x", true},
      {"data:text/plain,http://127.0.0.1:4317/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& page : pages)
    EXPECT_EQ(page_may_call(page.url, server), page.allowed) << page.url;
  // A server origin that is not plain HTTP on 127.0.0.1 admits nothing.
  EXPECT_FALSE(page_may_call("http://localhost:4317/", "http://localhost:4317/"));
  EXPECT_FALSE(page_may_call("https://127.0.0.1:4317/", "https://127.0.0.1:4317/"));
}

TEST(Permissions, NoOtherOperationExists) {
  for (const auto name : {"windows.close", "invoke:open_at_login", "invoke:", "emit_to",
                          "updater.check", "opener.open", "log", "restart_to_update", "Listen"})
    EXPECT_FALSE(operation_named(name)) << name;
}

}  // namespace
}  // namespace quillow_desktop::main
