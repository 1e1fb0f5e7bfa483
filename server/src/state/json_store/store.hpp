#pragma once

// One store file and its value in memory (`JsonStore`), the envelope every
// store file shares, and the atomic replacement every store (and the Claude
// Code settings installer) writes through (fs/write_atomically.hpp).
//
// A store file is one JSON object in the pretty form: "v" with the format
// version 1 first, then the payload's members in the payload's order, no line
// break after the final brace:
//
//   {
//     "v": 1,
//     "messages": []
//   }
//
// The file is read once, at `open`; from then on the value in memory is the
// truth and every change rewrites the whole file. A change made to the file
// from outside while the process runs is not seen, and is overwritten by the
// next change.

#include <cerrno>
#include <concepts>
#include <expected>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "contract/record_io.hpp"
#include "expected/expected.hpp"
#include "fs/write_atomically.hpp"
#include "json/error.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "json_store/io_error.hpp"
#include "json_store/text_file.hpp"
#include "sync/poison.hpp"

namespace quillow_server::json_store {

// How a payload type is read from and written into the envelope. A payload
// described in schema/stores.json (contract::FavoritesFile, ...) needs
// nothing more: its reader and writer are generated. A payload whose form the
// schema cannot state specialises it:
//
//   template <> struct PayloadFormat<SeenFile> {
//     // From the members beside "v", in file order, repeats kept. Errors
//     // carry no position; the store adds the end of the file's object.
//     static std::expected<SeenFile, json::Error> read(const json::MemberList& members);
//     // Writes the payload's members (key and value each) after "v".
//     static void write(const SeenFile& payload, json::Writer& out);
//     // Optional: the whole file's text in its usual form read straight to
//     // the payload, nothing for any other text (then read as above). It
//     // must give what the members would.
//     static std::optional<SeenFile> read_text(std::string_view text);
//   };
template <class P>
struct PayloadFormat {
  static std::expected<P, json::Error> read(const json::MemberList& members) {
    return contract::read_members<P>(members);
  }
  // Found by argument-dependent lookup in the payload's namespace.
  static void write(const P& payload, json::Writer& out) { write_members(out, payload); }
};

template <class P>
concept Payload = std::copyable<P> &&
    requires(const json::MemberList& m, const P& p, json::Writer& w) {
  { PayloadFormat<P>::read(m) } -> std::same_as<std::expected<P, json::Error>>;
  PayloadFormat<P>::write(p, w);
};

namespace detail {

// Reads the envelope of a store file's text: one object, "v" an integer from
// 0 to 255 that must be 1 (checked when met), every other member collected
// and handed to `read_payload` once the object has ended. Failures are
// "invalid data" errors with the text "<path>: <message> at line L column C".
std::expected<void, IoError> read_envelope(
    const std::filesystem::path& path, std::string_view text,
    json::FunctionRef<json::Status(const json::MemberList&)> read_payload);

// The text of the store file at `path` for the payload's members: the
// envelope in the pretty form. Its size is counted from the compact form
// before the pretty text is built, so a file that would be refused (see
// check_store_form) costs about its compact form, never the pretty text.
std::expected<std::string, IoError> write_envelope(
    const std::filesystem::path& path, json::FunctionRef<void(json::Writer&)> write_payload);

}  // namespace detail

// One store file and its value in memory, behind the "json store lock". At
// most one store object may exist per file (the registries of scoped.hpp and
// the board content keep exactly one); nothing guards a file against a
// second object or another process.
template <Payload P>
class JsonStore {
  // `update` replaces the value by a move that must not throw: an
  // allocation failure before it leaves the value whole (see there).
  static_assert(std::is_nothrow_move_assignable_v<P>);

 public:
  // Reads the store file at `path`. A missing file gives `default_value` and
  // creates nothing. Any other read failure is returned with the file's path
  // (bytes that are not UTF-8: kind "invalid data", "stream did not contain
  // valid UTF-8 at path \"<path>\"", see read_text_file);
  // content that does not read as the envelope and payload gives kind
  // "invalid data" with "<path>: <message> at line L column C". The file is
  // read with read_text_file, so a FIFO or a device under its name fails
  // without blocking, as does a file over store_file_limit(). A temporary
  // file left beside it is ignored, and removed when a killed writer left it
  // (the first open in a folder). Blocks on disk I/O; takes no lock.
  static std::expected<JsonStore, IoError> open(std::filesystem::path path, P default_value) {
    auto text = read_text_file(path);
    if (!text) {
      if (text.error().kind == IoErrorKind::not_found) {
        return JsonStore(std::move(path), std::move(default_value));
      }
      return std::unexpected(std::move(text.error()));
    }
    // A payload that reads its usual form straight from the text takes it
    // so (a board's scene: its compact text, no tree of values on the way).
    if constexpr (requires(std::string_view t) {
                    { PayloadFormat<P>::read_text(t) } -> std::same_as<std::optional<P>>;
                  }) {
      if (auto fast = PayloadFormat<P>::read_text(*text)) {
        return JsonStore(std::move(path), std::move(*fast));
      }
    }
    std::optional<P> payload;
    VELQUIN_TRY(detail::read_envelope(path, *text, [&](const json::MemberList& members) {
      return json::store(PayloadFormat<P>::read(members), payload);
    }));
    return JsonStore(std::move(path), std::move(*payload));
  }

