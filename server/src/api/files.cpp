/*
 * Serves stored files by reference. The route refuses names with control characters, then on the
 * blocking pool resolves the path, opens it without following links, sniffs its leading bytes with
 * libmagic to pick a Content-Type and rewinds so the whole file is streamed. Types a browser could
 * run as a page or script, and results libmagic cannot give, become application/octet-stream. Each
 * served file also carries the cache policy, nosniff and a sandbox Content-Security-Policy.
 */
#include "api/files.hpp"

#include <fcntl.h>
#include <magic.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "api/extract.hpp"
#include "api/routes.hpp"
#include "fs/beneath.hpp"

namespace quillow_server::api::files {
namespace {

// How much of a file the detector looks at.
constexpr std::size_t kLeadingBytes = 256 * 1024;
constexpr std::string_view kOctetStream = "application/octet-stream";

struct MagicCloser {
  void operator()(magic_t cookie) const { magic_close(cookie); }
};

// libmagic cookies are not thread-safe: one per thread, loaded on first use.
magic_t thread_cookie() {
  // The initializer runs once per thread; a failed open or database load leaves that thread's
  // cookie null for good, and media_type_of then answers octet-stream.
  thread_local std::unique_ptr<std::remove_pointer_t<magic_t>, MagicCloser> cookie = [] {
    magic_t made = magic_open(MAGIC_MIME_TYPE | MAGIC_ERROR);
    // A null path makes libmagic load its default database.
    if (made != nullptr && magic_load(made, nullptr) != 0) {
      magic_close(made);
      made = nullptr;
    }
    return std::unique_ptr<std::remove_pointer_t<magic_t>, MagicCloser>(made);
  }();
  return cookie.get();
}

// Rejects bytes below 0x20, so NUL, tab and newline all fail; DEL and bytes of 0x80 and above
// pass.
bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

bool is_active_type(std::string_view type) {
  static constexpr std::array<std::string_view, 5> kActive = {
      "text/html", "application/xhtml+xml", "image/svg+xml", "text/xml", "application/xml"};
  if (std::find(kActive.begin(), kActive.end(), type) != kActive.end()) return true;
  // Beyond the listed types, any type containing "javascript" or "ecmascript" or ending in "+xml"
  // (for example "application/rss+xml") counts as active.
  return type.find("javascript") != std::string_view::npos ||
         type.find("ecmascript") != std::string_view::npos || type.ends_with("+xml");
}

std::string media_type_of(std::string_view leading_bytes) {
  magic_t cookie = thread_cookie();
  // An empty file is never passed to libmagic.
  if (cookie == nullptr || leading_bytes.empty()) return std::string(kOctetStream);
  const char* found = magic_buffer(cookie, leading_bytes.data(), leading_bytes.size());
  if (found == nullptr) return std::string(kOctetStream);
  std::string type(found);
  if (type.empty() || type.ends_with("x-empty") || is_active_type(type)) {
    return std::string(kOctetStream);
  }
  return type;
}

std::expected<Response, error::ApiError> file_blocking(const state::App& app,
                                                       const contract::FileRef& ref) {
  auto path = app.files.existing(ref);
  // Both an unknown reference and a failed open answer 404, so the answer does not say which one
  // happened.
  if (!path) return std::unexpected(error::ApiError::not_found());
  boost::beast::error_code ec;
  const auto failed = [&] {
    return std::unexpected(error::ApiError::internal(path->string() + ": " + ec.message()));
  };
  // Opened as the store looked it up: below the data folder no link is
  // followed, so a link swapped in since the look-up is not served either.
  auto opened = fs::open_path(*path, O_RDONLY | O_NONBLOCK);
  if (!opened) return std::unexpected(error::ApiError::not_found());
  boost::beast::file file;
  // The beast file takes over the descriptor; release stops the opened handle from closing it too.
  file.native_handle(opened->release());
  http::file_body::value_type body;
  body.reset(std::move(file), ec);
  if (ec) return failed();
  // Reads at most 256 KiB, or less for a smaller file; the loop covers short reads, and a zero
  // read ends early if the file shrank since its size was taken.
  std::string leading(std::min<std::uint64_t>(kLeadingBytes, body.size()), '\0');
  std::size_t got = 0;
  while (got < leading.size()) {
    const std::size_t n = body.file().read(leading.data() + got, leading.size() - got, ec);
    if (ec) return failed();
    if (n == 0) break;
    got += n;
  }
  leading.resize(got);
  // Rewinding is needed because file_body streams from the current offset, which the sniffing
  // moved.
  body.file().seek(0, ec);
  if (ec) return failed();
  Response answer = Response::file(media_type_of(leading), std::move(body));
  answer.headers.set(http::field::cache_control, std::string(cache_control));
  answer.headers.set("X-Content-Type-Options", "nosniff");
  answer.headers.set("Content-Security-Policy", "sandbox");
  return answer;
}

asio::awaitable<Result> file(state::AppHandle app, Request& request) {
  auto ref = extract::path<contract::FileRef>(request);
  if (!ref) co_return std::unexpected(std::move(ref.error()));
  // A control character (NUL above all) would be cut or misread by the file
  // system: refused before any look at the disk.
  if (has_control(ref->name.text())) {
    co_return std::unexpected(extract::path_rejection(
        contract::error::PathError{std::string("name: holds a control character")}));
  }
  auto answer_job = [app, &ref]() -> std::expected<Response, error::ApiError> {
    return file_blocking(*app, *ref);
  };
  auto answer = co_await routes::blocking(*app, answer_job);
  co_return answer;
}

}  // namespace quillow_server::api::files
