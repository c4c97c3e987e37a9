/*
 * Keeps a picture as a list of shapes and replays that list on demand, either through the screen
 * library's calls for a PNG or through cairo for SVG and PDF. The adding methods only append to
 * shapes_; nothing is drawn until an output is asked for, and as the replay leaves the list alone,
 * one drawing can give several outputs. Both replays go in the order of adding, so a later shape
 * covers an earlier one. The screen library's current font is shared state: code that changes it
 * sets the plain font again afterwards.
 */
#include "experiments/drawing.h"

#include "platform/headless/screen256.h"
#include "platform/machine/graphics.h"
#include "platform/machine/png_writer.h"
#include "platform/machine/screen.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace experiments {

// The reference points into shapes_, so it holds only until the next shape is added; callers fill
// in the remaining fields at once.
drawing::shape& drawing::add(kind k, int x1, int y1, int x2, int y2, int colour) {
    shape& s = shapes_.emplace_back();
    s.k = k;
    s.x1 = x1;
    s.y1 = y1;
    s.x2 = x2;
    s.y2 = y2;
    s.colour = colour;
    return s;
}

// Sorts the corners so that x1 <= x2 and y1 <= y2. pixels() and hatched() count on it: with top
// below bottom, hatched() would find no rows to colour.
void drawing::box(int left, int top, int right, int bottom, int colour, fill f) {
    add(kind::box, std::min(left, right), std::min(top, bottom), std::max(left, right),
        std::max(top, bottom), colour)
        .pattern = f;
}

void drawing::line(int x1, int y1, int x2, int y2, int colour, bool thick) {
    add(kind::line, x1, y1, x2, y2, colour).thick = thick;
}

void drawing::text(int x, int y, const std::string& words, int colour, align a, font f,
                   bool upwards) {
    shape& s = add(kind::text, x, y, 0, 0, colour);
    s.upwards = upwards;
    s.a = a;
    s.f = f;
    s.words = words;
}

// Goes through box() for the sorted corners and the pattern, then turns the shape just added into
// a bar.
void drawing::bar3d(int left, int top, int right, int bottom, int depth, int outline, int colour,
                    fill f) {
    box(left, top, right, bottom, colour, f);
    shape& s = shapes_.back();
    s.k = kind::bar3d;
    s.depth = depth;
    s.outline = outline;
}

// A bar counts by its outline, not its face, and boxes and texts are left out. The colours come in
// the order of first use.
std::vector<int> drawing::line_colours() const {
    std::vector<int> colours;
    for (const shape& s : shapes_)
        if ((s.k == kind::line || s.k == kind::bar3d) &&
            std::find(colours.begin(), colours.end(), s.k == kind::line ? s.colour : s.outline) ==
                colours.end())
            colours.push_back(s.k == kind::line ? s.colour : s.outline);
    return colours;
}

std::vector<std::string> drawing::words() const {
    std::vector<std::string> all;
    for (const shape& s : shapes_)
        if (s.k == kind::text) all.push_back(s.words);
    return all;
}

namespace {

void set_font(drawing::font f, bool upwards) {
    settextstyle(f == drawing::font::triplex ? TRIPLEX_FONT : DEFAULT_FONT,
                 upwards ? VERT_DIR : HORIZ_DIR, 1);
}

} // namespace

// The plain font needs no measuring: 8 pixels a char, so "peak" is 32 wide. The triplex font's
// widths vary, so the screen library measures them with that font set.
int drawing::text_width(const std::string& words, font f) {
    if (f == font::plain) return 8 * static_cast<int>(words.size());
    set_font(f, false);
    const int w = textwidth(words.c_str());
    set_font(font::plain, false);
    return w;
}

// The palette holds three values of 0 to 63 a colour. Multiplying before dividing keeps the full
// range: 63 gives 255, 32 gives 129. The mask keeps the index within 256 colours.
std::array<std::uint8_t, 3> drawing::rgb(int colour) {
    const auto& p = platform::default_palette();
    std::array<std::uint8_t, 3> c{};
    for (std::size_t k = 0; k < 3; ++k)
        c[k] =
            static_cast<std::uint8_t>(p[static_cast<std::size_t>(colour & 255) * 3 + k] * 255 / 63);
    return c;
}

