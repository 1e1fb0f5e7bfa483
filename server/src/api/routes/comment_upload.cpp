#include "routes/comment_upload.hpp"

#include <functional>
#include <string>
#include <utility>

#include "expected/expected.hpp"
#include "json/reader.hpp"

namespace quillow_server::api::routes {
namespace {

constexpr std::string_view kMarker = ";base64,";

// A stretch of the body taken out of the text the record is read from.
struct Cut {
  std::size_t file = 0;   // index in "files"
  std::size_t begin = 0;  // byte offsets in the body
  std::size_t end = 0;
};

// The stretch of one file's data text (already read) when it stands
// unescaped in the body and holds the marker.
std::optional<Cut> data_cut(std::string_view text, std::string_view body, std::size_t file) {
  // The reader hands out escaped strings from a buffer of its own.
  const auto* first = text.data();
  const std::less<const char*> before;
  if (before(first, body.data()) || before(body.data() + body.size(), first + text.size())) {
    return std::nullopt;
  }
  const auto marker = text.find(kMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  const std::size_t begin = static_cast<std::size_t>(first - body.data()) + marker + kMarker.size();
  return Cut{file, begin, static_cast<std::size_t>(first - body.data()) + text.size()};
}

// Walks the object form {"files": [{"data": "..."}, ...], ...} and collects
// the stretches to cut. Anything else, or any fault, ends the walk: what was
// found up to there is kept, and the record reader reports the fault.
std::vector<Cut> find_cuts(std::string_view body) {
  std::vector<Cut> cuts;
  json::Reader reader(body);
  if (auto next = reader.peek(); !next || *next != json::Reader::Next::object) return cuts;
  if (!reader.begin_object()) return cuts;
  while (true) {
    auto key = reader.next_member();
    if (!key || !key->has_value()) return cuts;
    const bool files = **key == "files";
    if (!files) {
      if (!reader.skip_value()) return cuts;
      continue;
    }
    if (auto next = reader.peek(); !next || *next != json::Reader::Next::array) return cuts;
    if (!reader.begin_array()) return cuts;
    for (std::size_t index = 0;; ++index) {
      auto more = reader.next_element();
      if (!more || !*more) break;
      if (auto next = reader.peek(); !next || *next != json::Reader::Next::object) {
        if (!reader.skip_value()) return cuts;
        continue;
      }
      if (!reader.begin_object()) return cuts;
      while (true) {
        auto member = reader.next_member();
        if (!member || !member->has_value()) break;
        if (**member == "data") {
          if (auto next = reader.peek(); next && *next == json::Reader::Next::string) {
            auto text = reader.read_string();
            if (!text) return cuts;
            if (auto cut = data_cut(*text, body, index)) cuts.push_back(*cut);
            continue;
          }
        }
        if (!reader.skip_value()) return cuts;
      }
      if (!reader.end_object()) return cuts;
    }
    if (!reader.end_array()) return cuts;
  }
}

}  // namespace

std::expected<Upload, contract::error::BodyError> read_upload(std::string_view body) {
  const std::vector<Cut> cuts = find_cuts(body);
  std::string rest;
  if (!cuts.empty()) {
    std::size_t kept = body.size();
    for (const Cut& cut : cuts)
      kept -= cut.end - cut.begin;
    rest.reserve(kept);
    std::size_t at = 0;
    for (const Cut& cut : cuts) {
      rest.append(body.substr(at, cut.begin - at));
      at = cut.end;
    }
    rest.append(body.substr(at));
  }
  auto comment = contract::from_body<contract::NewComment>(cuts.empty() ? body : rest);
  if (!comment) {
    // The cut text fails exactly where the whole one does, but its positions
    // are shifted: the whole body gives the error as the reader words it.
    if (cuts.empty()) return std::unexpected(std::move(comment.error()));
    VELQUIN_TRY_ASSIGN(auto whole, contract::from_body<contract::NewComment>(body));
    Upload upload{std::move(whole), {}};
    upload.base64.resize(upload.comment.files.size());
    return upload;
  }
  Upload upload{std::move(*comment), {}};
  upload.base64.resize(upload.comment.files.size());
  for (const Cut& cut : cuts) {
    // A second "data" in one file was refused by the reader, so each file has
    // at most one stretch.
    if (cut.file < upload.base64.size())
      upload.base64[cut.file] = body.substr(cut.begin, cut.end - cut.begin);
  }
  return upload;
}

}  // namespace quillow_server::api::routes
