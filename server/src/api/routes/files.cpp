#include "routes/files.hpp"

#include <fcntl.h>
#include <magic.h>

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "expected/expected.hpp"
#include "fs/beneath.hpp"
#include "http/extract.hpp"
#include "routes/routes.hpp"

namespace quillow_server::api::routes {
namespace {

// How much of a file the detector looks at.
constexpr std::size_t kLeadingBytes = 256 * 1024;
constexpr std::string_view kOctetStream = "application/octet-stream";

// One libmagic cookie for the process, loaded on first use. Its database is
// mapped whole (some 8 MB of "magic.mgc"), so a cookie per pool thread cost
// that much per thread that ever served a file. A cookie is not safe to use
// from two threads at once: one look at a time, behind its lock (a look at
// 256 KiB takes well under a millisecond).
class SharedMagic {
 public:
  SharedMagic() : cookie_(magic_open(MAGIC_MIME_TYPE | MAGIC_ERROR)) {
    if (cookie_ != nullptr && magic_load(cookie_, nullptr) != 0) {
      magic_close(cookie_);
      cookie_ = nullptr;
    }
  }
  SharedMagic(const SharedMagic&) = delete;
  SharedMagic& operator=(const SharedMagic&) = delete;
  ~SharedMagic() {
    if (cookie_ != nullptr) magic_close(cookie_);
  }

  // The detector's media type of `bytes`; none when it has none (or no
  // database could be loaded).
  std::optional<std::string> type_of(std::string_view bytes) {
    if (cookie_ == nullptr) return std::nullopt;
    const std::lock_guard hold(mutex_);
    const char* found = magic_buffer(cookie_, bytes.data(), bytes.size());
    if (found == nullptr) return std::nullopt;
    return std::string(found);
  }

 private:
  std::mutex mutex_;
  magic_t cookie_;
};

SharedMagic& shared_magic() {
  static SharedMagic magic;
  return magic;
}

bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

bool is_active_type(std::string_view type) {
  static constexpr std::array<std::string_view, 5> kActive = {
      "text/html", "application/xhtml+xml", "image/svg+xml", "text/xml", "application/xml"};
  if (std::find(kActive.begin(), kActive.end(), type) != kActive.end()) return true;
  return type.find("javascript") != std::string_view::npos ||
         type.find("ecmascript") != std::string_view::npos || type.ends_with("+xml");
}

std::string media_type_of(std::string_view leading_bytes) {
  if (leading_bytes.empty()) return std::string(kOctetStream);
  auto found = shared_magic().type_of(leading_bytes);
  if (!found) return std::string(kOctetStream);
  std::string type = std::move(*found);
  if (type.empty() || type.ends_with("x-empty") || is_active_type(type)) {
    return std::string(kOctetStream);
  }
  return type;
}

std::expected<Response, error::ApiError> file_blocking(const state::App& app,
                                                       const contract::FileRef& ref) {
  auto path = app.files.existing(ref);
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
  file.native_handle(opened->release());
  http::file_body::value_type body;
  body.reset(std::move(file), ec);
  if (ec) return failed();
  std::string leading(std::min<std::uint64_t>(kLeadingBytes, body.size()), '\0');
  std::size_t got = 0;
  while (got < leading.size()) {
    const std::size_t n = body.file().read(leading.data() + got, leading.size() - got, ec);
    if (ec) return failed();
    if (n == 0) break;
    got += n;
  }
  leading.resize(got);
  body.file().seek(0, ec);
  if (ec) return failed();
  Response answer = Response::file(media_type_of(leading), std::move(body));
  answer.headers.set(http::field::cache_control, std::string(cache_control));
  answer.headers.set("X-Content-Type-Options", "nosniff");
  answer.headers.set("Content-Security-Policy", "sandbox");
  return answer;
}

asio::awaitable<Result> file(state::AppHandle app, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(const auto ref, extract::path<contract::FileRef>(request));
  // A control character (NUL above all) would be cut or misread by the file
  // system: refused before any look at the disk.
  if (has_control(ref.name.text())) {
    co_return std::unexpected(extract::path_rejection(
        contract::error::PathError{std::string("name: holds a control character")}));
  }
  // The body's answer is already made (the file and its headers).
  const std::identity as_made;
  co_return co_await routes::answer_with(app, as_made, file_blocking, ref);
}

}  // namespace quillow_server::api::routes
