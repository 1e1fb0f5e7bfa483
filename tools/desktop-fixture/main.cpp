// desktop-fixture FOLDER: writes a fake Claude Desktop folder for tests.

#include <exception>
#include <iostream>
#include <string_view>

#include "desktop_fixture.hpp"

namespace {

constexpr std::string_view usage =
    "usage: desktop-fixture FOLDER\n"
    "Writes a fake Claude Desktop folder for tests into FOLDER (made when missing).\n"
    "A folder whose name starts with \"-\" is given as ./-name.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string_view argument = argc == 2 ? argv[1] : "";
  if (argument == "--help" || argument == "-h") {
    std::cout << usage;
    return 0;
  }
  if (argc != 2 || argument.empty() || argument.starts_with('-')) {
    if (argument.starts_with('-'))
      std::cerr << "desktop-fixture: unknown option " << argument << "\n";
    std::cerr << usage;
    return 2;
  }
  try {
    quillow_tools::desktop_fixture::write_desktop_folder(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "desktop-fixture: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
