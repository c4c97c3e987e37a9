// Turning the screen's colour indices into host pixels through the colour registers.
#pragma once

#include "platform/machine/screen.h"

#include <array>
#include <cstdint>

namespace platform {

// 256 ARGB8888 values (opaque) for the 768 bytes of 6-bit red, green, blue.
void build_lut(const std::uint8_t* palette, std::uint32_t* lut);
// The same as bytes red, green, blue, alpha in memory order (a canvas's RGBA pixels).
void build_lut_rgba(const std::uint8_t* palette, std::uint32_t* lut);

// The host pixels of the 256 colour indices, made by build (build_lut or build_lut_rgba) and
// made again only when the colour registers have changed.
class palette_table {
  public:
    using builder = void (*)(const std::uint8_t* palette, std::uint32_t* lut);
    explicit palette_table(builder build) : build(build) {}
    // Brings the table up to date with the 768 bytes of palette; true when it was made again,
    // so that every row of the screen wants converting anew.
    bool update(const std::uint8_t* palette);
    // The next update makes the table again whatever the palette (a new window).
    void forget() { valid = false; }
    const std::uint32_t* pixels() const { return lut.data(); }

  private:
    builder build;
    bool valid = false;
    std::array<std::uint8_t, 768> palette{};
    std::array<std::uint32_t, 256> lut{};
};

// Converts the 800 x 600 colour indices into rows of 32-bit pixels through lut, out_pitch
// bytes a row.
void convert_frame(const std::uint8_t* pixels, const std::uint32_t* lut, void* out, int out_pitch);
// Converts only rows top..bottom (inclusive); out points at the converted row top.
void convert_rows(const std::uint8_t* pixels, const std::uint32_t* lut, void* out, int out_pitch,
                  int top, int bottom);
// Converts only the area a; out points at its converted first pixel (column a.left of row
// a.top).
void convert_area(const std::uint8_t* pixels, const std::uint32_t* lut, void* out, int out_pitch,
                  screen_area a);

} // namespace platform
