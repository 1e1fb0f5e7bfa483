#pragma once

// What the shell asks of the update cycle: started once after the server
// start, woken by window focus, told about closes, the menu's update item and
// the pages' update events, and asked to restart into an installed update.
// The shell calls these from the main thread, except `start` (start task).

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quillow_desktop::main {

class UpdateCycle {
 public:
  virtual ~UpdateCycle() = default;
  virtual void start() = 0;
  virtual void wake() = 0;
  virtual void on_close_requested(std::string_view label) = 0;
  virtual void on_update_clicked() = 0;
  virtual void on_offer_wanted() = 0;
  virtual void restart(bool show_window) = 0;
};

// The cycle when no update source is configured: it logs that once at start
// and checks nothing; with no release host there is never anything newer, so
// the menu's update item answers "Up to Date ({version})" through
// `set_item_text`.
std::unique_ptr<UpdateCycle> updates_not_configured(
    std::function<void(std::string)> set_item_text = {});

}  // namespace quillow_desktop::main
