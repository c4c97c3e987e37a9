#include "platform/window/window_note.h"

#include "platform/machine/screen.h"
#include "platform/machine/text.h"

#include <algorithm>
#include <cstddef>

namespace platform {

namespace {

constexpr std::uint32_t note_ink = 0xFFFFFFFFU;
constexpr std::uint32_t note_paper = 0xFF000000U; // the bars' black
// In pixels of the font: the room between the box's edge and the text, and a line's height.
constexpr int padding = 4;
constexpr int line_pitch = 10;
// More lines than this, or narrower ones, are no longer a note one reads at a glance.
constexpr std::size_t most_lines = 4;
constexpr int fewest_columns = 12;

// The text as the font's glyphs: a character beyond ASCII, which the font cannot be relied on
// to have, shows as '?'.
std::string glyphs_of(const std::string& text) {
    std::string glyphs;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 && c < 0xC0) continue; // the rest of a character already shown
        glyphs += c >= ' ' && c < 0x7F ? ch : '?';
    }
    return glyphs;
}

struct span {
    int first, last; // inclusive; empty when last < first
};

span clip(int at, int size, int limit) {
    return {std::max(at, 0), std::min(at + size, limit) - 1};
}

void fill(rect r, std::uint32_t colour, std::uint32_t* pixels, int pitch, int w, int h) {
    const span xs = clip(r.x, r.w, w), ys = clip(r.y, r.h, h);
    for (int y = ys.first; y <= ys.last; ++y) {
        std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * (pitch / 4);
        std::fill(row + xs.first, row + xs.last + 1, colour);
    }
}

// The box that holds lines at scale k, with its bottom-left corner at the area's.
rect box_for(const std::vector<std::string>& lines, int k, rect area) {
    std::size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    const int w = (2 * padding + 8 * static_cast<int>(longest)) * k;
    const int h = (2 * padding + line_pitch * static_cast<int>(lines.size()) - 2) * k;
    return {area.x, area.y + area.h - h, w, h};
}

} // namespace

std::vector<std::string> wrap_note(const std::string& text, int columns) {
    const auto width = static_cast<std::size_t>(std::max(columns, 1));
    std::vector<std::string> lines;
    std::string line;
    auto flush = [&] {
        if (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        line.clear();
    };
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find_first_of(" /-", at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string piece = text.substr(at, end - at);
        at = end;
        // A space at a line's end takes no room.
        std::size_t room = piece.back() == ' ' ? piece.size() - 1 : piece.size();
        if (line.size() + room > width) flush();
        for (; room > width; room -= width) {
            lines.push_back(piece.substr(0, width));
            piece.erase(0, width);
        }
        line += piece;
    }
    flush();
    return lines;
}

note_layout place_note(const std::string& text, int window_w, int window_h, rect picture) {
    const std::string glyphs = glyphs_of(text);
    if (glyphs.empty() || window_w <= 0 || window_h <= 0) return {};
    const int below = picture.y + picture.h;
    const span pic_x = clip(picture.x, picture.w, window_w);
    const span pic_y = clip(picture.y, picture.h, window_h);
    struct area {
        rect r;
        bool over_picture;
    };
    const area areas[] = {
        {{0, below, window_w, window_h - below}, false},
        {{0, 0, picture.x, window_h}, false},
        {{pic_x.first, pic_y.first, pic_x.last - pic_x.first + 1, pic_y.last - pic_y.first + 1},
         true},
    };
    // The station's letters are 8 screen pixels high: about as large as they are shown.
    const int as_large = std::max(1, (picture.h + screen_height / 2) / screen_height);
    for (const area& a : areas) {
        for (int k = as_large; k >= 1; --k) {
            const int columns = (a.r.w / k - 2 * padding) / 8;
            if (columns < fewest_columns) continue;
            std::vector<std::string> lines = wrap_note(glyphs, columns);
            const rect box = box_for(lines, k, a.r);
            if (lines.size() > most_lines || box.h > a.r.h) continue;
            return {box, k, std::move(lines), a.over_picture};
        }
    }
    // A window too small for any of them: its corner, lines as wide as it is.
    const rect window{0, 0, window_w, window_h};
    std::vector<std::string> lines = wrap_note(glyphs, (window_w - 2 * padding) / 8);
    return {box_for(lines, 1, window), 1, lines, true};
}

void draw_note(const note_layout& note, std::uint32_t* pixels, int pitch, int w, int h) {
    if (note.empty()) return;
    fill(note.box, note_paper, pixels, pitch, w, h);
    const int k = note.scale;
    for (std::size_t i = 0; i < note.lines.size(); ++i) {
        const int top = note.box.y + (padding + line_pitch * static_cast<int>(i)) * k;
        int left = note.box.x + padding * k;
        for (char c : note.lines[i]) {
            const unsigned char* rows = text::font8x8_glyphs + static_cast<unsigned char>(c) * 8;
            for (int gy = 0; gy < 8; ++gy)
                for (int gx = 0; gx < 8; ++gx)
                    if ((rows[gy] & (0x80 >> gx)) != 0)
                        fill({left + gx * k, top + gy * k, k, k}, note_ink, pixels, pitch, w, h);
            left += 8 * k;
        }
    }
}

void clear_box(rect box, std::uint32_t* pixels, int pitch, int w, int h) {
    fill(box, note_paper, pixels, pitch, w, h);
}

} // namespace platform