void drawing::draw_on_screen() const {
    headless::start_graphics();
    settextjustify(LEFT_TEXT, TOP_TEXT);
    for (const shape& s : shapes_) {
        switch (s.k) {
        case kind::box:
            setfillstyle(s.pattern == fill::hatched ? LINE_FILL : SOLID_FILL, s.colour);
            ::bar(s.x1, s.y1, s.x2, s.y2);
            break;
        case kind::line:
            setcolor(s.colour);
            setlinestyle(SOLID_LINE, 1, s.thick ? THICK_WIDTH : NORM_WIDTH);
            ::line(s.x1, s.y1, s.x2, s.y2);
            // The line style outlasts the call, and bar3d outlines in the current one: a bar after
            // a thick line would get thick edges without this.
            setlinestyle(SOLID_LINE, 1, NORM_WIDTH);
            break;
        case kind::text: {
            setcolor(s.colour);
            set_font(s.f, s.upwards);
            const int x = s.a == align::centre ? s.x1 - textwidth(s.words.c_str()) / 2 : s.x1;
            outtextxy(x, s.y1, s.words.c_str());
            set_font(font::plain, false);
            break;
        }
        case kind::bar3d:
            setcolor(s.outline);
            setfillstyle(s.pattern == fill::hatched ? LINE_FILL : SOLID_FILL, s.colour);
            ::bar3d(s.x1, s.y2, s.x2, s.y1, s.depth, 1);
            break;
        }
    }
}

bool drawing::write_png(const std::string& path) const {
    draw_on_screen();
    return platform::write_png(path, platform::screen());
}

namespace {

// cairo's write callback: the closure is the string that collects the document, which arrives in
// pieces, so the string must outlive the surface's last write.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void set_colour(cairo_t* cr, int colour) {
    const auto c = drawing::rgb(colour);
    cairo_set_source_rgb(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
}

// A pixel's square, from its corner.
void pixels(cairo_t* cr, int left, int top, int right, int bottom) {
    // Both corners lie inside, hence the + 1: columns 10 to 12 are three pixels, from x = 10 to x
    // = 13.
    cairo_rectangle(cr, left, top, right - left + 1, bottom - top + 1);
}

// The screen's rows of a hatched fill: the colour on rows 0 and 1 of every 4, black between.
void hatched(cairo_t* cr, int left, int top, int right, int bottom, int colour) {
    set_colour(cr, 0);
    pixels(cr, left, top, right, bottom);
    cairo_fill(cr);
    set_colour(cr, colour);
    // Rows are chosen by their place on the screen, not in the box, so the stripes of neighbouring
    // boxes line up. From top 5 to bottom 12 the coloured rows are 5, 8 and 9, and 12.
    for (int y = top; y <= bottom; ++y)
        if ((y & 2) == 0) {
            // An even row takes the next one with it in a single rectangle, cut off at the bottom;
            // setting y to the last row keeps that one from being added again.
            const int last = std::min(bottom, (y & 1) == 0 ? y + 1 : y);
            pixels(cr, left, y, right, last);
            y = last;
        }
    cairo_fill(cr);
}

// A line through the pixels' centres, covering its end pixels: added to the path, stroked by
// stroke() (consecutive lines of one colour and width are one path).
void add_line(cairo_t* cr, double x1, double y1, double x2, double y2) {
    cairo_move_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_line_to(cr, x2 + 0.5, y2 + 0.5);
}
// A square cap adds half the width at each end: from column 10 to 12 the path runs from 10.5 to
// 12.5 and the stroke from 10 to 13. Stroking also empties the path for the next lines.
void stroke(cairo_t* cr, double width) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_stroke(cr);
}
void stroke(cairo_t* cr, double x1, double y1, double x2, double y2, double width) {
    add_line(cr, x1, y1, x2, y2);
    stroke(cr, width);
}

// The screen's fonts as faces of the same measure: the 8 x 8 font as a monospaced face whose
// letters are as wide, the triplex font as a serif one of its height.
struct face {
    const char* family;
    double size, baseline; // baseline: below the text's top
};
// The triplex measures come from the screen's own font, so graphics must be started first. A
// height of 20 gives size 21 and a baseline 17 below the top.
face face_of(drawing::font f) {
    if (f == drawing::font::plain) return {"DejaVu Sans Mono", 12.5, 7.5};
    set_font(f, false);
    const double h = textheight("M");
    set_font(drawing::font::plain, false);
    return {"DejaVu Serif", h * 1.05, h * 0.85};
}

// cairo's caches of fonts and fontconfig's configuration, which would last the process out,
// given back when it ends (no drawing is under way then).
void release_fonts() {
    // cairo goes first, since its cached fonts hold fontconfig objects that FcFini would otherwise
    // find still in use.
    cairo_debug_reset_static_data();
    FcFini();
}

} // namespace

