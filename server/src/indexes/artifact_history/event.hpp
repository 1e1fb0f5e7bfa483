#pragma once

// One artifact publication or deletion recorded in a Claude Code transcript,
// read from the line of the tool call's result.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "contract/timestamp.hpp"

namespace quillow_server::artifact_history::event {

struct ArtifactEvent {
  struct Published {
    std::string url;  // passed the contract::ArtifactUrl check
    contract::Timestamp timestamp;
    std::string session_id;              // Claude Code's session id ("sessionId")
    std::optional<std::string> title;    // absent for none, null or ""
    std::optional<std::string> version;  // as written; "" stays present
    std::int64_t seq = 0;                // "seq"; 1 for a created artifact without one

    friend bool operator==(const Published&, const Published&) = default;
  };
  struct Deleted {
    std::string url;  // passed the contract::ArtifactUrl check
    contract::Timestamp timestamp;
    std::string session_id;

    friend bool operator==(const Deleted&, const Deleted&) = default;
  };

  ArtifactEvent() = default;
  // An event of a publication or a deletion (implicit: `{Published{…}}`).
  ArtifactEvent(Published p) : value(std::move(p)) {}  // NOLINT
  ArtifactEvent(Deleted d) : value(std::move(d)) {}    // NOLINT

  std::variant<Published, Deleted> value;
  // The numbers of the URL and of the session in the history that keeps the
  // event: the history numbers its URLs 1, 2, … in the order it first saw
  // them, and its sessions likewise, so that a reader of its list can tell
  // them apart and keep what it knows of each in a vector instead of reading
  // and looking up their texts. 0 for an event that no history has numbered.
  std::uint32_t url_number = 0;
  std::uint32_t session_number = 0;

  const std::string& url() const;
  const contract::Timestamp& timestamp() const;
  const std::string& session_id() const;

  // The timestamp's text, read from the event itself once the history has
  // copied it there (keep_time_in_place): a reader going through thousands of
  // events then reads their times in order, not each in memory of its own.
  std::string_view time_text() const {
    if (time_size_ == 0) return timestamp().text();
    return std::string_view(time_bytes_.data(), time_size_);
  }
  // Copies the timestamp's text into the event when it fits (every time this
  // system writes is 24 bytes); a longer one stays read where it is.
  void keep_time_in_place();

  // The event a transcript line (without its "\n") records, or none: the
  // line needs an event marker (see scan.hpp); it is read strictly as an
  // object {"sessionId": string, "timestamp": timestamp, "toolUseResult":
  // any} (a repeated one of these members, or anything but white space after
  // it, refuses the line). A tool result {"artifact_delete": {"deleted": true,
  // "url": url}} is a deletion; otherwise {"url": url, "title"?, "seq"?
  // (a whole number), "version"?, "created_from_type"?} is a publication when
  // it has a "seq" or "created_from_type" is true. Records may also be given
  // as arrays of their members' values in that order. Pure; never fails.
  static std::optional<ArtifactEvent> from_line(std::string_view line);

  // The same event, whatever number a history gave it.
  friend bool operator==(const ArtifactEvent& a, const ArtifactEvent& b) {
    return a.value == b.value;
  }

 private:
  std::array<char, 24> time_bytes_{};
  std::uint8_t time_size_ = 0;  // 0: not copied
};

// A list of events that nobody changes once it is handed out (the history's
// events as they stood at one moment): as good as a copy to every holder,
// for the price of a reference count.
using Events = std::shared_ptr<const std::vector<ArtifactEvent>>;

}  // namespace quillow_server::artifact_history::event
