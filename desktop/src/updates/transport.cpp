/*
 * Performs one blocking HTTPS GET with libcurl and returns the body. fetch configures a fresh easy
 * handle on each call, allowing HTTPS only for the address and every redirect. It verifies the
 * certificate and host and applies a total timeout and a byte limit. on_data collects the body
 * into a Transfer and enforces the limit. add_authority is installed only when an extra authority
 * is given and adds one PEM certificate to the TLS store during the handshake. libcurl's global
 * setup runs once per process through init_once.
 */
#include "updates/transport.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace quillow_desktop::updates {

namespace {

struct Transfer {
  std::string body;
  std::size_t max_bytes = 0;
  bool too_large = false;
  // Points at the caller's optional, which outlives the transfer because fetch waits for the
  // transfer to finish.
  const std::filesystem::path* extra_authority = nullptr;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // Checked on every chunk against the running total, so an answer with a missing or understated
  // length is still cut off. Returning fewer bytes than were given makes libcurl stop with a write
  // error.
  if (transfer->body.size() + bytes > transfer->max_bytes) {
    transfer->too_large = true;
    return 0;  // aborts the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

// Adds the extra authority to the TLS context's store of trusted
// certificates, next to the system's ones.
CURLcode add_authority(CURL*, void* ssl_context, void* user) {
  const auto* transfer = static_cast<const Transfer*>(user);
  // Only the first certificate in the file is read.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(transfer->extra_authority->c_str(), "rb"),
                                             &std::fclose);
  if (!file) return CURLE_SSL_CACERT_BADFILE;
  std::unique_ptr<X509, void (*)(X509*)> certificate(
      PEM_read_X509(file.get(), nullptr, nullptr, nullptr), &X509_free);
  if (!certificate) return CURLE_SSL_CACERT_BADFILE;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
  if (X509_STORE_add_cert(store, certificate.get()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

void init_once() {
  static std::once_flag once;
  // curl_global_init is not thread-safe, so call_once serialises concurrent first calls.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::expected<std::string, std::string> fetch(
    std::string_view url, const FetchLimits& limits,
    const std::optional<std::filesystem::path>& extra_authority) {
  const std::string address(url);
  if (!address.starts_with("https://"))
    return std::unexpected(fmt::format("{} is not an HTTPS address", address));
  init_once();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("the HTTP client cannot start"));
  Transfer transfer;
  transfer.max_bytes = limits.max_bytes;
  if (extra_authority) transfer.extra_authority = &*extra_authority;
  char error[CURL_ERROR_SIZE] = "";

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(limits.total.count()));
  // Lets libcurl reject an answer whose announced size is already over the limit before any body
  // arrives.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  // Needed when libcurl runs on several threads, since its timeouts would otherwise rely on
  // signals.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The machine itself is never reached through a proxy.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Velquin updater");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  if (extra_authority) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &add_authority);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &transfer);
  }

  const CURLcode done = curl_easy_perform(c);
  // Both ways of exceeding the limit share one message: the flag set by on_data and libcurl's own
  // size check.
  if (transfer.too_large || done == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(
        fmt::format("{}: the answer is larger than {} bytes", address, limits.max_bytes));
  if (done != CURLE_OK)
    return std::unexpected(
        fmt::format("{}: {}", address, error[0] != '\0' ? error : curl_easy_strerror(done)));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // A status of 0 or any code outside 2xx, such as 404, is an error even though the transfer
  // itself succeeded.
  if (status < 200 || status > 299)
    return std::unexpected(fmt::format("{}: HTTP status {}", address, status));
  return std::move(transfer.body);
}

}  // namespace quillow_desktop::updates
