/*
 * Checks the contract's validated string types, whose try_from either wraps the given text
 * unchanged or refuses it with an error text. Each test lists Type rows, each binding a name to
 * refusal<T>, and Case rows pairing an input with the expected error or nothing; expect_cases runs
 * every case against every row, so types grouped in one test must answer alike. The cases show
 * that lengths count code points, not bytes, and that length is tested before the pattern. They
 * also show where each pattern is anchored. Further tests check construction rules, byte
 * comparison and hashing, exposed limits, and that a large input is moved in rather than copied.
 */
#include "contract/validated.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "contract/host.hpp"

namespace quillow_server::contract {
namespace {

// Values only come from the conversion, and types sharing a rule never mix.
static_assert(!std::is_default_constructible_v<LayoutName>);
// Only try_from builds a value: there is neither a constructor nor an implicit conversion from
// std::string, so no value exists without having passed the checks.
static_assert(!std::is_constructible_v<LayoutName, std::string>);
static_assert(!std::is_convertible_v<std::string, LayoutName>);
// Types with the same rule stay distinct, even though their cases below behave identically: a
// BoardName cannot be built from a LayoutName, nor one scope type from the other.
static_assert(!std::is_constructible_v<BoardName, LayoutName>);
static_assert(!std::is_constructible_v<ScopeQueryScope, MessageSearchQueryScope>);
// A non-throwing move lets standard containers move these values instead of copying them, which
// matters for data texts of several megabytes.
static_assert(std::is_nothrow_move_constructible_v<NewFileData>);

// Concatenates piece the given number of times; with a multi-byte piece the byte size grows with
// it, e.g. repeat(kEmoji, 100) is 400 bytes but 100 code points.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

// The text of the error `T::try_from(text)` gives, or nothing when it accepts
// the text (then the value must hold the text unchanged).
template <class T>
std::optional<std::string> refusal(std::string_view text) {
  // On refusal, the result carries an error whose text is what the cases compare against.
  auto value = T::try_from(text);
  if (!value) return value.error().text();
  // An accepted value must keep the text byte for byte: no trimming and no normalising, so a lone
  // space stays a lone space.
  EXPECT_EQ(value->text(), text);
  return std::nullopt;
}

// One type under test: a display name for failure messages and a pointer to its refusal<T>
// instantiation, so unrelated classes can share one table.
struct Type {
  const char* name;
  std::optional<std::string> (*refusal)(std::string_view);
};

struct Case {
  std::string text;
  std::optional<std::string> error;  // nothing: accepted
};

// Runs every case against every type of a row: they must behave identically.
void expect_cases(std::span<const Type> types, std::span<const Case> cases) {
  for (const auto& type : types) {
    for (const auto& c : cases) {
      // Texts over 80 bytes are cut in the failure message, so a million-byte case prints 80
      // bytes, an ellipsis and its byte count instead of the whole text.
      const auto shown = c.text.size() <= 80 ? c.text : c.text.substr(0, 80) + "...";
      EXPECT_EQ(type.refusal(c.text), c.error)
          << type.name << " on \"" << shown << "\" (" << c.text.size() << " bytes)";
    }
  }
}

// Builds the error a pattern refusal gives, with the pattern quoted exactly as the type holds it.
std::string pattern_error(std::string_view pattern) {
  return "doesn't match pattern \"" + std::string(pattern) + "\"";
}

// The refusal of the empty text by every type whose minimum length is 1.
const std::string kShorter = "shorter than 1 characters";
const std::string kEmoji = "\xF0\x9F\x98\x80";   // U+1F600, 4 bytes, 1 character
const std::string kEAcute = "\xC3\xA9";          // U+00E9, 2 bytes, 1 character
const std::string kCombiningAcute = "\xCC\x81";  // U+0301, a character of its own
const std::string kNoBreakSpace = "\xC2\xA0";    // U+00A0
// Two lower-case UUIDs in the 8-4-4-4-12 form the session and scope patterns require; the second
// serves as the right-hand half of a scope.
const std::string kUuid = "0123abcd-4567-89ef-0000-ffffffffffff";
const std::string kUuid2 = "d9a0b1c2-0000-4000-8000-123456789abc";

TEST(ValidatedNames, LengthsCountCodePointsMaximumFirst) {
  const Type types[] = {{"LayoutName", refusal<LayoutName>},
                        {"BoardName", refusal<BoardName>},
                        {"BoardNameRequestName", refusal<BoardNameRequestName>}};
  const std::string longer = "longer than 100 characters";
  // The limit is 1 to 100 code points: 100 emoji (400 bytes) pass, and e plus a combining acute
  // counts as two, so 50 such pairs make exactly 100 and one more e makes 101.
  const Case cases[] = {
      {"", kShorter},
      {"a", std::nullopt},
      {" ", std::nullopt},  // tested untrimmed
      {repeat("x", 100), std::nullopt},
      {repeat("x", 101), longer},
      {repeat(" ", 100), std::nullopt},
      {repeat(" ", 101), longer},
      {" " + repeat("x", 100), longer},
      {repeat(kEAcute, 100), std::nullopt},  // 200 bytes
      {repeat(kEmoji, 100), std::nullopt},   // 400 bytes
      {repeat(kEmoji, 101), longer},
      {repeat("e" + kCombiningAcute, 50), std::nullopt},  // 100 characters
      {repeat("e" + kCombiningAcute, 50) + "e", longer},
  };
  expect_cases(types, cases);
}

TEST(ValidatedCommentBodies, FiveThousandCharacters) {
  const Type types[] = {{"CommentBody", refusal<CommentBody>},
                        {"NewCommentBody", refusal<NewCommentBody>},
                        {"CommentChangeBody", refusal<CommentChangeBody>}};
  const std::string longer = "longer than 5000 characters";
  // A lone line feed is accepted, so whitespace-only bodies pass; a million-byte text gets the
  // same length error as 5001 characters.
  const Case cases[] = {
      {"", kShorter},
      {"\n", std::nullopt},
      {repeat("x", 5000), std::nullopt},
      {repeat("x", 5001), longer},
      {repeat(kEmoji, 5000), std::nullopt},  // 20,000 bytes
      {repeat(kEmoji, 5001), longer},
      {repeat("x", 1'000'000), longer},
  };
  expect_cases(types, cases);
}

TEST(ValidatedNonEmpty, OnlyTheEmptyTextIsRefused) {
  const Type types[] = {{"TicketLinkLabel", refusal<TicketLinkLabel>},
                        {"SessionMessageParamsMessageId", refusal<SessionMessageParamsMessageId>}};
  // There is no maximum, so 100,000 bytes pass, and a single space is accepted because nothing is
  // trimmed.
  const Case cases[] = {
      {"", kShorter},
      {"x", std::nullopt},
      {" ", std::nullopt},
      {repeat("x", 100'000), std::nullopt},
  };
  expect_cases(types, cases);
}

TEST(ValidatedSearchText, EmptyAllowedTwoHundredAtMost) {
  const Type types[] = {{"MessageSearchQueryQ", refusal<MessageSearchQueryQ>}};
  // With no minimum the empty query is accepted, and 200 emoji pass because the limit counts code
  // points, not their 800 bytes.
  const Case cases[] = {
      {"", std::nullopt},
      {repeat("q", 200), std::nullopt},
      {repeat(kEmoji, 200), std::nullopt},
      {repeat("q", 201), "longer than 200 characters"},
  };
  expect_cases(types, cases);
}

TEST(ValidatedFileName, NoSlashAndNotOnlyDots) {
  const Type types[] = {{"FileName", refusal<FileName>}};
  // The pattern needs at least one character that is neither a slash nor a dot, so the empty name
  // and names made only of dots fail; a slash anywhere fails too, while backslashes, spaces and
  // line breaks pass.
  const auto refused = pattern_error("^[^/]*[^/.][^/]*$");
  const std::string longer = "longer than 255 characters";
  const Case cases[] = {
      {"report.pdf", std::nullopt},
      {".bashrc", std::nullopt},
      {"name.", std::nullopt},
      {" ", std::nullopt},
      {"a\\b", std::nullopt},
      {"..a..", std::nullopt},
      {kEAcute, std::nullopt},
      {"a\nb", std::nullopt},  // [^/] takes line breaks too
      {"", refused},           // the pattern error, there being no minimum
      {".", refused},
      {"..", refused},
      {".....", refused},
      {"a/b", refused},
      {"/", refused},
      {"dir/", refused},
      {repeat("x", 255), std::nullopt},
      {repeat(kEAcute, 255), std::nullopt},
      {repeat("x", 256), longer},
      {repeat(".", 256), longer},  // length before pattern
      {repeat("/", 300), longer},
  };
  expect_cases(types, cases);
}

TEST(ValidatedFileRefId, SixtyFourLowerHexDigits) {
  const Type types[] = {{"FileRefId", refusal<FileRefId>}};
  const auto refused = pattern_error("^[0-9a-f]{64}$");
  // Asserting the literal text keeps a mistake in pattern_error from hiding the same mistake on
  // both sides of each comparison.
  ASSERT_EQ(refused, "doesn't match pattern \"^[0-9a-f]{64}$\"");
  const std::string digest = repeat("0123456789abcdef", 4);
  // One digit too few or too many, an upper-case digit or a trailing line feed fails, so the
  // closing anchor does not admit a final line feed.
  const Case cases[] = {
      {digest, std::nullopt},
      {repeat("f", 64), std::nullopt},
      {digest.substr(1), refused},
      {digest + "0", refused},
      {"A" + digest.substr(1), refused},
      {"g" + digest.substr(1), refused},
      {digest + "\n", refused},
      {" " + digest, refused},
      {"", refused},
  };
  expect_cases(types, cases);
}

TEST(ValidatedSessionId, LocalPrefixAndLowerCaseUuid) {
  const Type types[] = {{"SessionId", refusal<SessionId>}};
  // The prefix is case-sensitive, the UUID digits must be lower case, and the hyphens must sit in
  // the 8-4-4-4-12 places; the version and variant positions take any hex digit.
  const auto refused = pattern_error(R"(^local_[0-9a-f]{8}-(?:[0-9a-f]{4}-){3}[0-9a-f]{12}$)");
  const Case cases[] = {
      {"local_" + kUuid, std::nullopt},
      {"local_00000000-0000-0000-0000-000000000000", std::nullopt},  // any version digits
      {"local_0123ABCD-4567-89ef-0000-ffffffffffff", refused},
      {kUuid, refused},
      {"LOCAL_" + kUuid, refused},
      {"local_" + kUuid + "\n", refused},
      {"local_{" + kUuid + "}", refused},
      {"local_" + kUuid + "0", refused},
      {"local_0123abcd4567-89ef-0000-ffffffffffff-", refused},
      {"local_0123abcd-456789ef-0000-0000-ffffffff", refused},
      {"local_", refused},
      {"", refused},
  };
  expect_cases(types, cases);
}

TEST(ValidatedScope, AccountAndOrganisationUuids) {
  const Type types[] = {{"ScopeQueryScope", refusal<ScopeQueryScope>},
                        {"MessageSearchQueryScope", refusal<MessageSearchQueryScope>}};
  const auto refused = pattern_error(
      R"(^[0-9a-f]{8}-(?:[0-9a-f]{4}-){3}[0-9a-f]{12}\/[0-9a-f]{8}-(?:[0-9a-f]{4}-){3}[0-9a-f]{12}$)");
  // Two lower-case UUIDs joined by exactly one slash; braces, upper case, a backslash, a doubled
  // slash or a trailing line feed all fail.
  const Case cases[] = {
      {kUuid + "/" + kUuid2, std::nullopt},
      {"0123ABCD-4567-89EF-0000-FFFFFFFFFFFF/" + kUuid2, refused},
      {"{" + kUuid + "}/{" + kUuid2 + "}", refused},
      {kUuid, refused},
      {kUuid + "/", refused},
      {kUuid + "\\" + kUuid2, refused},
      {kUuid + "/" + kUuid2 + "\n", refused},
      {kUuid + "//" + kUuid2.substr(1), refused},
      {"", refused},
  };
  expect_cases(types, cases);
}

TEST(ValidatedNewFileData, Base64MarkerBeforeTheFirstComma) {
  const Type types[] = {{"NewFileData", refusal<NewFileData>}};
  // The pattern has no end anchor: [^,]* stops at the first comma, so the literal ;base64, must
  // close the part before it, e.g. data:text/plain,x;base64,eA== fails; whatever follows the
  // marker is never checked.
  const auto refused = pattern_error("^data:[^,]*;base64,");
  const Case cases[] = {
      {"data:;base64,", std::nullopt},
      {"data:image/png;base64,iVBORw0KGgo=", std::nullopt},
      {"data:a;base64;base64,", std::nullopt},
      {"data:;base64,not checked here, at all\n", std::nullopt},
      {"data:text/plain,x;base64,eA==", refused},
      {"data:,;base64,", refused},
      {"data:image/png;base64", refused},
      {"data:image/png;BASE64,eA==", refused},
      {"DATA:;base64,", refused},
      {" data:;base64,", refused},
      {"data;base64,", refused},
      {"", refused},
  };
  expect_cases(types, cases);
}

TEST(ValidatedPrefixPatterns, OnlyTheBeginningIsTested) {
  {
    const Type types[] = {{"BoardFileDataUrl", refusal<BoardFileDataUrl>}};
    // Patterns ending in .* test only the prefix, so any text after it passes, line breaks
    // included, while the prefix itself is case-sensitive.
    const auto refused = pattern_error("^data:.*");
    const Case cases[] = {
        {"data:", std::nullopt},
        {"data:image/png;base64,AAAA", std::nullopt},
        {"data:\nanything", std::nullopt},
        {"Data:", refused},
        {"xdata:", refused},
        {"data", refused},
        {"", refused},
    };
    expect_cases(types, cases);
  }
  {
    const Type types[] = {{"TicketLinkUrl", refusal<TicketLinkUrl>}};
    // The scheme must be lower-case https followed by two slashes; anything after them passes.
    const auto refused = pattern_error(R"(^https:\/\/.*)");
    const Case cases[] = {
        {"https://", std::nullopt},
        {"https://tracker.example/T-1", std::nullopt},
        {"https://x\ny", std::nullopt},
        {"HTTPS://tracker.example/T-1", refused},
        {"Https://x", refused},
        {"http://tracker.example/T-1", refused},
        {"https:/", refused},
        {" https://x", refused},
        {"", refused},
    };
    expect_cases(types, cases);
  }
}

TEST(ValidatedLayoutShown, LeadingSlashAndTwoThousandAtMost) {
  const Type types[] = {{"LayoutShown", refusal<LayoutShown>}};
  const auto refused = pattern_error(R"(^\/.*)");
  const std::string longer = "longer than 2000 characters";
  // A slash plus 1999 emoji is 2000 code points and passes, while one more x after the slash makes
  // 2001 and fails.
  const Case cases[] = {
      {"/", std::nullopt},
      {"/sessions/local_x?tab=1\n", std::nullopt},
      {"sessions", refused},
      {"", refused},
      {" /", refused},
      {"/" + repeat("x", 1999), std::nullopt},
      {"/" + repeat(kEmoji, 1999), std::nullopt},
      {"/" + repeat("x", 2000), longer},
      {repeat("x", 2001), longer},  // length before pattern
  };
  expect_cases(types, cases);
}

TEST(ValidatedBoardFileId, OneToOneTwentyEightWordCharacters) {
  const Type types[] = {{"BoardFileId", refusal<BoardFileId>},
                        {"BoardFileParamsFileId", refusal<BoardFileParamsFileId>}};
  // The length bound comes only from the {1,128} quantifier, so the refusal for 129 characters is
  // the pattern error; letters, digits, underscore and hyphen are all that pass.
  const auto refused = pattern_error(R"(^[\w-]{1,128}$)");
  const Case cases[] = {
      {"a", std::nullopt},
      {"AZaz09_-", std::nullopt},
      {"-", std::nullopt},
      {repeat("x", 128), std::nullopt},
      {repeat("x", 129), refused},  // no separate length test
      {"", refused},
      {"a.b", refused},
      {"a b", refused},
      {"a/b", refused},
      {kEAcute, refused},  // \w is ASCII only
      {"ab\n", refused},
  };
  expect_cases(types, cases);
}

TEST(ValidatedArtifactUrl, ArtifactPageOnClaudesWebHost) {
  const Type types[] = {{"ArtifactUrl", refusal<ArtifactUrl>}};
  // The expected pattern is built from the host constant with each dot escaped, and pattern_text
  // must equal it exactly.
  const std::string host(claude_web_host);
  std::string escaped_host;
  for (const char c : host)
    escaped_host += c == '.' ? std::string("\\.") : std::string(1, c);
  const std::string pattern = R"(^https:\/\/)" + escaped_host + R"(\/(code\/)?artifact\/[\w-]+$)";
  EXPECT_EQ(ArtifactUrl::pattern_text(), pattern);
  const auto refused = pattern_error(pattern);
  const std::string base = "https://" + host + "/";
  std::string other_host = host;
  other_host[other_host.find('.')] = 'x';  // the dot is literal in the pattern
  // At most one code/ segment, then artifact/ and one or more word characters or hyphens up to the
  // end; queries, fragments, trailing slashes, subdomains, host suffixes and http all fail.
  const Case cases[] = {
      {base + "artifact/abc-DEF_123", std::nullopt},
      {base + "code/artifact/x", std::nullopt},
      {base + "artifact/abc/", refused},
      {base + "artifact/abc?x=1", refused},
      {base + "artifact/abc#top", refused},
      {base + "artifact/abc\n", refused},
      {base + "artifact/", refused},
      {base + "code/code/artifact/x", refused},
      {base + "chat/x", refused},
      {base + "Artifact/x", refused},
      {"https://" + other_host + "/artifact/x", refused},
      {"http://" + host + "/artifact/x", refused},
      {"https://www." + host + "/artifact/x", refused},
      {"https://" + host + ".evil.example/artifact/x", refused},
      {"", refused},
  };
  expect_cases(types, cases);
}

TEST(ValidatedString, HugeDataUrlIsTestedInOnePass) {
  // A recursive regex engine overflows the stack on texts like this one.
  std::string data = "data:application/octet-stream;base64," + std::string(8 << 20, 'A');
  // The buffer address is noted before the rvalue call so that the accepted value can be shown to
  // hold that same buffer.
  const auto* buffer = data.data();
  auto value = NewFileData::try_from(std::move(data));
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->text().data(), buffer);  // taken over, not copied
  // The same 8 MiB text is also checked against the open-ended data: prefix pattern of a second
  // type.
  EXPECT_TRUE(BoardFileDataUrl::try_from(value->text()).has_value());
  // An 8 MiB text with no comma must be refused with the pattern error, so a failing match over a
  // huge input is covered as well.
  EXPECT_EQ(NewFileData::try_from("data:" + std::string(8 << 20, 'A')).error().text(),
            pattern_error("^data:[^,]*;base64,"));
}

TEST(ValidatedString, ComparesByTextBytes) {
  // Comparison follows the raw bytes of the text; value() is safe here because each name below is
  // valid.
  const auto name = [](std::string_view text) { return LayoutName::try_from(text).value(); };
  EXPECT_EQ(name("a"), name("a"));
  EXPECT_NE(name("a"), name("a "));
  EXPECT_LT(name("ab"), name("abc"));                     // a prefix first
  EXPECT_LT(name("B"), name("a"));                        // no case folding
  EXPECT_LT(name("z"), name(kEAcute));                    // bytes compare unsigned
  EXPECT_LT(name("e" + kCombiningAcute), name(kEAcute));  // no normalisation

  // SessionId must be hashable, and two values built from the same text must find each other in a
  // set.
  std::unordered_set<SessionId> seen;
  seen.insert(SessionId::try_from("local_" + kUuid).value());
  EXPECT_TRUE(seen.contains(SessionId::try_from("local_" + kUuid).value()));
}

TEST(ValidatedString, ExposesItsLimits) {
  // min_length and max_length are optionals, where nothing means no limit on that side;
  // pattern_text gives the pattern as it is quoted in errors.
  EXPECT_EQ(LayoutName::max_length, 100U);
  EXPECT_EQ(LayoutName::min_length, 1U);
  EXPECT_EQ(MessageSearchQueryQ::min_length, std::nullopt);
  EXPECT_EQ(TicketLinkLabel::max_length, std::nullopt);
  EXPECT_EQ(FileName::max_length, 255U);
  EXPECT_EQ(FileName::pattern_text(), "^[^/]*[^/.][^/]*$");
}

}  // namespace
}  // namespace quillow_server::contract
