/*
 * Turns the screen's 8-bit colour indices into 32-bit host pixels by looking each one up in a
 * 256-entry table. A builder makes that table from the 768 palette bytes, and palette_table
 * repeats the work only when those bytes differ. The converters take the finished table, so it
 * must be up to date before they run.
 */
#include "platform/machine/palette_frame.h"

#include "platform/machine/png_writer.h"
#include "platform/machine/screen.h"

#include <cstddef>
#include <cstring>

namespace platform {

void build_lut(const std::uint8_t* palette, std::uint32_t* lut) {
    for (int i = 0; i < 256; ++i) {
        std::uint32_t r = dac_to_8bit(palette[3 * i]);
        std::uint32_t g = dac_to_8bit(palette[3 * i + 1]);
        std::uint32_t b = dac_to_8bit(palette[3 * i + 2]);
        // Full red (63, 0, 0) gives 0xFFFF0000.
        lut[i] = 0xFF000000U | (r << 16) | (g << 8) | b;
    }
}

void build_lut_rgba(const std::uint8_t* palette, std::uint32_t* lut) {
    for (int i = 0; i < 256; ++i) {
        std::uint8_t px[4] = {dac_to_8bit(palette[3 * i]), dac_to_8bit(palette[3 * i + 1]),
                              dac_to_8bit(palette[3 * i + 2]), 0xFF};
        // Copying bytes keeps red first in memory whatever the host's byte order; shifts would
        // not.
        std::memcpy(&lut[i], px, sizeof px);
    }
}

bool palette_table::update(const std::uint8_t* registers) {
    // Without valid, an all-black first palette would match the zeroed copy and leave lut unbuilt,
    // its entries transparent.
    if (valid && std::memcmp(palette.data(), registers, palette.size()) == 0) return false;
    std::memcpy(palette.data(), registers, palette.size());
    build(palette.data(), lut.data());
    valid = true;
    return true;
}

void convert_frame(const std::uint8_t* pixels, const std::uint32_t* lut, void* out, int out_pitch) {
    convert_rows(pixels, lut, out, out_pitch, 0, screen_height - 1);
}

void convert_rows(const std::uint8_t* pixels, const std::uint32_t* lut, void* out, int out_pitch,
                  int top, int bottom) {
    auto* row_bytes = static_cast<std::uint8_t*>(out);
    for (int y = top; y <= bottom; ++y) {
        // The output counts rows from top, the source from the screen's row 0. Nothing is clipped,
        // so the rows must be on the screen.
        auto* row = reinterpret_cast<std::uint32_t*>(
            row_bytes + static_cast<std::ptrdiff_t>(y - top) * out_pitch);
        const std::uint8_t* src = pixels + static_cast<std::ptrdiff_t>(y) * screen_width;
        for (int x = 0; x < screen_width; ++x) row[x] = lut[src[x]];
    }
}

void convert_area(const std::uint8_t* pixels, const std::uint32_t* lut, void* out, int out_pitch,
                  screen_area a) {
    auto* row_bytes = static_cast<std::uint8_t*>(out);
    for (int y = a.top; y <= a.bottom; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(
            row_bytes + static_cast<std::ptrdiff_t>(y - a.top) * out_pitch);
        const std::uint8_t* src = pixels + static_cast<std::ptrdiff_t>(y) * screen_width + a.left;
        // Both edges are included: left 10 and right 12 give three pixels.
        for (int x = 0; x <= a.right - a.left; ++x) row[x] = lut[src[x]];
    }
}

} // namespace platform
