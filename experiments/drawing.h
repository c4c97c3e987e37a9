// A picture of the experiment described once, as the shapes it is made of on the station's
// 800 x 600 screen, and drawn from that one description twice: on the screen of the headless
// machine for its PNG, pixel for pixel as the station draws, and by cairo as vector files (SVG
// and PDF) for a paper, where each shape keeps its place and colour (the screen's palette).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace experiments {

class drawing {
  public:
    enum class font { plain, triplex }; // the screen's 8 x 8 font, its stroked triplex font
    enum class align { left, centre };  // of a text's start or middle at x
    enum class fill {
        solid,
        hatched
    }; // hatched: the colour on rows 0 and 1 of every 4, black
       // between (the screen's LINE_FILL)
    static constexpr int width = 800, height = 600;

    // A rectangle filled, its corners included.
    void box(int left, int top, int right, int bottom, int colour, fill f = fill::solid);
    // A line of one pixel, or of three (thick) across its length.
    void line(int x1, int y1, int x2, int y2, int colour, bool thick = false);
    // TEXT with its top at row y (read upwards: its left at column x, its start at row y).
    void text(int x, int y, const std::string& text, int colour, align a = align::left,
              font f = font::plain, bool upwards = false);
    // A bar seen from its front and right, as the station's bar3d draws it: the front filled,
    // everything outlined in `outline`, the side and top `depth` deep.
    void bar3d(int left, int top, int right, int bottom, int depth, int outline, int colour,
               fill f);

    // How wide TEXT is on the screen, in pixels.
    static int text_width(const std::string& text, font f = font::plain);

    // The drawing on the headless machine's screen, written as a palette PNG; false when it
    // cannot be written.
    bool write_png(const std::string& path) const;
    // The drawing as an SVG document, and as a PDF one.
    std::string svg() const;
    std::string pdf() const;

    // The colours its lines are drawn in, each once; its texts, in the order drawn.
    std::vector<int> line_colours() const;
    std::vector<std::string> words() const;

    // A colour of the screen's palette as 8-bit red, green and blue.
    static std::array<std::uint8_t, 3> rgb(int colour);

  private:
    enum class kind { box, line, text, bar3d };
    struct shape {
        kind k = kind::box;
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0, depth = 0;
        int colour = 0, outline = 0;
        bool thick = false, upwards = false;
        fill pattern = fill::solid;
        align a = align::left;
        font f = font::plain;
        std::string words;
    };
    std::vector<shape> shapes_;
    // A new shape of kind k at (x1, y1)-(x2, y2) in colour, the rest as a shape starts.
    shape& add(kind k, int x1, int y1, int x2, int y2, int colour);
    void draw_on_screen() const;
    std::string vector_file(bool pdf) const;
};

} // namespace experiments
