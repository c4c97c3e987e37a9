// The machine's screen as plain data: colour indices, the colour registers and the drawing
// state. The drawing operations of graphics.h work on the one screen(); a back end only reads
// it (to present it) and loads the colour registers.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

constexpr int screen_width = 800;
constexpr int screen_height = 600;

struct draw_state {
    int color = 255;
    int fill_pattern = 1; // SOLID_FILL
    int fill_color = 255;
    int line_style = 0; // SOLID_LINE
    unsigned line_pattern = 0xFFFF;
    int line_thickness = 1;
    int font = 0;      // DEFAULT_FONT
    int direction = 0; // HORIZ_DIR
    int charsize = 1;
    int horiz = 0; // LEFT_TEXT
    int vert = 2;  // TOP_TEXT
};

struct row_band {
    int top, bottom; // inclusive; empty when top > bottom
    bool empty() const { return top > bottom; }
};

// Columns left..right of rows top..bottom, inclusive; empty when top > bottom.
struct screen_area {
    int left, top, right, bottom;
    bool empty() const { return top > bottom || left > right; }
    row_band rows() const { return {top, bottom}; }
};

// The areas changed since a back end last took them: at most `most`, apart from one another
// (areas that meet or overlap become one, and so do the two nearest when there would be more).
struct changed_areas {
    static constexpr int most = 4;
    std::array<screen_area, most> area{};
    int count = 0;
    // The smallest area that holds them all.
    screen_area bounds() const;
};

struct screen_t {
    std::array<std::uint8_t, screen_width * screen_height> pixels{};
    // 256 colour registers, three 6-bit components (red, green, blue) each.
    std::array<std::uint8_t, 768> palette{};
    draw_state state;
    // Bumped by every change of the pixels or of the palette, so that a back end presents
    // the screen only when it has changed.
    std::uint64_t generation = 0;
    // These areas hold every pixel changed since a back end last took them (take_dirty_areas,
    // take_dirty_area, take_dirty_rows). A palette change marks the whole screen.
    changed_areas dirty{{screen_area{0, 0, screen_width - 1, screen_height - 1}}, 1};
    bool graphics_on = false;
    // False while nobody looks at the screen (a batch replication's run): the drawing
    // operations then change nothing, and reading pixels gives what was there before.
    bool drawing = true;
};

// The one screen, defined once; screen() is inline because drawing asks for it on every row.
extern screen_t the_screen;
inline screen_t& screen() {
    return the_screen;
}

// Marks rows y0..y1 (either order, clamped to the screen) as changed and bumps the generation.
void mark_changed(int y0 = 0, int y1 = screen_height - 1);
// Marks columns x0..x1 of rows y0..y1 (either order, clamped to the screen) as changed and
// bumps the generation.
void mark_changed_area(long long x0, long long y0, long long x1, long long y1);
// The rows changed since the last call, which leaves the screen unchanged (for a back end that
// presents whole rows).
row_band take_dirty_rows();
// The same with the columns: the smallest area that holds every pixel changed since the last
// take.
screen_area take_dirty_area();
// The same as a few areas apart, for a back end that presents only them.
changed_areas take_dirty_areas();

// The standard VGA 256-colour default palette, 6-bit components.
const std::array<std::uint8_t, 768>& default_palette();

// What initgraph does to the screen: blank it, load the default palette and reset the
// drawing state.
void reset_screen();

} // namespace platform
