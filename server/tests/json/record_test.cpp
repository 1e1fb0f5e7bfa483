/*
 * Tests the record layer over both sources. Each reader is a template, run once on a TextSource
 * through read_document and once on a ValueSource over a parse result. A Case row holds the two
 * expected error texts side by side. Text errors carry a position and value errors do not; a
 * "parse: " entry means the syntax fault came from parse before the record reader ran. Sections
 * cover closed records with array form, presence kinds, nested lists with paths, open and ignoring
 * records, collected members, enumerations, tagged unions and scalar reads.
 */
#include "json/record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/writer.hpp"

namespace quillow_server::json {
namespace {

// ---- A closed record with an array form: { "label": string, "url": string }.
struct Link {
  std::string label;
  std::string url;
};
// No presence is given for these fields; the rows show them acting as required.
constexpr Field kLinkFields[] = {{"label"}, {"url"}};
// array_form lets `["a","b"]` fill the fields by position. The name appears in length and type
// errors as `struct TicketLink`.
constexpr RecordShape kLink{.name = "TicketLink", .fields = kLinkFields, .array_form = true};

template <class Source>
std::expected<Link, Error> read_link(Source& src) {
  Link out;
  // field indexes kLinkFields: 0 writes label, anything else url.
  auto done = src.read_record(kLink, [&](auto& s, std::size_t field) -> Status {
    auto v = s.read_string();
    if (!v) return std::unexpected(std::move(v.error()));
    (field == 0 ? out.label : out.url) = std::move(*v);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

// The error text a reader of `text` gives, with the path in front.
template <class F>
std::string text_error(std::string_view text, F read) {
  // Runs the reader over a TextSource for the whole text. It gives "ok" on success, otherwise the
  // error with its member path in front.
  auto r = read_document(text, [&](TextSource& s) { return read(s); });
  if (r) return "ok";
  return r.error().text_with_path();
}

template <class F>
std::string value_error(std::string_view text, F read) {
  // A parse failure gets a "parse: " prefix, so rows tell it apart from a record reader's error.
  auto v = parse(text);
  if (!v) return "parse: " + v.error().text();
  ValueSource src(*v);
  auto r = read(src);
  if (r) return "ok";
  return r.error().text_with_path();
}

// One input with the expected result from each source: "ok", or the full error text.
struct Case {
  const char* input;
  const char* text;   // from text
  const char* value;  // from an already parsed value
};

TEST(Record, ClosedRecordFromBothSources) {
  const auto read = [](auto& s) { return read_link(s); };
  // From text, a repeated `label` is reported at the second name before its broken value is read,
  // while parse fails first on the syntax. Three elements are trailing characters in text but a
  // length fault from a value. A missing field points at the closing brace (column 13 for
  // `{"label":"a"}`).
  const Case cases[] = {
      {R"({"label":"a","url":"b"})", "ok", "ok"},
      {R"({"url":"b","label":"a"})", "ok", "ok"},
      {R"(["a","b"])", "ok", "ok"},
      {R"({"label":"a","url":"b","title":"c"})",
       "title: unknown field `title`, expected `label` or `url` at line 1 column 30",
       "title: unknown field `title`, expected `label` or `url`"},
      {R"({"label":"a","label":"b","url":"c"})", "duplicate field `label` at line 1 column 20",
       "duplicate field `label`"},
      {R"({"label":"a","label":{]})", "duplicate field `label` at line 1 column 20",
       "parse: key must be a string at line 1 column 23"},
      {R"({"label":"a"})", "missing field `url` at line 1 column 13", "missing field `url`"},
      {R"({})", "missing field `label` at line 1 column 2", "missing field `label`"},
      {R"(["a"])",
       "invalid length 1, expected struct TicketLink with 2 elements at line 1 column 5",
       "invalid length 1, expected struct TicketLink with 2 elements"},
      {R"([])", "invalid length 0, expected struct TicketLink with 2 elements at line 1 column 2",
       "invalid length 0, expected struct TicketLink with 2 elements"},
      {R"(["a","b","c"])", "trailing characters at line 1 column 10",
       "invalid length 3, expected 2 elements in sequence"},
      {R"(["a","b",])", "trailing comma at line 1 column 10",
       "parse: trailing comma at line 1 column 10"},
      {"null", "invalid type: null, expected struct TicketLink at line 1 column 4",
       "invalid type: null, expected struct TicketLink"},
      {R"("s")", "invalid type: string \"s\", expected struct TicketLink at line 1 column 3",
       "invalid type: string \"s\", expected struct TicketLink"},
      {R"({"label":1,"url":"b"})",
       "label: invalid type: integer `1`, expected a string at line 1 column 10",
       "label: invalid type: integer `1`, expected a string"},
      {R"([1,"b"])", "[0]: invalid type: integer `1`, expected a string at line 1 column 2",
       "[0]: invalid type: integer `1`, expected a string"},
      {R"({"label":"a","url":"b"} x)", "trailing characters at line 1 column 25",
       "parse: trailing characters at line 1 column 25"},
      {R"({"label":"a",})", "trailing comma at line 1 column 14",
       "parse: trailing comma at line 1 column 14"},
      {R"({"label" "a"})", "label: expected `:` at line 1 column 10",
       "parse: expected `:` at line 1 column 10"},
      {"", "EOF while parsing a value at line 1 column 0",
       "parse: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error(c.input, read), c.text) << c.input;
    EXPECT_EQ(value_error(c.input, read), c.value) << c.input;
  }
}

// ---- Presence kinds.
struct Presences {
  bool a = false;
  std::optional<bool> b;
  std::optional<bool> c;
  std::vector<std::int64_t> d;
  bool e = true;
};
// Per the rows: required must appear and be non-null, and nullable must appear but may be null.
// optional may be absent or null, optional_list may be absent but not null, and defaulted may be
// absent but not null.
constexpr Field kPresenceFields[] = {{"a", Presence::required},
                                     {"b", Presence::nullable},
                                     {"c", Presence::optional},
                                     {"d", Presence::optional_list},
                                     {"e", Presence::defaulted}};
constexpr RecordShape kPresences{.name = "P", .fields = kPresenceFields, .array_form = true};

template <class Source>
std::expected<Presences, Error> read_presences(Source& src) {
  Presences out;
  auto done = src.read_record(kPresences, [&](auto& s, std::size_t field) -> Status {
    // The list field is not a boolean, so it is handled first; every other index reads a bool.
    if (field == 3) {
      return s.read_list([&](auto& e, std::size_t) -> Status {
        auto v = e.read_i64();
        if (!v) return std::unexpected(std::move(v.error()));
        out.d.push_back(*v);
        return {};
      });
    }
    auto v = s.read_bool();
    if (!v) return std::unexpected(std::move(v.error()));
    switch (field) {
      case 0:
        out.a = *v;
        break;
      case 1:
        out.b = *v;
        break;
      case 2:
        out.c = *v;
        break;
      default:
        out.e = *v;
    }
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

TEST(Record, PresenceKinds) {
  const auto read = [](auto& s) { return read_presences(s); };
  const Case cases[] = {
      {R"({"a":true,"b":null})", "ok", "ok"},
      {R"({"a":true,"b":false,"c":null,"d":[1,2],"e":false})", "ok", "ok"},
      {R"({"a":true})", "missing field `b` at line 1 column 10", "missing field `b`"},
      {R"({"b":null})", "missing field `a` at line 1 column 10", "missing field `a`"},
      {R"({"a":null,"b":null})", "a: invalid type: null, expected a boolean at line 1 column 9",
       "a: invalid type: null, expected a boolean"},
      {R"({"a":true,"b":null,"d":null})",
       "d: invalid type: null, expected a sequence at line 1 column 27",
       "d: invalid type: null, expected a sequence"},
      {R"({"a":true,"b":null,"e":null})",
       "e: invalid type: null, expected a boolean at line 1 column 27",
       "e: invalid type: null, expected a boolean"},
      {R"({"a":true,"b":null,"d":[1,"x"]})",
       "d[1]: invalid type: string \"x\", expected i64 at line 1 column 29",
       "d[1]: invalid type: string \"x\", expected i64"},
      {R"([true,null,null,[],false])", "ok", "ok"},
      // The optional list is taken as empty and counts.
      {R"([true,null,null])",
       "invalid length 4, expected struct P with 5 elements at line 1 column 16",
       "invalid length 4, expected struct P with 5 elements"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error(c.input, read), c.text) << c.input;
    EXPECT_EQ(value_error(c.input, read), c.value) << c.input;
  }
  // b stays empty after its null, d stays empty and e keeps its initial true. The callback is
  // therefore called neither for a null nullable field nor for absent ones.
  auto p = read_document(R"({"a":true,"b":null})", read);
  ASSERT_TRUE(p.has_value());
  EXPECT_FALSE(p->b.has_value());
  EXPECT_TRUE(p->d.empty());
  EXPECT_TRUE(p->e);
}

// ---- Nested lists of records and member paths.
struct NewFile {
  std::string name;
};
struct NewComment {
  std::string body;
  std::vector<NewFile> files;
};
constexpr Field kFileFields[] = {{"name"}};
constexpr RecordShape kFile{.name = "NewFile", .fields = kFileFields, .array_form = true};
constexpr Field kCommentFields[] = {{"body"}, {"files", Presence::optional_list}};
constexpr RecordShape kComment{.name = "NewComment", .fields = kCommentFields, .array_form = true};

template <class Source>
std::expected<NewComment, Error> read_comment(Source& src) {
  NewComment out;
  auto done = src.read_record(kComment, [&](auto& s, std::size_t field) -> Status {
    if (field == 0) {
      // `template` is needed because s has a dependent type and read_checked is a member template.
      // The check's unexpected string becomes the error text at the field's path.
      return store(s.template read_checked<std::string>(
                       [](std::string v) -> std::expected<std::string, std::string> {
                         if (v.empty()) return std::unexpected("shorter than 1 characters");
                         return v;
                       }),
                   out.body);
    }
    // Each element is a nested record, appended only when its read succeeded. The status is
    // returned so a failure gets the element index in its path.
    return s.read_list([&](auto& e, std::size_t) -> Status {
      NewFile f;
      auto r = e.read_record(
          kFile, [&](auto& m, std::size_t) -> Status { return store(m.read_string(), f.name); });
      if (r) out.files.push_back(std::move(f));
      return r;
    });
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

TEST(Record, MemberPaths) {
  const auto read = [](auto& s) { return read_comment(s); };
  // Paths join names with `.` and indexes with `[i]`. A syntax fault inside an element ends in
  // `?`, as no member name was read yet (`files[0].?`); a fault between elements stops at `files`.
  const Case cases[] = {
      {R"({"body":"x","files":[{"name":"a"},{"name":"b"},{"name":1}]})",
       "files[2].name: invalid type: integer `1`, expected a string at line 1 column 56",
       "files[2].name: invalid type: integer `1`, expected a string"},
      {R"({"body":"x","files":[{"color":1}]})",
       "files[0].color: unknown field `color`, expected `name` at line 1 column 29",
       "files[0].color: unknown field `color`, expected `name`"},
      {R"({"body":"x","files":[{"name":"a",}]})", "files[0].?: trailing comma at line 1 column 34",
       "parse: trailing comma at line 1 column 34"},
      {R"({"body":"x","files":[{"name":"a"} {}]})",
       "files: expected `,` or `]` at line 1 column 35",
       "parse: expected `,` or `]` at line 1 column 35"},
      {R"({"body":"","files":[]})", "body: shorter than 1 characters at line 1 column 10",
       "body: shorter than 1 characters"},
      {R"([""])", "[0]: shorter than 1 characters at line 1 column 3",
       "[0]: shorter than 1 characters"},
      {R"(["x"])", "ok", "ok"},
      {R"(["x",[["n"]]])", "ok", "ok"},
      {R"(["x",[[]]])",
       "[1][0]: invalid length 0, expected struct NewFile with 1 element at line 1 column 8",
       "[1][0]: invalid length 0, expected struct NewFile with 1 element"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error(c.input, read), c.text) << c.input;
    EXPECT_EQ(value_error(c.input, read), c.value) << c.input;
  }
  auto c = read_document(R"(["x",[["n"]]])", read);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->files.at(0).name, "n");
  // In array form each level adds its index.
  auto e = read_document(R"(["x",[[1]]])", read);
  ASSERT_FALSE(e.has_value());
  // Array form nests three indexes: comment field 1, file element 0, file field 0.
  EXPECT_EQ(path_text(e.error().path), "[1][0][0]");
}

// ---- Open records keep unlisted members in read order.
constexpr Field kModelFields[] = {{"root"}, {"version"}};
// Unlisted::keep puts members not in kModelFields into the Object passed as read_record's last
// argument, in read order.
constexpr RecordShape kModel{
    .name = "LayoutModel", .fields = kModelFields, .unlisted = Unlisted::keep};

struct Model {
  Value root;
  double version = 0;
  Object rest;
};

template <class Source>
std::expected<Model, Error> read_model(Source& src) {
  Model out;
  auto done = src.read_record(
      kModel,
      [&](auto& s, std::size_t field) -> Status {
        if (field == 0) return store(s.read_value(), out.root);
        return store(s.read_f64(), out.version);
      },
      &out.rest);
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

// Listed fields come first, then kept members in stored order.
std::string write_model(const Model& m) {
  std::string out;
  Writer w(out, Writer::Style::compact);
  w.begin_object();
  w.key("root");
  w.value(m.root);
  w.key("version");
  w.f64(m.version);
  for (const auto& [name, v] : m.rest) {
    w.key(name);
    w.value(v);
  }
  w.end_object();
  return out;
}

// The rewrite keeps root's own member order and puts `z` and `a` after the listed fields in read
// order. Floats gain a fraction (`1.0`, `100.0`, `-0.0`) while the u64 maximum stays an integer.
TEST(Record, OpenRecordRoundTrip) {
  const std::string in =
      R"({"root":{"b":1,"a":2},"z":1.50,"version":1,"a":[1e2,-0,18446744073709551615]})";
  auto m = read_document(in, [](TextSource& s) { return read_model(s); });
  ASSERT_TRUE(m.has_value()) << m.error().text();
  EXPECT_EQ(
      write_model(*m),
      R"({"root":{"b":1,"a":2},"version":1.0,"z":1.5,"a":[100.0,-0.0,18446744073709551615]})");
  auto v = parse(in);
  ValueSource vs(*v);
  auto m2 = read_model(vs);
  ASSERT_TRUE(m2.has_value());
  // Both sources must yield the same model.
  EXPECT_EQ(write_model(*m2), write_model(*m));

  const auto read = [](auto& s) { return read_model(s); };
  // kModel has no array form, so an array is refused, reported at column 0 before the `[`.
  EXPECT_EQ(text_error("[{},1]", read),
            "invalid type: sequence, expected struct LayoutModel at line 1 column 0");
  EXPECT_EQ(value_error("[{},1]", read), "invalid type: sequence, expected struct LayoutModel");
  // A syntax fault inside a kept value carries that member's name as its path.
  EXPECT_EQ(text_error(R"({"root":{},"version":1,"x":[1,}})", read),
            "x: expected value at line 1 column 31");
}

TEST(Record, IgnoredMembersAreSkipped) {
  static constexpr Field fields[] = {{"v"}};
  // Unlisted::ignore skips members not in fields, here ones holding escapes, exponents and nested
  // containers.
  static constexpr RecordShape shape{
      .name = "Versioned", .fields = fields, .unlisted = Unlisted::ignore};
  std::uint64_t v = 0;
  auto r =
      read_document(R"({"big":{"x":["\u00e9",1e5]},"v":1,"more":"\"x\""})", [&](TextSource& s) {
        return s.read_record(shape, [&](auto& m, std::size_t) { return store(m.read_u64(), v); });
      });
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(v, 1u);
}

// of_members gives a source over a list that may hold a name twice; the record reader still
// refuses the repeated declared field.
TEST(Record, CollectedMembersKeepRepeats) {
  MemberList members;
  members.emplace_back("label", Value("a"));
  members.emplace_back("url", Value("b"));
  members.emplace_back("label", Value("c"));
  auto src = ValueSource::of_members(members);
  auto r = read_link(src);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "duplicate field `label`");
}

TEST(Record, RepeatsInsideParsedValuesAreRefusedForDeclaredMembersOnly) {
  // A record nested in a store file is read from a value parsed earlier: a
  // declared member given twice there must fail as it would from the text.
  const auto read = [](auto& s) { return read_link(s); };
  EXPECT_EQ(value_error(R"({"label":"a","url":"b","label":"c"})", read), "duplicate field `label`");
  EXPECT_EQ(
      value_error(R"([{"label":"a","url":"b","url":"c"}])",
                  [&](auto& s) {
                    // status keeps only success or the error of read_link, as read_list's callback
                    // returns.
                    return s.read_list([&](auto& e, std::size_t) { return status(read_link(e)); });
                  }),
      "[0]: duplicate field `url`");

  // Free values keep the first place and the last value of a repeated member,
  // and a reader that asks for merged repeats sees only the last value.
  auto v = parse(R"({"x":1,"y":2,"x":3})");
  ASSERT_TRUE(v.has_value());
  auto merged = parse(R"({"label":"a","url":"b","label":"c"})");
  // Repeats::merged reads the object as parse stored it, one slot per name with the last value, so
  // the repeat passes and label is "c".
  ValueSource lenient(*merged, ValueSource::Repeats::merged);
  auto link = read_link(lenient);
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->label, "c");
  EXPECT_EQ(to_compact(*v), R"({"x":3,"y":2})");
  // was_repeated is indexed by slot: x at 0 was given twice, y at 1 once.
  EXPECT_TRUE(v->as_object().was_repeated(0));
  EXPECT_FALSE(v->as_object().was_repeated(1));
}

TEST(Record, CollectedMembersAsMapAndValue) {
  MemberList members;
  members.emplace_back("b", Value(1));
  members.emplace_back("a", Value("x"));
  members.emplace_back("b", Value(2));
  auto src = ValueSource::of_members(members);
  std::vector<std::string> keys;
  // Each name is visited once in first-seen order, so keys gets b then a, and the read of "x" as
  // i64 fails with path `a`.
  auto all = src.read_map([&](auto& v, std::string key) {
    keys.push_back(key);
    return status(v.read_i64());
  });
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error().text_with_path(), "a: invalid type: string \"x\", expected i64");
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));
  // read_value on the same source merges repeats as parse does: first place, last value.
  auto merged = src.read_value();
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(to_compact(*merged), R"({"b":2,"a":"x"})");
}

// ---- Enumerations.
constexpr std::string_view kRootWords[] = {"split", "tabset"};
constexpr std::string_view kStatusWords[] = {"running", "waiting", "idle"};

TEST(Record, Enumerations) {
  // read_enum takes a bare string or a one-member map whose value is null, and returns the word's
  // index. From text, a value that is neither a string nor an object fails as `expected value`,
  // while the value source names the type found.
  const auto root = [](auto& s) { return s.read_enum(kRootWords); };
  const auto status = [](auto& s) { return s.read_enum(kStatusWords); };
  const Case cases[] = {
      {R"("split")", "ok", "ok"},
      {R"({"tabset":null})", "ok", "ok"},
      {R"("Split")", "unknown variant `Split`, expected `split` or `tabset` at line 1 column 7",
       "unknown variant `Split`, expected `split` or `tabset`"},
      {"1", "expected value at line 1 column 1",
       "invalid type: integer `1`, expected string or map"},
      {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map"},
      {"{}", "expected value at line 1 column 2",
       "invalid value: map, expected map with a single key"},
      {R"({"split":null,"tabset":null})", "expected value at line 1 column 13",
       "invalid value: map, expected map with a single key"},
      {R"({"split":1})", "split: invalid type: integer `1`, expected unit at line 1 column 10",
       "split: invalid type: integer `1`, expected unit"},
      {R"({"Tabset":null})",
       "unknown variant `Tabset`, expected `split` or `tabset` at line 1 column 9",
       "unknown variant `Tabset`, expected `split` or `tabset`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error(c.input, root), c.text) << c.input;
    EXPECT_EQ(value_error(c.input, root), c.value) << c.input;
  }
  // Two words are listed as `x` or `y`; three are listed after `one of`.
  EXPECT_EQ(value_error(R"("busy")", status),
            "unknown variant `busy`, expected one of `running`, `waiting`, `idle`");
  // `tabset` is index 1 in kRootWords.
  EXPECT_EQ(*read_document(R"({"tabset":null})", root), 1u);
}

// ---- Tagged unions.
constexpr std::string_view kTargetWords[] = {"session", "artifact"};
// The tag member is `kind`, and its word picks the variant's RecordShape. array_expecting replaces
// the default length text. In array form the first element is the word and the rest fill the
// variant's fields.
constexpr UnionShape kTarget{
    .expecting = "internally tagged enum ItemTarget", .words = kTargetWords, .array_form = true};
constexpr Field kSessionFields[] = {{"id"}};
constexpr Field kArtifactFields[] = {{"url"}};
constexpr RecordShape kSessionVariant{
    .name = "Session",
    .fields = kSessionFields,
    .array_form = true,
    .array_expecting = "struct variant ItemTarget::Session with 1 element"};
constexpr RecordShape kArtifactVariant{
    .name = "Artifact",
    .fields = kArtifactFields,
    .array_form = true,
    .array_expecting = "struct variant ItemTarget::Artifact with 1 element"};

template <class Source>
std::expected<std::string, Error> read_target(Source& src) {
  std::string out;
  // The callback takes a ValueSource for both sources, and word indexes kTargetWords to choose the
  // shape. Per the rows, text errors inside the variant keep a position but lose the member path.
  auto done = src.read_union(kTarget, [&](ValueSource& m, std::size_t word) -> Status {
    const RecordShape& shape = word == 0 ? kSessionVariant : kArtifactVariant;
    return m.read_record(shape, [&](auto& f, std::size_t) -> Status {
      auto v = f.read_string();
      if (!v) return std::unexpected(std::move(v.error()));
      out = std::string(kTargetWords[word]) + ":" + *v;
      return Status{};
    });
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

TEST(Record, TaggedUnions) {
  const auto read = [](auto& s) { return read_target(s); };
  const Case cases[] = {
      {R"({"kind":"session","id":"x"})", "ok", "ok"},
      {R"({"id":"x","kind":"session"})", "ok", "ok"},
      {R"(["artifact","u"])", "ok", "ok"},
      {R"({"id":"x"})", "missing field `kind` at line 1 column 10", "missing field `kind`"},
      {R"({"kind":"Session","id":"x"})",
       "kind: unknown variant `Session`, expected `session` or `artifact` at line 1 column 17",
       "kind: unknown variant `Session`, expected `session` or `artifact`"},
      {R"({"kind":1,"id":"x"})",
       "kind: invalid type: integer `1`, expected variant identifier at line 1 column 9",
       "kind: invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":"session","id":"x","x":1})",
       "unknown field `x`, expected `id` at line 1 column 33",
       "x: unknown field `x`, expected `id`"},
      {R"({"kind":"session"})", "missing field `id` at line 1 column 18", "missing field `id`"},
      {R"("s")",
       "invalid type: string \"s\", expected internally tagged enum ItemTarget at line 1 column 3",
       "invalid type: string \"s\", expected internally tagged enum ItemTarget"},
      {"[]", "missing field `kind` at line 1 column 2", "missing field `kind`"},
      {R"(["session"])",
       "invalid length 0, expected struct variant ItemTarget::Session with 1 element at line 1 "
       "column 11",
       "invalid length 0, expected struct variant ItemTarget::Session with 1 element"},
      {R"(["session","a","b"])",
       "invalid length 2, expected 1 element in sequence at line 1 column 19",
       "invalid length 2, expected 1 element in sequence"},
      {R"([1,"a"])",
       "[0]: invalid type: integer `1`, expected variant identifier at line 1 column 2",
       "[0]: invalid type: integer `1`, expected variant identifier"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error(c.input, read), c.text) << c.input;
    if (std::string_view(c.value) == "x: unknown field `x`, expected `id`") {
      // From a value the variant's own paths are dropped as well.
      EXPECT_EQ(value_error(c.input, read), "unknown field `x`, expected `id`") << c.input;
    } else {
      EXPECT_EQ(value_error(c.input, read), c.value) << c.input;
    }
  }
  // The tag may come after the field; the result joins word and id.
  EXPECT_EQ(*read_document(R"({"id":"x","kind":"session"})", read), "session:x");
}

// A union or enumeration nested in a store file is read from a value parsed
// earlier; a member given twice there must fail as it does from the text.
TEST(Record, RepeatsInsideParsedUnionsAndEnumerationsAreRefused) {
  const auto target = [](auto& s) { return read_target(s); };
  const auto root = [](auto& s) { return s.read_enum(kRootWords); };
  // From text a repeated tag is reported at the second `kind`, and a repeated variant field at the
  // second `id`.
  EXPECT_EQ(text_error(R"({"kind":"session","kind":"session","id":"x"})", target),
            "duplicate field `kind` at line 1 column 24");
  EXPECT_EQ(text_error(R"({"kind":"session","id":"x","id":"y"})", target),
            "duplicate field `id` at line 1 column 36");
  EXPECT_EQ(value_error(R"({"kind":"session","kind":"session","id":"x"})", target),
            "duplicate field `kind`");
  EXPECT_EQ(value_error(R"({"kind":"session","id":"x","id":"y"})", target), "duplicate field `id`");
  // For an enumeration a repeated word is refused as a map without a single key, not as a
  // duplicate field.
  EXPECT_EQ(value_error(R"({"split":null,"split":null})", root),
            "invalid value: map, expected map with a single key");
}

TEST(Record, UuidAndNumbers) {
  const auto uuid = [](auto& s) { return s.read_uuid(); };
  // Braces and upper case are accepted. A 31-digit string fails with its length, pointing past the
  // closing quote at column 33.
  EXPECT_EQ(text_error(R"("{67E55044-10B1-426F-9247-BB680E5FE0C8}")", uuid), "ok");
  EXPECT_EQ(text_error(R"("67e5504410b1426f9247bb680e5fe0c")", uuid),
            "UUID parsing failed: invalid length: found 31 at line 1 column 33");
  EXPECT_EQ(text_error("1", uuid),
            "invalid type: integer `1`, expected a formatted UUID string at line 1 column 1");
  EXPECT_EQ(value_error("1", uuid), "invalid type: integer `1`, expected a formatted UUID string");
  const auto i64 = [](auto& s) { return s.read_i64(); };
  // Beyond i64 an integer is an invalid value, while a float is an invalid type.
  EXPECT_EQ(value_error("9223372036854775808", i64),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(value_error("1e30", i64), "invalid type: floating point `1e+30`, expected i64");
  const auto f64 = [](auto& s) { return s.read_f64(); };
  // An integer is accepted where f64 is asked for.
  EXPECT_EQ(text_error("-7", f64), "ok");
  EXPECT_EQ(value_error("true", f64), "invalid type: boolean `true`, expected f64");
}

TEST(Record, TextMapsAndFreeObjects) {
  const auto map = [](auto& s) {
    return s.read_map([](auto& v, std::string) { return status(v.read_i64()); });
  };
  // From text, read_map puts the member name in the path. read_free_object refuses an array at
  // column 0 and gives syntax faults inside with their member path.
  EXPECT_EQ(text_error(R"({"a":1,"b":"x"})", map),
            "b: invalid type: string \"x\", expected i64 at line 1 column 14");
  EXPECT_EQ(value_error("[]", map), "invalid type: sequence, expected a map");
  const auto free = [](auto& s) { return s.read_free_object(); };
  EXPECT_EQ(text_error("[]", free), "invalid type: sequence, expected a map at line 1 column 0");
  EXPECT_EQ(text_error(R"({"a":{"b":tru}})", free), "a: expected ident at line 1 column 14");
}

}  // namespace
}  // namespace quillow_server::json
