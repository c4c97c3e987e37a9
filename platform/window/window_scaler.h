// The screen scaled to the window's pixels on the CPU, a changed area at a time: each window
// pixel is a weighted sum of the screen pixels it shows (see scale_mode), worked out once per
// window size, so that presenting a few changed pixels costs only the window pixels showing
// them.
#pragma once

#include "platform/machine/screen.h"
#include "platform/window/window_geometry.h"

#include <cstdint>
#include <vector>

namespace platform {

// The screen pixels, with their weights (in 256ths, summing to 256), that one window column
// or row shows along one axis.
struct filter_taps {
    std::vector<int> first; // per output pixel: index of its first tap in src/weight
    std::vector<int> count; // per output pixel: number of taps
    std::vector<int> src;
    std::vector<int> weight;
};

// The taps of `out` output pixels showing `in` screen pixels.
filter_taps make_taps(scale_mode mode, int in, int out);

// Two rows of pixels blended channel by channel, out = (a * (256 - wb) + b * wb) / 256 rounded
// down, with the weight wb (0..256) of b the same along the row (rows) or one per pixel
// (pixels). The plain versions take a pixel at a time; the others several at once in the
// compiler's vectors, with the very same results.
namespace pair_blend {
void rows_plain(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t wb,
                std::uint32_t* out, int n);
void rows(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t wb, std::uint32_t* out,
          int n);
void pixels_plain(const std::uint32_t* a, const std::uint32_t* b, const std::uint16_t* wb,
                  std::uint32_t* out, int n);
void pixels(const std::uint32_t* a, const std::uint32_t* b, const std::uint16_t* wb,
            std::uint32_t* out, int n);
} // namespace pair_blend

class scaler {
  public:
    // A window of w x h pixels; everything is drawn afresh at the next render.
    void configure(scale_mode mode, int w, int h);
    rect picture() const { return pic; }
    int width() const { return out_w; }
    int height() const { return out_h; }
    // True until the render after a configure, which draws the whole window.
    bool drawing_all() const { return fresh; }
    // Draws the window pixels that show the screen area src into out (out_pitch bytes a row,
    // 32-bit pixels as lut gives them) and returns the window rectangle they lie in: only the
    // picture columns and rows whose screen pixels lie in src are worked out again. After a
    // configure, the whole window (black around the picture). Empty in, empty out (w or h 0).
    rect render(const std::uint8_t* pixels, const std::uint32_t* lut, screen_area src, void* out,
                int out_pitch);
    // The same for whole screen rows src (inclusive band); returns the window rows drawn.
    row_band render(const std::uint8_t* pixels, const std::uint32_t* lut, row_band src, void* out,
                    int out_pitch);

  private:
    // The picture's columns u0..u1 and rows v0..v1 drawn again, with the screen's rows
    // src_top..src_bottom scaled across again first.
    struct work {
        int src_top, src_bottom, u0, u1, v0, v1;
    };
    void render_pairs(const std::uint8_t* pixels, const std::uint32_t* lut, const work& w,
                      std::uint8_t* out_bytes, int out_pitch);
    void render_general(const std::uint8_t* pixels, const std::uint32_t* lut, const work& w,
                        std::uint8_t* out_bytes, int out_pitch);
    // Down: row(v, o, x0, x1) for each of w's picture rows v that the window shows, with o that
    // window row's pixels and x0..x1 - 1 the window columns that show w's columns.
    template <class Row>
    void each_window_row(const work& w, std::uint8_t* out_bytes, int out_pitch, Row&& row) const;
    scale_mode mode = scale_mode::sharp;
    int out_w = 0, out_h = 0;
    rect pic{0, 0, 0, 0};
    filter_taps xt, yt;
    // Per screen column, the first and last picture column whose taps take it (first > last
    // for a column no picture column shows); the same for the rows.
    std::vector<int> col_first, col_last, row_first, row_last;
    // The screen's rows scaled across to the picture's width, kept for rows that did not
    // change.
    std::vector<std::uint32_t> across;
    // The same taps as pairs when no pixel has more than two (every size from 1x up):
    // source a, source b and b's weight.
    struct pair_taps {
        std::vector<int> a, b, wb;
    };
    pair_taps xp, yp;
    // Across, b's weight of each picture column, and the two colours of every column of the
    // row under way.
    std::vector<std::uint16_t> xwb;
    bool across_whole = false; // every weight across is 0: each column one screen pixel
    std::vector<std::uint32_t> row_a, row_b;
    bool pairs = false;
    bool identity = false;
    std::vector<std::uint32_t> tap_colours;
    std::vector<const std::uint32_t*> tap_rows;
    bool fresh = true;
};

} // namespace platform
