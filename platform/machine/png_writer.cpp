#include "platform/machine/png_writer.h"

#include <array>
#include <cstring>
#include <png.h>

namespace platform {

bool write_png(const std::string& path, const screen_t& s) {
    std::array<std::uint8_t, 768> colormap{};
    for (std::size_t i = 0; i < colormap.size(); ++i) colormap[i] = dac_to_8bit(s.palette[i]);

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = screen_width;
    image.height = screen_height;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    int ok = png_image_write_to_file(&image, path.c_str(), 0, s.pixels.data(), 0, colormap.data());
    png_image_free(&image);
    return ok != 0;
}

} // namespace platform
