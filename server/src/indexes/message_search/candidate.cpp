#include "message_search/candidate.hpp"

#include <cstddef>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "contract/timestamp.hpp"
#include "conversation/messages.hpp"
#include "conversation/schema.hpp"
#include "json/reader.hpp"
#include "text/white_space.hpp"

namespace quillow_server::message_search::candidate {
namespace {

using json::Reader;

// The tool whose "recap" input is the model's summary of a turn.
constexpr std::string_view kWrapUpTool = "mcp__ccd_turn__wrap_up";

// A string kept from the line: a view into the line itself, or (when it held
// escapes, which the reader decodes into a buffer it reuses on the next
// read) a copy in the reading's own buffer.
struct Kept {
  bool present = false;
  bool copied = false;
  std::size_t at = 0;
  std::size_t size = 0;
};

// One content block, as far as the prose needs it.
struct Piece {
  enum class Kind { text, image, tool_use, other };
  Kind kind = Kind::other;
  Kept text;  // a text block's "text"
  // A tool use: whether it calls the wrap-up tool, and the input's
  // "description" and "recap" when they are strings (the last one given
  // counts, as it does when the input is built).
  bool wrap_up = false;
  Kept description;
  Kept recap;
};

// What the reading of one line keeps between lines, so that a line costs no
// allocation once these have grown: the copied strings and the blocks.
struct Scratch {
  std::string copies;
  std::vector<Piece> pieces;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

Piece::Kind kind_of(std::string_view type) {
  if (type == "text") return Piece::Kind::text;
  if (type == "tool_use") return Piece::Kind::tool_use;
  if (type == "image") return Piece::Kind::image;
  return Piece::Kind::other;
}

// Whether the object whose "{" stands at `at` starts with the member name
// "type" written without escapes, as Claude Code writes every block.
bool type_comes_first(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
    ++i;
  }
  return text.substr(i).starts_with("\"type\"");
}

// The single pass over one line. Every method returns false when the line is
// refused; which fault came first does not matter here.
class LineReading {
 public:
  LineReading(std::string_view line, Scratch& scratch)
      : line_(line), reader_(line), copies_(scratch.copies), pieces_(scratch.pieces) {
    copies_.clear();
    pieces_.clear();
  }

  bool read() { return entry() && reader_.finish().has_value(); }

  // After a successful read: fills `out` (cleared by the caller).
  void give(Candidate& out) const;

 private:
  enum class Type { user, assistant, other };

  // Once-only members of a record, as bits.
  static bool once(unsigned& seen, unsigned bit) {
    if ((seen & bit) != 0) return false;
    seen |= bit;
    return true;
  }

  Kept keep(std::string_view s) {
    if (s.data() >= line_.data() && s.data() + s.size() <= line_.data() + line_.size()) {
      return Kept{true, false, static_cast<std::size_t>(s.data() - line_.data()), s.size()};
    }
    const std::size_t at = copies_.size();
    copies_.append(s);
    return Kept{true, true, at, s.size()};
  }

  std::string_view view(const Kept& k) const {
    return k.copied ? std::string_view(copies_).substr(k.at, k.size) : line_.substr(k.at, k.size);
  }

  // A string member, kept in `into` unless that is null.
  bool string(Reader& r, Kept* into) {
    auto s = r.read_string();
    if (!s) return false;
    if (into != nullptr) *into = keep(*s);
    return true;
  }

  // A string member that may be null, which stands for absent.
  bool optional_string(Reader& r, Kept* into) {
    if (r.peek_byte() == 'n') return r.read_null().has_value();
    return string(r, into);
  }

  // A string member compared with `word`.
  static bool string_is(Reader& r, std::string_view word, bool& is) {
    auto s = r.read_string();
    if (!s) return false;
    is = *s == word;
    return true;
  }

  // A boolean member (never null).
  static bool boolean(Reader& r, bool& into) {
    auto b = r.read_bool();
    if (!b) return false;
    into = *b;
    return true;
  }

  // Checks one value exactly as building it would, without building it
  // (strings decoded and checked as UTF-8, numbers in range).
  static bool check_value(Reader& r) {
    auto next = r.peek();
    if (!next) return false;
    switch (*next) {
      case Reader::Next::null:
        return r.read_null().has_value();
      case Reader::Next::boolean:
        return r.read_bool().has_value();
      case Reader::Next::number:
        return r.read_number().has_value();
      case Reader::Next::string:
        return r.read_string().has_value();
      case Reader::Next::array: {
        if (!r.begin_array()) return false;
        for (;;) {
          auto more = r.next_element();
          if (!more) return false;
          if (!*more) break;
          if (!check_value(r)) return false;
        }
        return r.end_array().has_value();
      }
      case Reader::Next::object: {
        if (!r.begin_object()) return false;
        for (;;) {
          auto key = r.next_member();
          if (!key) return false;
          if (!*key) break;
          if (!check_value(r)) return false;
        }
        return r.end_object().has_value();
      }
    }
    return false;
  }

