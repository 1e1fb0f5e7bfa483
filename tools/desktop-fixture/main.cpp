// desktop-fixture FOLDER: writes a fake Claude Desktop folder for tests.

#include <exception>
#include <iostream>

#include "desktop_fixture.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: desktop-fixture FOLDER\n";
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
