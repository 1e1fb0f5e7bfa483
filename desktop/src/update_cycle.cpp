/*
 * Supplies the update cycle for builds with no release host: every call other than `start` and
 * `on_update_clicked` does nothing.
 */
#include "update_cycle.hpp"

#include <fmt/format.h>

#include "context.hpp"
#include "log/log.hpp"

namespace quillow_desktop::main {

namespace {

class NotConfigured final : public UpdateCycle {
 public:
  explicit NotConfigured(std::function<void(std::string)> set_item_text)
      : set_item_text_(std::move(set_item_text)) {}
  // A build without a release host is made so on purpose: nothing to warn of.
  void start() override {
    quillow_server::log::logger("quillow_desktop::updates")
        ->info("updates are not configured in this build");
  }
  void wake() override {}
  void on_close_requested(std::string_view) override {}
  void on_update_clicked() override {
    // A click answers with this build's version as up to date; without a callback it does nothing.
    if (set_item_text_) set_item_text_(fmt::format("Up to Date ({})", version));
  }
  void on_offer_wanted() override {}
  void restart(bool) override {}

 private:
  // Empty when the factory was called without a callback.
  const std::function<void(std::string)> set_item_text_;
};

}  // namespace

std::unique_ptr<UpdateCycle> updates_not_configured(
    std::function<void(std::string)> set_item_text) {
  return std::make_unique<NotConfigured>(std::move(set_item_text));
}

}  // namespace quillow_desktop::main
