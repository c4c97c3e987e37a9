// What the text code shares with the rest of the drawing side.
#pragma once

#include <string>

namespace platform::text {

// The 8 x 8 font, 256 glyphs of eight rows each, top row first, leftmost pixel in the high
// bit. Generated at build time from the console font.
extern const unsigned char font8x8_glyphs[256 * 8];

// The directory the stroked font files are read from (initgraph sets it).
void set_font_dir(const std::string& dir);
const std::string& font_dir();

// Forgets the stroked fonts read so far: the next text reads the font files again, as they
// are then. (Each is otherwise read once per directory and kept.)
void forget_fonts();

} // namespace platform::text
