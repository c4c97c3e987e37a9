// Turning the screen's colour indices into host pixels through the colour registers.
#pragma once

#include <cstdint>

namespace platform {

// 256 ARGB8888 values (opaque) for the 768 bytes of 6-bit red, green, blue.
void build_lut(const std::uint8_t* palette, std::uint32_t* lut);
// The same as bytes red, green, blue, alpha in memory order (a canvas's RGBA pixels).
void build_lut_rgba(const std::uint8_t* palette, std::uint32_t* lut);

// Converts the 800 x 600 colour indices into rows of 32-bit pixels through lut, out_pitch
// bytes a row.
void convert_frame(const std::uint8_t* pixels, const std::uint32_t* lut, void* out, int out_pitch);
// Converts only rows top..bottom (inclusive); out points at the converted row top.
void convert_rows(const std::uint8_t* pixels, const std::uint32_t* lut, void* out, int out_pitch,
                  int top, int bottom);

} // namespace platform