std::string drawing::vector_file(bool pdf) const {
    // A static's initialiser runs once, so the release is registered on the first call only,
    // however many files are made.
    static const bool released_at_exit = std::atexit(release_fonts) == 0;
    (void)released_at_exit;
    headless::start_graphics(); // for the triplex font's measure
    std::string out;
    // A PDF in points: the screen's 800 pixels across 6.67 inches (480 points).
    constexpr double pdf_scale = 0.6;
    cairo_surface_t* surface =
        pdf ? cairo_pdf_surface_create_for_stream(append, &out, width * pdf_scale,
                                                  height * pdf_scale)
            : cairo_svg_surface_create_for_stream(append, &out, width, height);
    if (pdf) {
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "fuelsim");
        // No date: the same results give the same file.
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "");
    } else {
        cairo_svg_surface_restrict_to_version(surface, CAIRO_SVG_VERSION_1_1);
        cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
    }
    cairo_t* cr = cairo_create(surface);
    // Lets shapes keep their screen coordinates: 800 x 600 becomes 480 x 360 points, and line
    // widths shrink alike.
    if (pdf) cairo_scale(cr, pdf_scale, pdf_scale);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // A box's or a bar's face, in its colour or hatched.
    auto fill_box = [cr](const shape& s) {
        if (s.pattern == fill::hatched) {
            hatched(cr, s.x1, s.y1, s.x2, s.y2, s.colour);
        } else {
            set_colour(cr, s.colour);
            pixels(cr, s.x1, s.y1, s.x2, s.y2);
            cairo_fill(cr);
        }
    };
    for (std::size_t at = 0; at < shapes_.size(); ++at) {
        const shape& s = shapes_[at];
        switch (s.k) {
        case kind::box: fill_box(s); break;
        case kind::line: {
            set_colour(cr, s.colour);
            add_line(cr, s.x1, s.y1, s.x2, s.y2);
            // The path is stroked as soon as the next shape is not a line of the same colour and
            // width, or there is none. Left pending, it would be filled along with a following
            // box, or lost at the end.
            const shape* next = at + 1 < shapes_.size() ? &shapes_[at + 1] : nullptr;
            if (next == nullptr || next->k != kind::line || next->colour != s.colour ||
                next->thick != s.thick)
                stroke(cr, s.thick ? 3 : 1);
            break;
        }
        case kind::text: {
            const face fc = face_of(s.f);
            cairo_select_font_face(cr, fc.family, CAIRO_FONT_SLANT_NORMAL,
                                   CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(cr, fc.size);
            cairo_text_extents_t e;
            cairo_text_extents(cr, s.words.c_str(), &e);
            // Measured along the baseline once face and size are set: an advance of 60 starts a
            // centred text at -30.
            const double start = s.a == align::centre ? -e.x_advance / 2 : 0;
            set_colour(cr, s.colour);
            cairo_save(cr);
            // The quarter turn makes the text's own x axis point up the screen, with its baseline
            // to the right of x1. Saving and restoring keep the move and the turn from the shapes
            // that follow.
            if (s.upwards) {
                cairo_translate(cr, s.x1 + fc.baseline, s.y1 + 1);
                cairo_rotate(cr, -M_PI / 2);
            } else {
                cairo_translate(cr, s.x1, s.y1 + fc.baseline);
            }
            cairo_move_to(cr, start, 0);
            cairo_show_text(cr, s.words.c_str());
            cairo_restore(cr);
            break;
        }
        case kind::bar3d: {
            fill_box(s);
            set_colour(cr, s.outline);
            const int l = s.x1, t = s.y1, r = s.x2, b = s.y2;
            // The side recedes to the right by the depth and up by three quarters of it, rounded
            // down: a depth of 10 goes up 7.
            const int dx = s.depth, dy = s.depth * 3 / 4;
            const int lines[][4] = {
                {l, t, r, t},           {r, t, r, b},           {r, b, l, b},
                {l, b, l, t},           {r, b, r + dx, b - dy}, {r + dx, b - dy, r + dx, t - dy},
                {r, t, r + dx, t - dy}, {l, t, l + dx, t - dy}, {l + dx, t - dy, r + dx, t - dy}};
            // The first four edges are the front's. At depth 0 the other five would shrink to
            // points or repeat front edges, so they are skipped.
            for (std::size_t k = 0; k < std::size(lines); ++k)
                if (k < 4 || dx != 0)
                    stroke(cr, lines[k][0], lines[k][1], lines[k][2], lines[k][3], 1);
            break;
        }
        }
    }
    cairo_destroy(cr);
    // Finishing writes what is left of the document into out, so the status is read only after it,
    // and before the surface is given up.
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    // A failure gives an empty string rather than part of a document; svg() and pdf() pass it on.
    if (!ok) out.clear();
    return out;
}

std::string drawing::svg() const {
    return vector_file(false);
}

std::string drawing::pdf() const {
    return vector_file(true);
}

} // namespace experiments
