// PNG pictures of the screen, as it shows through the colour registers in force.
#pragma once

#include "platform/machine/screen.h"

#include <cstdint>
#include <string>

namespace platform {

// A 6-bit colour register component as an 8-bit one (0 -> 0, 63 -> 255). The window and the
// PNG pictures use the same conversion, so a screenshot shows exactly what the window shows.
constexpr std::uint8_t dac_to_8bit(std::uint8_t v) {
    v &= 63;
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// Writes the screen as an 800 x 600 colour-mapped PNG into PATH, made anew or replacing a
// regular file of that name. A symbolic link is never written through, and a FIFO, a device
// or a socket of that name is refused at once, without waiting on it. Returns false (with the
// reason in ERROR, when given, and errno set) when the file cannot be written; a picture that
// cannot be written whole leaves no file.
bool write_png(const std::string& path, const screen_t& s, std::string* error = nullptr);

// A picture written under a name of its own.
struct new_png {
    bool saved = false;
    std::string name;  // the name written, or the one that failed
    std::string error; // why it failed ("Permission denied")
};

// Writes the screen as write_png does, under the first of STEM.png, STEM-2.png, STEM-3.png, ...
// that is free. Each is created anew, never opened when it is there: a file of that name is
// kept as it is and a symbolic link is never written through, even one whose target is
// missing. A picture that cannot be written whole leaves no file.
new_png write_new_png(const std::string& stem, const screen_t& s);

} // namespace platform