  // A tool's input: any value; of an object, its string "description" and
  // "recap" are kept.
  bool input(Reader& r, Piece& piece) {
    if (r.peek_byte() != '{') return check_value(r);
    if (!r.begin_object()) return false;
    for (;;) {
      auto key = r.next_member();
      if (!key) return false;
      if (!*key) break;
      Kept* into = **key == "description" ? &piece.description
                   : **key == "recap"     ? &piece.recap
                                          : nullptr;
      if (into == nullptr) {
        if (!check_value(r)) return false;
      } else if (r.peek_byte() == '"') {
        if (!string(r, into)) return false;
      } else {
        *into = Kept{};
        if (!check_value(r)) return false;
      }
    }
    return r.end_object().has_value();
  }

  // The members of a block of a known kind, up to and including its "}".
  // `seen_type`: its "type" was already taken (the one-pass reading).
  bool block_members(Reader& r, Piece& piece, bool seen_type) {
    constexpr unsigned kType = 1, kText = 2, kId = 4, kName = 8, kInput = 16;
    unsigned seen = seen_type ? kType : 0;
    for (;;) {
      auto key = r.next_member();
      if (!key) return false;
      if (!*key) break;
      const std::string_view name = **key;
      bool ok = true;
      if (name == "type") {
        ok = once(seen, kType) && r.skip_value().has_value();
      } else if (piece.kind == Piece::Kind::text && name == "text") {
        ok = once(seen, kText) && string(r, &piece.text);
      } else if (piece.kind == Piece::Kind::tool_use && name == "id") {
        ok = once(seen, kId) && optional_string(r, nullptr);
      } else if (piece.kind == Piece::Kind::tool_use && name == "name") {
        ok = once(seen, kName) && string_is(r, kWrapUpTool, piece.wrap_up);
      } else if (piece.kind == Piece::Kind::tool_use && name == "input") {
        ok = once(seen, kInput) && input(r, piece);
      } else {
        ok = r.skip_value().has_value();
      }
      if (!ok) return false;
    }
    if (!r.end_object()) return false;
    if (piece.kind == Piece::Kind::text) return (seen & kText) != 0;
    if (piece.kind == Piece::Kind::tool_use) return (seen & kName) != 0 && (seen & kInput) != 0;
    return true;
  }

  // One content block. Claude Code writes "type" first, which allows one
  // pass; otherwise the block is first read for its type (everything else
  // only checked for form) and then again as a block of that kind.
  bool block() {
    if (reader_.peek_byte() != '{') return false;
    Piece piece;
    if (type_comes_first(line_, reader_.offset())) {
      if (!reader_.begin_object()) return false;
      auto first = reader_.next_member();
      if (!first || !*first) return false;
      auto type = reader_.read_string();
      if (!type) return false;
      piece.kind = kind_of(*type);
      if (!block_members(reader_, piece, true)) return false;
    } else {
      const std::size_t start = reader_.offset();
      const std::size_t depth = reader_.depth_left();
      if (!reader_.begin_object()) return false;
      bool seen_type = false;
      for (;;) {
        auto key = reader_.next_member();
        if (!key) return false;
        if (!*key) break;
        if (**key == "type") {
          if (seen_type) return false;
          seen_type = true;
          auto type = reader_.read_string();
          if (!type) return false;
          piece.kind = kind_of(*type);
        } else if (!reader_.skip_value()) {
          return false;
        }
      }
      if (!reader_.end_object() || !seen_type) return false;
      if (piece.kind == Piece::Kind::text || piece.kind == Piece::Kind::tool_use) {
        Reader again(line_, start, depth);
        if (!again.begin_object() || !block_members(again, piece, false)) return false;
      }
    }
    pieces_.push_back(piece);
    return true;
  }

  bool content() {
    const auto c = reader_.peek_byte();
    if (c == '"') {
      content_is_text_ = true;
      return string(reader_, &content_text_);
    }
    if (c != '[' || !reader_.begin_array()) return false;
    for (;;) {
      auto more = reader_.next_element();
      if (!more) return false;
      if (!*more) break;
      if (!block()) return false;
    }
    return reader_.end_array().has_value();
  }

  bool message() {
    if (!reader_.begin_object()) return false;
    constexpr unsigned kId = 1, kContent = 2;
    unsigned seen = 0;
    for (;;) {
      auto key = reader_.next_member();
      if (!key) return false;
      if (!*key) break;
      bool ok = true;
      if (**key == "id") {
        ok = once(seen, kId) && optional_string(reader_, nullptr);
      } else if (**key == "content") {
        ok = once(seen, kContent) && content();
      } else {
        ok = reader_.skip_value().has_value();
      }
      if (!ok) return false;
    }
    has_message_ = true;
    return reader_.end_object() && (seen & kContent) != 0;
  }

