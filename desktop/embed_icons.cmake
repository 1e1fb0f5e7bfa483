# Writes OUT, a C++ file holding the bytes of WINDOW_ICON and TRAY_ICON.
function(bytes_of file out)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," list "${hex}")
  set(${out} "${list}" PARENT_SCOPE)
endfunction()
bytes_of(${WINDOW_ICON} window_bytes)
bytes_of(${TRAY_ICON} tray_bytes)
file(WRITE ${OUT} "// Generated from desktop/icons; do not edit.
#include \"icons.hpp\"

namespace quillow_desktop::icons {
namespace {
constexpr unsigned char window_png[] = {${window_bytes}};
constexpr unsigned char tray_png[] = {${tray_bytes}};
}  // namespace
std::span<const unsigned char> window_icon() { return window_png; }
std::span<const unsigned char> tray_icon() { return tray_png; }
}  // namespace quillow_desktop::icons
")
