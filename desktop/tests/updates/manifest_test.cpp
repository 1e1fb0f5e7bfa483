/*
 * Checks read_manifest, which takes a manifest's JSON text and one platform name and returns
 * either the version text, notes, publish date and that platform's url and signature, or an error
 * string. Successful reads are checked field by field. Failures are checked by their exact
 * wording, so a change to any message in the reader must be matched in the table here.
 */
#include "updates/manifest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillow_desktop::updates {
namespace {

TEST(Manifest, ReadsOurFormat) {
  // Two platforms are listed so the test shows that the entry named by the second argument is the
  // one taken: the x86_64 entry, not the first one in the object.
  const auto manifest = read_manifest(R"({
    "version": "0.6.1", "notes": "Fixes", "pub_date": "2026-12-01T10:00:00Z",
    "platforms": {
      "linux-aarch64": {"url": "https://example.test/arm", "signature": "c2ln"},
      "linux-x86_64": {"url": "https://example.test/x86", "signature": "U0lH"}
    }})",
                                      "linux-x86_64");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version_text, "0.6.1");
  EXPECT_EQ(manifest->notes, "Fixes");
  EXPECT_EQ(manifest->pub_date, "2026-12-01T10:00:00Z");
  ASSERT_TRUE(manifest->release);
  EXPECT_EQ(manifest->release->url, "https://example.test/x86");
  EXPECT_EQ(manifest->release->signature, "U0lH");
}

// A manifest whose platforms lack ours is still read, with release left empty. Missing notes come
// back as an empty string, not as an error.
TEST(Manifest, AnotherPlatformOnlyOrNoNotesIsStillAManifest) {
  const auto manifest = read_manifest(
      R"({"version":"0.7.0","platforms":{"linux-aarch64":{"url":"https://a","signature":"b"}}})",
      "linux-x86_64");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_FALSE(manifest->release);
  EXPECT_EQ(manifest->notes, "");
}

TEST(Manifest, RefusesWhatItCannotRead) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Each case breaks one rule while the rest of the text stays valid, so the expected message
  // shows which check fired. For example, "latest" passes the string check and fails only the
  // semantic-version check.
  const std::vector<Case> cases = {
      {"[]", "the manifest is not an object"},
      {R"({"platforms":{}})", "the manifest: missing \"version\""},
      {R"({"version":6,"platforms":{}})", "the manifest: \"version\" is not a string"},
      {R"({"version":"latest","platforms":{}})",
       "the manifest's version is not a semantic version: latest"},
      {R"({"version":"0.6.1"})", "the manifest: missing \"platforms\""},
      {R"({"version":"0.6.1","platforms":[]})", "the manifest: \"platforms\" is not an object"},
      {R"({"version":"0.6.1","notes":1,"platforms":{}})",
       "the manifest: \"notes\" is not a string"},
      {R"({"version":"0.6.1","platforms":{"linux-x86_64":"https://a"}})",
       "the manifest's platform \"linux-x86_64\" is not an object"},
      {R"({"version":"0.6.1","platforms":{"linux-x86_64":{"signature":"x"}}})",
       "the manifest's platform \"linux-x86_64\": missing \"url\""},
      {R"({"version":"0.6.1","platforms":{"linux-x86_64":{"url":"https://a"}}})",
       "the manifest's platform \"linux-x86_64\": missing \"signature\""},
  };
  for (const auto& c : cases) {
    const auto manifest = read_manifest(c.text, "linux-x86_64");
    ASSERT_FALSE(manifest) << c.text;
    EXPECT_EQ(manifest.error(), c.error) << c.text;
  }
  // Text cut off in the middle of an object fails as JSON. Only the prefix of the parser's message
  // is compared, so the rest of its wording is left free.
  const auto broken = read_manifest(R"({"version":)", "linux-x86_64");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("the manifest is not JSON: EOF while parsing"))
      << broken.error();
}

}  // namespace
}  // namespace quillow_desktop::updates