  // An origin record; `human` tells whether its kind is "human".
  bool origin(bool& human) {
    if (!reader_.begin_object()) return false;
    bool seen = false;
    for (;;) {
      auto key = reader_.next_member();
      if (!key) return false;
      if (!*key) break;
      if (**key == "kind") {
        if (seen) return false;
        seen = true;
        auto kind = reader_.read_string();
        if (!kind) return false;
        human = *kind == "human";
      } else if (!reader_.skip_value()) {
        return false;
      }
    }
    return reader_.end_object() && seen;
  }

  bool optional_origin(bool& human) {
    if (reader_.peek_byte() == 'n') return reader_.read_null().has_value();
    return origin(human);
  }

  bool attachment() {
    if (!reader_.begin_object()) return false;
    constexpr unsigned kType = 1, kPrompt = 2, kOrigin = 4;
    unsigned seen = 0;
    for (;;) {
      auto key = reader_.next_member();
      if (!key) return false;
      if (!*key) break;
      const std::string_view name = **key;
      bool ok = true;
      if (name == "type") {
        ok = once(seen, kType) && string_is(reader_, "queued_command", queued_);
      } else if (name == "prompt") {
        ok = once(seen, kPrompt) && optional_string(reader_, &queued_prompt_);
      } else if (name == "origin") {
        ok = once(seen, kOrigin) && optional_origin(queued_human_);
      } else {
        ok = reader_.skip_value().has_value();
      }
      if (!ok) return false;
    }
    return reader_.end_object() && (seen & kType) != 0;
  }

  bool entry() {
    if (!reader_.begin_object()) return false;
    enum : unsigned {
      kUuid = 1,
      kParent = 2,
      kLogicalParent = 4,
      kSidechain = 8,
      kMeta = 16,
      kType = 32,
      kTimestamp = 64,
      kPromptId = 128,
      kOrigin = 256,
      kMessage = 512,
      kAttachment = 1024,
    };
    unsigned seen = 0;
    for (;;) {
      auto key = reader_.next_member();
      if (!key) return false;
      if (!*key) break;
      const std::string_view name = **key;
      bool ok = true;
      if (name == "uuid") {
        ok = once(seen, kUuid) && string(reader_, &uuid_);
      } else if (name == "parentUuid") {
        ok = once(seen, kParent) && optional_string(reader_, nullptr);
      } else if (name == "logicalParentUuid") {
        ok = once(seen, kLogicalParent) && optional_string(reader_, nullptr);
      } else if (name == "isSidechain") {
        ok = once(seen, kSidechain) && boolean(reader_, sidechain_);
      } else if (name == "isMeta") {
        ok = once(seen, kMeta) && boolean(reader_, meta_);
      } else if (name == "type") {
        ok = once(seen, kType);
        if (ok) {
          auto type = reader_.read_string();
          ok = type.has_value();
          if (ok) {
            type_ = *type == "user"        ? Type::user
                    : *type == "assistant" ? Type::assistant
                                           : Type::other;
          }
        }
      } else if (name == "timestamp") {
        ok = once(seen, kTimestamp) && optional_string(reader_, &timestamp_);
      } else if (name == "promptId") {
        ok = once(seen, kPromptId) && optional_string(reader_, &prompt_id_);
      } else if (name == "origin") {
        ok = once(seen, kOrigin) && optional_origin(human_);
      } else if (name == "message") {
        ok = once(seen, kMessage) &&
             (reader_.peek_byte() == 'n' ? reader_.read_null().has_value() : message());
      } else if (name == "attachment") {
        ok = once(seen, kAttachment) &&
             (reader_.peek_byte() == 'n' ? reader_.read_null().has_value()
                                         : (has_attachment_ = true, attachment()));
      } else {
        ok = reader_.skip_value().has_value();
      }
      if (!ok) return false;
    }
    return reader_.end_object() && (seen & kUuid) != 0 && (seen & kType) != 0;
  }

  const std::string_view line_;
  Reader reader_;
  std::string& copies_;
  std::vector<Piece>& pieces_;

