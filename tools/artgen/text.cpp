/*
 * Renders text one byte at a time through FreeType and blends each glyph's coverage onto the
 * canvas. Measuring and drawing both step by advance_of, so draw returns exactly x plus
 * width(text), which centring relies on. Each Font owns its own library and face, and a failure to
 * open, load or render ends the process instead of being reported to the caller.
 */
#include "text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>

namespace artgen {

struct Font::Impl {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
};

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "artgen: %s\n", what.c_str());
    std::exit(1);
}

// Advances and kerning in whole pixels, so a text's layout never depends on sub-pixel rounding.
int advance_of(FT_Face face, char ch, char prev) {
    FT_UInt glyph = FT_Get_Char_Index(face, static_cast<unsigned char>(ch));
    int kern = 0;
    if (prev != 0 && FT_HAS_KERNING(face)) {
        FT_Vector k;
        FT_Get_Kerning(face, FT_Get_Char_Index(face, static_cast<unsigned char>(prev)), glyph,
                       FT_KERNING_DEFAULT, &k);
        // FreeType gives these distances in 64ths of a pixel, so the shift keeps the whole pixels:
        // 600 becomes 9.
        kern = static_cast<int>(k.x >> 6);
    }
    // Loading also leaves the glyph in face->glyph, and draw renders it from there without loading
    // it again.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) fail("cannot load a glyph");
    return kern + static_cast<int>(face->glyph->advance.x >> 6);
}

} // namespace

Font::Font(const std::string& file, int size) : impl_(new Impl) {
    std::string path = std::string(ARTGEN_FONT_DIR) + "/" + file;
    if (FT_Init_FreeType(&impl_->lib) != 0) fail("cannot start FreeType");
    if (FT_New_Face(impl_->lib, path.c_str(), 0, &impl_->face) != 0) fail("cannot open " + path);
    FT_Set_Pixel_Sizes(impl_->face, 0, static_cast<FT_UInt>(size));
}

Font::~Font() {
    // The face belongs to the library, so it has to be released first.
    FT_Done_Face(impl_->face);
    FT_Done_FreeType(impl_->lib);
    delete impl_;
}

int Font::width(const std::string& text) const {
    int w = 0;
    char prev = 0;
    for (char ch : text) {
        w += advance_of(impl_->face, ch, prev);
        prev = ch;
    }
    return w;
}

int Font::line_height() const {
    return static_cast<int>(impl_->face->size->metrics.height >> 6);
}

int Font::draw(Canvas& c, int x, int y, const std::string& text, Rgb colour) const {
    FT_Face face = impl_->face;
    char prev = 0;
    for (char ch : text) {
        int step = advance_of(face, ch, prev);
        // Takes the advance back off the step, leaving only the kerning: with kerning -1 and
        // advance 9, step is 8 and pen is x - 1.
        int pen = x + step - static_cast<int>(face->glyph->advance.x >> 6);
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) fail("cannot render a glyph");
        const FT_Bitmap& bm = face->glyph->bitmap;
        for (unsigned row = 0; row < bm.rows; ++row) {
            for (unsigned col = 0; col < bm.width; ++col) {
                unsigned char a = bm.buffer[row * static_cast<unsigned>(bm.pitch) + col];
                int px = pen + face->glyph->bitmap_left + static_cast<int>(col);
                int py = y - face->glyph->bitmap_top + static_cast<int>(row);
                if (a != 0 && px >= 0 && py >= 0 && px < c.width() && py < c.height())
                    c.blend(px, py, colour, a / 255.0);
            }
        }
        x += step;
        prev = ch;
    }
    return x;
}

} // namespace artgen
