// Text from a TrueType font through FreeType, blended onto the canvas by glyph coverage.
#pragma once

#include "canvas.h"

#include <string>

namespace artgen {

class Font {
  public:
    // file is a font file name inside the DejaVu font directory; size is in pixels.
    Font(const std::string& file, int size);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    int width(const std::string& text) const;
    int line_height() const;
    // Draws text with its baseline at row y, starting at column x; returns the end column.
    int draw(Canvas& c, int x, int y, const std::string& text, Rgb colour) const;
    int draw_centred(Canvas& c, int cx, int y, const std::string& text, Rgb colour) const {
        return draw(c, cx - width(text) / 2, y, text, colour);
    }

  private:
    struct Impl;
    Impl* impl_;
};

} // namespace artgen
