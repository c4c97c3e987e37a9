#include "platform/machine/png_writer.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

namespace platform {

namespace {

// The screen as libpng's simplified API takes it: colour-mapped, 256 entries of 8-bit RGB.
struct png_of_screen {
    png_image image{};
    std::array<std::uint8_t, 768> colormap{};

    explicit png_of_screen(const screen_t& s) {
        for (std::size_t i = 0; i < colormap.size(); ++i) colormap[i] = dac_to_8bit(s.palette[i]);
        image.version = PNG_IMAGE_VERSION;
        image.width = screen_width;
        image.height = screen_height;
        image.format = PNG_FORMAT_RGB_COLORMAP;
        image.colormap_entries = 256;
    }
    ~png_of_screen() { png_image_free(&image); }
    png_of_screen(const png_of_screen&) = delete;
    png_of_screen& operator=(const png_of_screen&) = delete;
};

// Names beyond this many taken ones are not tried: a directory holding them all is not one
// to write into.
constexpr int names_tried = 1000;

} // namespace

bool write_png(const std::string& path, const screen_t& s) {
    png_of_screen png(s);
    return png_image_write_to_file(&png.image, path.c_str(), 0, s.pixels.data(), 0,
                                   png.colormap.data()) != 0;
}

new_png write_new_png(const std::string& stem, const screen_t& s) {
    new_png result;
    for (int n = 1;; ++n) {
        result.name = n == 1 ? stem + ".png" : stem + "-" + std::to_string(n) + ".png";
        // O_EXCL fails on any name that is there, a dangling link included, and never follows
        // one; O_NOFOLLOW says so twice.
        int fd = ::open(result.name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno == EEXIST && n < names_tried) continue;
        if (fd < 0) {
            result.error = std::strerror(errno);
            return result;
        }
        std::FILE* f = ::fdopen(fd, "wb");
        if (f == nullptr) {
            result.error = std::strerror(errno);
            ::close(fd);
            ::unlink(result.name.c_str());
            return result;
        }
        png_of_screen png(s);
        bool written = png_image_write_to_stdio(&png.image, f, 0, s.pixels.data(), 0,
                                                png.colormap.data()) != 0;
        if (!written)
            result.error = png.image.message[0] != '\0' ? png.image.message : "cannot encode";
        if (std::fclose(f) != 0 && written) {
            result.error = std::strerror(errno);
            written = false;
        }
        // Half a picture is no picture: the name goes with it.
        if (!written) {
            ::unlink(result.name.c_str());
            return result;
        }
        result.saved = true;
        return result;
    }
}

} // namespace platform
