#pragma once

// The application's images, built into the program.

#include <span>

namespace quillow_desktop::icons {

std::span<const unsigned char> window_icon();  // 32 x 32 RGBA PNG
std::span<const unsigned char> tray_icon();    // 44 x 32 RGBA PNG, black glyph

}  // namespace quillow_desktop::icons
