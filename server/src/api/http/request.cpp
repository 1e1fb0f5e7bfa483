/*
 * Holds the parts of a request that a handler reads, and forwards body reads and budget
 * reservations to the connection's BodySource. When there is no source, it answers as if the body
 * were empty.
 */
#include "http/request.hpp"

#include <utility>

namespace quillow_server::api {

Request::Request(const Header& header, std::string_view path, std::optional<std::string_view> query,
                 Captures captures, BodySource* body, std::size_t body_limit)
    : header_(header),
      path_(path),
      query_(query),
      captures_(std::move(captures)),
      body_(body),
      body_limit_(body_limit) {
  // params_ holds views of the strings owned by captures_, so it is built only after captures_ has
  // been moved into place and must not outlive it.
  params_.reserve(captures_.size());
  for (const auto& [name, value] : captures_)
    params_.emplace_back(name, value);
}

std::string_view Request::target() const {
  return std_view(header_.target());
}

std::optional<std::string_view> Request::header(http::field field) const {
  auto it = header_.find(field);
  if (it == header_.end()) return std::nullopt;
  return std_view(it->value());
}

std::optional<std::string_view> Request::capture(std::string_view name) const {
  // A linear scan returns the first capture with that name.
  for (const auto& [n, v] : captures_)
    if (n == name) return std::string_view(v);
  return std::nullopt;
}

asio::awaitable<std::expected<std::string_view, error::ApiError>> Request::body() {
  if (body_ == nullptr) co_return std::string_view{};
  co_return co_await body_->read_body(body_limit_);
}

asio::awaitable<std::expected<BodyBudget::Lease, Response>> Request::reserve(std::size_t bytes) {
  // Without a body source, an empty lease is given back, so the caller goes on without waiting.
  if (body_ == nullptr) co_return BodyBudget::Lease{};
  co_return co_await body_->reserve(bytes);
}

std::string_view trim_blanks(std::string_view value) {
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!value.empty() && is_blank(value.front()))
    value.remove_prefix(1);
  while (!value.empty() && is_blank(value.back()))
    value.remove_suffix(1);
  return value;
}

}  // namespace quillow_server::api
