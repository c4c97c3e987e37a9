// Turning the screen's colour indices into host pixels through the colour registers.
#pragma once

#include <cstdint>

namespace platform {

// 256 ARGB8888 values (opaque) for the 768 bytes of 6-bit red, green, blue.
void build_lut(const std::uint8_t* palette, std::uint32_t* lut);

// Converts the 800 x 600 colour indices into ARGB8888 rows of out_pitch bytes.
void convert_frame(const std::uint8_t* pixels, const std::uint32_t* lut, void* out, int out_pitch);

} // namespace platform