  // Movable so that stores can be returned by value from their `open`; a
  // store that was moved from must not be used again.
  JsonStore(JsonStore&&) noexcept = default;
  JsonStore& operator=(JsonStore&&) noexcept = default;

  const std::filesystem::path& path() const { return state_->path; }

  // Runs `look(const P&)` under the store's lock ("json store lock") and
  // returns what it returns. No I/O. A poisoned lock is fatal; an exception
  // thrown by `look` passes through and poisons nothing (it changed nothing).
  // `look` must not call back into this store.
  template <class F>
  auto read(F&& look) const -> std::invoke_result_t<F&, const P&> {
    auto guard = state_->value.read();
    return look(std::as_const(*guard));
  }

  // Runs `change(P&)` on a copy of the value under the lock, then writes the
  // copy to the file, whether or not the change altered anything, and only
  // when the write succeeded makes the copy the value. Returns the change's
  // result, or the write's error (the value and the file then stay as they
  // were). A value whose file would be refused by check_store_form (larger
  // than store_file_limit(), or a pretty form too many times its compact
  // one) is not written: kind `too_large`. Every error names the file. The
  // lock is held across the write, so one store's writes never overlap.
  // An allocation failure (the copy, the change, the file's text) fails
  // this call alone, with "Cannot allocate memory (os error 12)" and the
  // path: the value is only ever replaced whole at the end, by a move that
  // cannot throw, so it and the file stay as they were and the lock is not
  // poisoned. Any other exception poisons the lock. Blocks on disk I/O. A
  // poisoned lock is fatal.
  template <class F>
  auto update(F&& change) -> std::expected<std::invoke_result_t<F&, P&>, IoError> {
    using R = std::invoke_result_t<F&, P&>;
    auto guard = state_->value.lock();
    try {
      P copy = *guard;
      if constexpr (std::is_void_v<R>) {
        change(copy);
        VELQUIN_TRY(write(copy));
        *guard = std::move(copy);
        return {};
      } else {
        R result = change(copy);
        VELQUIN_TRY(write(copy));
        *guard = std::move(copy);
        return result;
      }
    } catch (const std::bad_alloc&) {
      return std::unexpected(out_of_memory());
    }
  }

  // Like `update`, but `change(P&)` works on the value itself rather than on
  // a copy, for a value too large to copy per change (a list a record is
  // appended to); when the write fails (or throws), `undo(P&)` takes the
  // change back before the error is returned. `undo` must restore exactly
  // what `change` altered and must not throw; `change` must leave the value
  // as it was when it throws (an append does). An allocation failure fails
  // this call alone, as in `update`. No copy of the value is made.
  template <class F, class U>
  std::expected<void, IoError> update_in_place(F&& change, U&& undo) {
    auto guard = state_->value.lock();
    try {
      change(*guard);
    } catch (const std::bad_alloc&) {
      return std::unexpected(out_of_memory());
    }
    std::expected<void, IoError> written;
    try {
      written = write(*guard);
    } catch (const std::bad_alloc&) {
      written = std::unexpected(out_of_memory());
    } catch (...) {
      undo(*guard);
      throw;
    }
    if (!written) undo(*guard);
    return written;
  }

  // Like `update`, for changes that may decide to leave everything as it
  // was: `change(P&)` returns std::optional<R>; std::nullopt means "nothing
  // to do" and then nothing is written, the value stays and the result is
  // std::nullopt. Used where a look-up and its change must be one step under
  // one lock hold (a record that another thread removes meanwhile is then
  // never reported as changed).
  template <class F>
  auto update_if(F&& change) -> std::expected<std::invoke_result_t<F&, P&>, IoError> {
    using O = std::invoke_result_t<F&, P&>;
    auto guard = state_->value.lock();
    try {
      P copy = *guard;
      O result = change(copy);
      if (!result.has_value()) return result;
      VELQUIN_TRY(write(copy));
      *guard = std::move(copy);
      return result;
    } catch (const std::bad_alloc&) {
      return std::unexpected(out_of_memory());
    }
  }

 private:
  struct State {
    State(std::filesystem::path p, P v)
        : path(std::move(p)), value("json store lock", std::move(v)) {}
    const std::filesystem::path path;
    sync::Mutex<P> value;
  };

  JsonStore(std::filesystem::path path, P value)
      : state_(std::make_unique<State>(std::move(path), std::move(value))) {}

  // The error of an allocation failure inside update, naming the file.
  IoError out_of_memory() const {
    return IoError::from_errno(ENOMEM, at_path(state_->path.native()));
  }

  std::expected<void, IoError> write(const P& payload) const {
    VELQUIN_TRY_ASSIGN(const std::string bytes,
                       detail::write_envelope(state_->path, [&](json::Writer& out) {
                         PayloadFormat<P>::write(payload, out);
                       }));
    auto written = fs::write_atomically(state_->path, bytes);
    // An error about the temporary file beside it names that file; the log
    // names the store file too.
    if (!written && written.error().message.find(state_->path.native()) == std::string::npos)
      written.error().message.insert(0, state_->path.native() + ": ");
    return written;
  }

  std::unique_ptr<State> state_;
};

}  // namespace quillow_server::json_store
