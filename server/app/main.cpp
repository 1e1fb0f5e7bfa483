// velquin-server: the server alone, without the desktop shell. Reads its
// configuration from the environment, binds 127.0.0.1 at the port and serves
// until it is stopped. Any start-up failure is printed and ends the process
// with a non-zero status.

#include "runtime/asio.hpp"

#include <exception>
#include <expected>
#include <future>
#include <iostream>

#include "serve/end_process.hpp"
#include "serve/serve.hpp"

namespace {

using quillow_server::Config;
using quillow_server::ServeError;

// Says why and ends the process at once (quillow_server::end_process): the
// server has no orderly stop, and its watchers and blocking jobs may still
// run.
[[noreturn]] void fail(const std::string& text) {
  std::cerr << "The server stopped: " << text << std::endl;
  quillow_server::end_process(1);
}

}  // namespace

int main() {
  const auto environment = quillow_server::Environment::of_process();
  auto data_dir = quillow_server::default_data_dir(environment);
  if (!data_dir) fail(data_dir.error());
  auto config = Config::from(environment, std::move(*data_dir));
  if (!config) fail(config.error());

  quillow_server::Runtime runtime;
  auto listener = quillow_server::bind(runtime.io().get_executor(), config->port);
  if (!listener) {
    std::cerr << "Port " << config->port << " is taken by something else: " << listener.error().text
              << std::endl;
    quillow_server::end_process(1);
  }
  const auto port = listener->local_endpoint().port();

  std::promise<std::expected<void, ServeError>> ended;
  // Said once the stores have opened: a start that fails says only why.
  auto started = [port] {
    std::cout << "Velquin is serving on http://127.0.0.1:" << port << "/" << std::endl;
  };
  boost::asio::co_spawn(
      runtime.io(),
      quillow_server::serve(runtime, std::move(*config), std::move(*listener), started),
      [&](std::exception_ptr thrown, std::expected<void, ServeError> result) {
        if (thrown) {
          try {
            std::rethrow_exception(thrown);
          } catch (const std::exception& e) {
            result = std::unexpected(ServeError{{}, e.what()});
          }
        }
        ended.set_value(std::move(result));
      });

  auto result = ended.get_future().get();
  runtime.stop();
  if (!result) fail(result.error().text);
  fail("serving ended");
}
