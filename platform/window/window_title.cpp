#include "platform/window/window_title.h"

#include "platform/machine/data_file.h"
#include "platform/machine/desktop_dirs.h"
#include "platform/machine/host.h"
#include "platform/machine/notices.h"
#include "platform/machine/png_writer.h"
#include "platform/machine/screen.h"

#include <SDL_syswm.h>
#include <algorithm>
#include <png.h>
#ifdef FUELSIM_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace platform {

namespace {

using namespace std::chrono_literals;

// How long "saved NAME" stays in the title.
constexpr auto saved_note_time = 2s;

// An icon is a few kilobytes; the largest, 256 x 256, stays well under these.
constexpr std::uintmax_t largest_icon_file = 1 << 20;
constexpr png_uint_32 largest_icon_side = 1024;

// The window's icon from a PNG file, or null when it cannot be read. A missing file means no
// icon; one that is there but cannot be used is told with its name.
SDL_Surface* load_icon(const std::string& path) {
    std::string error;
    const auto bytes = read_data_file(path, largest_icon_file, "icon", error);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!bytes || png_image_begin_read_from_memory(&image, bytes->data(), bytes->size()) == 0) {
        if (bytes) error = "not a PNG picture";
        if (!is_missing(error))
            std::fprintf(stderr, "fuelsim: cannot use the icon %s: %s\n", path.c_str(),
                         error.c_str());
        return nullptr;
    }
    // A header may claim any size: the picture itself is not unpacked beyond an icon's.
    if (image.width > largest_icon_side || image.height > largest_icon_side) {
        std::fprintf(stderr,
                     "fuelsim: cannot use the icon %s: %u x %u pixels, larger than any icon\n",
                     path.c_str(), image.width, image.height);
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_RGBA;
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(image.width),
                                       static_cast<int>(image.height), 32, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) {
        png_image_free(&image);
        return nullptr;
    }
    if (png_image_finish_read(&image, nullptr, icon->pixels, icon->pitch, nullptr) == 0) {
        SDL_FreeSurface(icon);
        return nullptr;
    }
    return icon;
}

} // namespace

void window_title::open(SDL_Window* w) {
    window = w;
    title = program_name;
    titled_notes = ~std::uint64_t{0};
    if (SDL_Surface* icon = load_icon(data_dir() + "/icons/fuelsim-64.png")) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
}

void window_title::set_pace(const std::string& word) {
    if (word == pace) return;
    pace = word;
    speed_until = word == "paused" ? clock_type::time_point{} : clock_type::now() + saved_note_time;
}

std::string window_title::window_note() const {
    if (!saved_note.empty()) return saved_note;
    if (pace == "paused") return pace;
    // A lasting note (records not saved) is not to be missed in full screen either.
    if (speed_until == clock_type::time_point{}) return lasting_note();
    // The 8 x 8 font has no multiplication sign: "×8" becomes "x8".
    std::string note = "x";
    const std::size_t digits = pace.find_first_of("0123456789");
    if (pace.empty()) return note + "1";
    if (digits == std::string::npos) return pace;
    note.append(pace, digits);
    return note;
}

window_title::clock_type::time_point window_title::note_ends() const {
    if (saved_until == clock_type::time_point{}) return speed_until;
    if (speed_until == clock_type::time_point{}) return saved_until;
    return std::min(saved_until, speed_until);
}

// The title: the program's name, the pace if not ×1, then "saved NAME" for a while after a
// screenshot, else the lasting note, if any.
void window_title::update() {
    if (window == nullptr) return;
    // Nothing to do at a service point unless a note or the pace changed or a screenshot's
    // note is showing.
    if (note_ends() == clock_type::time_point{} && notes_generation() == titled_notes &&
        pace == titled_pace)
        return;
    titled_pace = pace;
    titled_notes = notes_generation();
    const auto now = clock_type::now();
    if (saved_until != clock_type::time_point{} && now >= saved_until) {
        saved_until = {};
        saved_note.clear();
    }
    if (speed_until != clock_type::time_point{} && now >= speed_until) speed_until = {};
    const std::string& note = !saved_note.empty() ? saved_note : lasting_note();
    std::string wanted = program_name;
    if (!pace.empty()) wanted += " \u2014 " + pace;
    if (!note.empty()) wanted += " \u2014 " + note;
    if (wanted == title) return;
    title = wanted;
    SDL_SetWindowTitle(window, title.c_str());
    set_x11_title();
}

// SDL names an X window through the C library's locale, which cannot carry the dash in
// a plain "C" locale: name it directly, UTF-8 for today's window managers and plain
// characters for the old WM_NAME.
void window_title::set_x11_title() {
#ifdef FUELSIM_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    Display* d = info.info.x11.display;
    ::Window w = info.info.x11.window;
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    XChangeProperty(d, w, net_name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    std::string plain;
    for (std::size_t i = 0; i < title.size(); ++i) {
        auto c = static_cast<unsigned char>(title[i]);
        if (c < 0x80) {
            plain += static_cast<char>(c);
        } else if ((c & 0xC0) == 0xC0) {
            plain += '-';
        }
    }
    XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(plain.data()),
                    static_cast<int>(plain.size()));
    XFlush(d);
#endif
}

// Each screenshot gets a name of its own: the time, and -2, -3, ... when that is taken.
void window_title::screenshot() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char time_stem[64];
    std::strftime(time_stem, sizeof time_stem, "fuelsim-%Y%m%d-%H%M%S", &local);
    std::string stem = time_stem;
    const std::string& folder = desktop_dirs::screenshot_folder();
    new_png shot;
    std::string error;
    if (folder.empty() || desktop_dirs::make_dirs(folder, error)) {
        if (!folder.empty()) stem = folder + "/" + stem;
        shot = write_new_png(stem, screen());
    } else {
        shot.name = folder;
        shot.error = error;
    }
    if (shot.saved) {
        std::fprintf(stderr, "fuelsim: saved %s\n", shot.name.c_str());
        saved_note = "saved " + desktop_dirs::shown_path(shot.name);
    } else {
        std::fprintf(stderr, "fuelsim: cannot write %s: %s\n", shot.name.c_str(),
                     shot.error.c_str());
        saved_note = "cannot write " + shot.name;
    }
    saved_until = clock_type::now() + saved_note_time;
    update();
}

} // namespace platform
