// desktop-fixture FOLDER [--sessions N ...]: writes a fake Claude Desktop
// folder for tests, and for benchmarks one as large as a heavy user's.

#include <charconv>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop_fixture.hpp"

namespace {

namespace fx = quillow_tools::desktop_fixture;

// The same text is printed for --help on stdout and after every refusal on stderr.
constexpr std::string_view usage =
    "usage: desktop-fixture FOLDER [--sessions N] [--archived N] [--children N]\n"
    "                              [--unread N] [--artifacts N]\n"
    "Writes a fake Claude Desktop folder for tests into FOLDER (made when missing).\n"
    "A folder whose name starts with \"-\" is given as ./-name.\n"
    "--sessions N adds N sessions to the first scope; of those, --archived,\n"
    "--children (spawned from the session before), --unread and --artifacts\n"
    "(one published artifact each) pick that many, spread evenly.\n";

// from_chars accepts a leading minus, so negatives are rejected separately. It also fails on
// overflow, and the end check rejects trailing text like "12x".
std::optional<int> count_of(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Returns exit status 2 for bad usage, kept apart from status 1 for write failures.
int refuse(std::string_view why) {
  std::cerr << "desktop-fixture: " << why << "\n" << usage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is recognized only as the first argument.
  const std::string_view first = argc >= 2 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::cout << usage;
    return 0;
  }
  std::string_view folder;
  fx::Scale scale;
  const std::pair<std::string_view, int fx::Scale::*> counts[] = {
      {"--sessions", &fx::Scale::sessions},   {"--archived", &fx::Scale::archived},
      {"--children", &fx::Scale::children},   {"--unread", &fx::Scale::unread},
      {"--artifacts", &fx::Scale::artifacts},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // Any argument not starting with '-' is the folder; a second folder or an empty argument is
    // refused.
    if (!argument.starts_with('-')) {
      if (!folder.empty() || argument.empty()) return refuse("one folder, please");
      folder = argument;
      continue;
    }
    // Each option name maps to a pointer to the Scale member it sets.
    int fx::Scale::*field = nullptr;
    for (const auto& [name, member] : counts)
      if (argument == name) field = member;
    if (field == nullptr) return refuse("unknown option " + std::string(argument));
    // The count must be the next argument, so a missing or bad value refuses. ++i then skips it,
    // and a repeated option keeps its last value.
    const auto value = i + 1 < argc ? count_of(argv[i + 1]) : std::nullopt;
    if (!value) return refuse(std::string(argument) + " needs a count");
    scale.*field = *value;
    ++i;
  }
  if (folder.empty()) return refuse("no folder given");
  // Write errors end with status 1 after printing only the exception message.
  try {
    fx::write_desktop_folder(folder, scale);
  } catch (const std::exception& e) {
    std::cerr << "desktop-fixture: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
