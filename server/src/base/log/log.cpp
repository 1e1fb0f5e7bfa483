/*
 * Keeps one process-wide registry of named spdlog loggers that share one sink list, all under one
 * mutex. logger makes each name once and returns that same logger from then on, while set_sinks
 * and flush walk every registered logger.
 */
#include "log/log.hpp"

#include <mutex>
#include <string>
#include <unordered_map>

#include <spdlog/sinks/stdout_sinks.h>

namespace quillow_server::log {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stdout_sink_mt>()};
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: loggers are used until exit
  return *r;
}

}  // namespace

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // try_emplace inserts an empty pointer only for a new name, so a repeated target gets back its
  // existing logger.
  auto [it, inserted] = r.loggers.try_emplace(std::string(target));
  if (inserted) {
    it->second = std::make_shared<spdlog::logger>(it->first, r.sinks.begin(), r.sinks.end());
    // New loggers drop records below warn.
    it->second->set_level(spdlog::level::warn);
  }
  return it->second;
}

void set_sinks(std::vector<spdlog::sink_ptr> sinks) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks = std::move(sinks);
  for (auto& [name, l] : r.loggers)
    l->sinks() = r.sinks;
}

void flush() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& [name, l] : r.loggers)
    l->flush();
}

}  // namespace quillow_server::log
