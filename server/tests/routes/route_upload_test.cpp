// Reading a comment's body with its attachments left in place: the record and
// every refusal must be exactly what the plain body reader gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "routes/comment_upload.hpp"

namespace {

using quillow_server::api::routes::read_upload;
namespace contract = quillow_server::contract;

// The target member every generated body shares, kept fixed so that only the files and the tail
// differ from case to case.
constexpr std::string_view kTarget =
    R"("target":{"kind":"session","id":"local_11111111-1111-4111-8111-111111111111"})";

// Builds a NewComment body with `files` before the target and `tail` spliced in after the target,
// just before the closing brace; body_with("[]", ",\"x\":1") gives
// {"body":"hi","files":[],"target":{...},"x":1}.
std::string body_with(std::string_view files, std::string_view tail = "") {
  return std::string("{\"body\":\"hi\",\"files\":") + std::string(files) + "," +
         std::string(kTarget) + std::string(tail) + "}";
}

struct Case {
  std::string name;
  std::string body;
  // One flag per file of an accepted body, true when read_upload handed that file's base64 back on
  // the side; refused bodies leave it empty, since they return before the loop that reads it.
  std::vector<bool> cut;  // which files come back as views (accepted bodies)
};

class UploadReading : public testing::TestWithParam<Case> {};

// Runs both readers on the same text. For a refusal, the text and the kind of the error must
// match. For an acceptance, each file's data is rebuilt and compared.
TEST_P(UploadReading, GivesWhatTheBodyReaderGives) {
  const Case& c = GetParam();
  const auto plain = contract::from_body<contract::NewComment>(c.body);
  const auto upload = read_upload(c.body);
  ASSERT_EQ(plain.has_value(), upload.has_value()) << c.name;
  if (!plain) {
    EXPECT_EQ(upload.error().text(), plain.error().text()) << c.name;
    EXPECT_EQ(upload.error().kind, plain.error().kind) << c.name;
    return;
  }
  ASSERT_EQ(upload->comment.files.size(), plain->files.size());
  ASSERT_EQ(upload->base64.size(), plain->files.size());
  for (std::size_t i = 0; i < plain->files.size(); ++i) {
    EXPECT_EQ(upload->base64[i].has_value(), c.cut.at(i)) << c.name << " file " << i;
    // For a cut file, the record's data followed by the side base64 must equal the plain reader's
    // data exactly; an uncut file has no side part, so its record must already hold all of it.
    std::string data = upload->comment.files[i].data.text();
    if (upload->base64[i]) data += *upload->base64[i];
    EXPECT_EQ(data, plain->files[i].data.text()) << c.name << " file " << i;
    EXPECT_EQ(upload->comment.files[i].name, plain->files[i].name);
  }
  EXPECT_EQ(upload->comment.body, plain->body);
  EXPECT_EQ(upload->comment.target, plain->target);
}

// Object-form files are cut. Escaped data and the array form stay whole. A fault that shows only
// after the data (an unknown member, a refused name, a repeated member, bad syntax, a control
// character) must still be refused exactly as the plain reader refuses it.
INSTANTIATE_TEST_SUITE_P(
    Bodies, UploadReading,
    testing::Values(
        Case{"two files",
             body_with(R"([{"data":"data:text/plain;base64,aGk=","name":"a.txt"},)"
                       R"({"name":"b.bin","data":"data:;base64,AAEC"}])"),
             {true, true}},
        Case{"no files", "{\"body\":\"hi\"," + std::string(kTarget) + "}", {}},
        Case{"escaped data stays whole",
             body_with(R"([{"data":"data:a\/b;base64,aGk=","name":"a"}])"),
             {false}},
        Case{"array form of a file stays whole",
             body_with(R"([["data:;base64,aGk=","a"],{"data":"data:;base64,aGk=","name":"b"}])"),
             {false, true}},
        Case{"data without the marker", body_with(R"([{"data":"data:,aGk=","name":"a"}])"), {}},
        Case{"unknown member after the data",
             body_with(R"([{"data":"data:;base64,aGk=","name":"a"}])", R"(,"x":1)"),
             {}},
        Case{"file name refused after the data",
             body_with(R"([{"data":"data:;base64,aGk=","name":".."}])"),
             {}},
        Case{"repeated files",
             body_with(R"([{"data":"data:;base64,aGk=","name":"a"}])", R"(,"files":[])"),
             {}},
        Case{"syntax fault after the data",
             body_with(R"([{"data":"data:;base64,aGk=","name":"a"}])", ",}"),
             {}},
        Case{"body not an object", R"(["hi",[],{"kind":"session"}])", {}},
        Case{"control character in the data",
             body_with("[{\"data\":\"data:;base64,aG\x01k=\",\"name\":\"a\"}]"),
             {}}));

}  // namespace
