#include "update_cycle.hpp"

#include "log/log.hpp"

namespace quillow_desktop::main {

namespace {

class NotConfigured final : public UpdateCycle {
 public:
  void start() override {
    quillow_server::log::logger("quillow_desktop::updates")
        ->warn("updates are not configured in this build");
  }
  void wake() override {}
  void on_close_requested(std::string_view) override {}
  void on_update_clicked() override {}
  void on_offer_wanted() override {}
  void restart(bool) override {}
};

}  // namespace

std::unique_ptr<UpdateCycle> updates_not_configured() {
  return std::make_unique<NotConfigured>();
}

}  // namespace quillow_desktop::main
