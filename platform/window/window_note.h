// A short note on the window's own pixels, for when its title cannot be seen (full screen):
// in the black bar below or beside the station's screen when one holds it, else over the
// picture's bottom-left corner on a dark box. It is drawn after the screen is scaled, never in
// the screen's memory, so that screenshots and everything else that reads the screen stay the
// station's own. The letters are the machine's 8 x 8 font, enlarged by a whole factor.
#pragma once

#include "platform/window/window_geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The text in lines of at most `columns` characters, broken after a space (which is dropped),
// a '/' or a '-'; a piece longer than a line between those is cut where the line ends.
std::vector<std::string> wrap_note(const std::string& text, int columns);

struct note_layout {
    rect box{0, 0, 0, 0}; // filled dark; the text inside, a padding from its edges
    int scale = 1;        // each pixel of the font as scale x scale window pixels
    std::vector<std::string> lines;
    bool over_picture = false; // on the picture's corner, not in a bar beside it

    bool empty() const { return lines.empty(); }
};

// Where text goes in a window of window_w x window_h pixels whose picture lies at picture: its
// letters about as large as the station's own, smaller when that lets a bar hold it.
note_layout place_note(const std::string& text, int window_w, int window_h, rect picture);

// Draws the note into 32-bit pixels (0xAARRGGBB, pitch bytes a row) of a w x h window.
void draw_note(const note_layout& note, std::uint32_t* pixels, int pitch, int w, int h);

// Fills a rectangle of those pixels with black, as the bars are.
void clear_box(rect box, std::uint32_t* pixels, int pitch, int w, int h);

} // namespace platform