  Kept uuid_;
  Kept timestamp_;
  Kept prompt_id_;
  Type type_ = Type::other;
  bool sidechain_ = false;
  bool meta_ = false;
  bool human_ = false;
  bool has_message_ = false;
  bool content_is_text_ = false;
  Kept content_text_;
  bool has_attachment_ = false;
  bool queued_ = false;
  bool queued_human_ = false;
  Kept queued_prompt_;
};

// Prompts wrapped in "<" and ">" are Claude Code's own (slash commands,
// command output, reminders), not something the person wrote: the
// conversation view shows no part for them, nor for white space.
std::optional<std::string_view> text_part(std::string_view text) {
  const std::string_view trimmed = text::trim_white_space(text);
  if (trimmed.empty() || (trimmed.front() == '<' && trimmed.back() == '>')) return std::nullopt;
  return trimmed;
}

void LineReading::give(Candidate& out) const {
  if (sidechain_) return;
  out.entry = true;
  if (type_ == Type::user) {
    out.user = true;
    out.has_prompt_id = prompt_id_.present;
    if (prompt_id_.present) out.prompt_id.assign(view(prompt_id_));
  }
  const bool queued = has_attachment_ && queued_ && queued_human_ && queued_prompt_.present;
  const bool human_prompt = (type_ == Type::user && !meta_ && human_) || queued;
  contract::MessageHitRole role;
  if (human_prompt) {
    role = contract::MessageHitRole::user;
  } else if (type_ == Type::assistant) {
    role = contract::MessageHitRole::assistant;
  } else {
    return;
  }

  // The parts the conversation view shows, and the prose among them.
  std::string& text = out.text;
  bool shows = false;
  bool first = true;
  const auto add = [&](std::string_view piece) {
    if (!first) text.push_back('\n');
    text.append(piece);
    first = false;
    shows = true;
  };
  const auto add_text_part = [&](std::string_view piece) {
    if (auto part = text_part(piece)) add(*part);
  };
  if (queued) {
    add_text_part(view(queued_prompt_));
  } else if (has_message_ && content_is_text_) {
    add_text_part(view(content_text_));
  } else if (has_message_) {
    for (const Piece& piece : pieces_) {
      switch (piece.kind) {
        case Piece::Kind::text:
          add_text_part(view(piece.text));
          break;
        case Piece::Kind::image:
          if (role == contract::MessageHitRole::user) shows = true;
          break;
        case Piece::Kind::tool_use:
          if (role != contract::MessageHitRole::assistant) break;
          if (piece.wrap_up) {
            if (piece.recap.present) add(view(piece.recap));
          } else {
            shows = true;
            if (piece.description.present) add(view(piece.description));
          }
          break;
        case Piece::Kind::other:
          break;
      }
    }
  }
  if (!shows || !timestamp_.present || contract::Timestamp::refusal(view(timestamp_))) {
    text.clear();
    return;
  }
  out.shown = true;
  out.role = role;
  if (text::trim_white_space(text).empty()) text.clear();
  out.uuid.assign(view(uuid_));
  out.at.assign(view(timestamp_));
}

void clear(Candidate& out) {
  out.entry = false;
  out.user = false;
  out.has_prompt_id = false;
  out.prompt_id.clear();
  out.shown = false;
  out.role = {};
  out.uuid.clear();
  out.at.clear();
  out.text.clear();
}

}  // namespace

void read(std::string_view line, Candidate& out) {
  clear(out);
  LineReading reading(line, scratch());
  if (reading.read()) reading.give(out);
}

Candidate read_strict(std::string_view line) {
  Candidate out;
  auto entry = conversation::schema::read_entry(line);
  if (!entry || entry->is_sidechain) return out;
  out.entry = true;
  if (entry->type == "user") {
    out.user = true;
    out.has_prompt_id = entry->prompt_id.has_value();
    if (entry->prompt_id) out.prompt_id = *entry->prompt_id;
  }
  auto converted = conversation::message_of(*entry);
  if (!converted) return out;
  if (!entry->timestamp || contract::Timestamp::refusal(*entry->timestamp)) return out;
  out.shown = true;
  out.role = converted->role == conversation::Role::user ? contract::MessageHitRole::user
                                                         : contract::MessageHitRole::assistant;
  std::string& text = out.text;
  bool first = true;
  auto add = [&](const std::string& piece) {
    if (!first) text.push_back('\n');
    text.append(piece);
    first = false;
  };
  for (const conversation::Part& part : converted->parts) {
    if (const auto* block = std::get_if<conversation::part::Text>(&part)) {
      add(block->text);
    } else if (const auto* tools = std::get_if<conversation::part::Tools>(&part)) {
      for (const conversation::ToolCall& call : tools->calls) {
        if (call.description) add(*call.description);
      }
    } else if (const auto* recap = std::get_if<conversation::part::Recap>(&part)) {
      add(recap->text);
    }
  }
  if (text::trim_white_space(text).empty()) text.clear();
  out.uuid = std::move(entry->uuid);
  out.at = std::move(*entry->timestamp);
  return out;
}

}  // namespace quillow_server::message_search::candidate
