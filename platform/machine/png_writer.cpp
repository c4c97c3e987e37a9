#include "platform/machine/png_writer.h"

#include "platform/machine/host_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <unistd.h>
#include <utility>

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

// The screen as a PNG into FILE, made a moment ago under NAME; false with the reason in ERROR
// (and errno kept) when it cannot be written whole, and then the name goes with it: half a
// picture is no picture.
bool write_into(host_file file, const std::string& name, const screen_t& s, std::string& error) {
    std::FILE* f = ::fdopen(file.fd(), "wb");
    bool written = f != nullptr;
    int failure = errno;
    if (f == nullptr) {
        error = std::strerror(errno);
    } else {
        file.release();
        png_of_screen png(s);
        written = png_image_write_to_stdio(&png.image, f, 0, s.pixels.data(), 0,
                                           png.colormap.data()) != 0;
        failure = errno;
        if (!written) error = png.image.message[0] != '\0' ? png.image.message : "cannot encode";
        if (std::fclose(f) != 0 && written) {
            failure = errno;
            error = std::strerror(errno);
            written = false;
        }
    }
    if (!written) {
        ::unlink(name.c_str());
        errno = failure;
    }
    return written;
}

} // namespace

bool write_png(const std::string& path, const screen_t& s, std::string* error) {
    std::string why;
    file_problem problem;
    host_file file = create_for_writing(path, creation::replace, problem);
    bool written = false;
    if (file.is_open()) {
        written = write_into(std::move(file), path, s, why);
    } else {
        why = problem.reason;
        errno = problem.error;
    }
    if (!written && error != nullptr) *error = why;
    return written;
}

new_png write_new_png(const std::string& stem, const screen_t& s) {
    new_png result;
    for (int n = 1;; ++n) {
        result.name = n == 1 ? stem + ".png" : stem + "-" + std::to_string(n) + ".png";
        file_problem problem;
        host_file file = create_for_writing(result.name, creation::new_name, problem);
        if (problem.fault == file_fault::exists && n < names_tried) continue;
        if (!file.is_open()) {
            result.error = problem.reason;
            return result;
        }
        result.saved = write_into(std::move(file), result.name, s, result.error);
        return result;
    }
}

} // namespace platform
