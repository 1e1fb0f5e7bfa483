#include "settings/settings.hpp"

#include <utility>

namespace quillow_server::json_store {

std::expected<contract::Settings, json::Error> PayloadFormat<contract::Settings>::read(
    const json::MemberList& members) {
  static constexpr json::Field kFields[] = {{"ticketLinks", json::Presence::required}};
  static constexpr json::RecordShape kShape{
      .name = "Settings", .fields = kFields, .unlisted = json::Unlisted::ignore};
  contract::Settings out;
  auto source = json::ValueSource::of_members(members);
  auto done = source.read_record(kShape, [&](json::ValueSource& links, std::size_t) {
    return links.read_list([&](json::ValueSource& element, std::size_t) -> json::Status {
      auto link = contract::read_from<contract::TicketLink>(element);
      if (!link) return std::unexpected(std::move(link.error()));
      out.ticket_links.push_back(std::move(*link));
      return {};
    });
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

void PayloadFormat<contract::Settings>::write(const contract::Settings& payload,
                                              json::Writer& out) {
  out.key("ticketLinks");
  out.begin_array();
  for (const auto& link : payload.ticket_links)
    contract::write(out, link);
  out.end_array();
}

}  // namespace quillow_server::json_store

namespace quillow_server::settings {

std::expected<Settings, json_store::IoError> Settings::open(const std::filesystem::path& data_dir) {
  auto store = Store::open(data_dir / "settings.json", contract::Settings{});
  if (!store) return std::unexpected(std::move(store.error()));
  return Settings(std::move(*store));
}

std::vector<contract::TicketLink> Settings::ticket_links() const {
  return store_.read([](const contract::Settings& s) { return s.ticket_links; });
}

}  // namespace quillow_server::settings
