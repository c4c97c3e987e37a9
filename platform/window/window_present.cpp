// The window back end. The station polls; input reaches it only at the service points, where
// this back end takes the window's events (one button change per service point), presents
// the changed rows of the screen at most at the display rate (at once after a click or a key)
// and, while the station only waits, rests in SDL_WaitEventTimeout, so an idle dialog costs
// next to nothing and an event wakes it at once.
#include "platform/window/window_backend.h"

#include "platform/machine/bios_clock.h"
#include "platform/machine/exit_status.h"
#include "platform/machine/host.h"
#include "platform/machine/keyboard_buffer.h"
#include "platform/machine/mouse_driver.h"
#include "platform/machine/notices.h"
#include "platform/machine/palette_frame.h"
#include "platform/machine/pc.h"
#include "platform/machine/png_writer.h"
#include "platform/machine/screen.h"
#include "platform/window/window_geometry.h"
#include "platform/window/window_scaler.h"

#include <SDL_syswm.h>
#include <png.h>
#ifdef FUELSIM_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto display_period = std::chrono::nanoseconds(1'000'000'000 / 60);
// The longest a service point rests when nothing happens, so that the station is never held
// up for long.
constexpr auto longest_rest = 100ms;
// How long "saved NAME" stays in the title.
constexpr auto saved_note_time = 2s;
constexpr const char* title_text = "Fuel Station Simulation";

// The host's clocks, replaceable for tests.
std::uint64_t host_time_of_day_us() {
    return local_time_of_day_us();
}
std::uint64_t host_steady_us() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now().time_since_epoch())
            .count());
}
time_source the_time_source{host_time_of_day_us, host_steady_us};

// The window's icon from a PNG file, or null when it cannot be read.
SDL_Surface* load_icon(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return nullptr;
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

// A GL renderer that draws on the CPU (Mesa's llvmpipe, softpipe, swrast) costs far more than
// SDL's own framebuffer.
bool software_gl(SDL_Renderer* r) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(r, &info) != 0) return true;
    if (std::strcmp(info.name, "software") == 0) return true;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using get_string = const unsigned char* (*)(unsigned);
    auto gl_get_string = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
    if (gl_get_string == nullptr) return false;
    const auto* name = reinterpret_cast<const char*>(gl_get_string(0x1F01)); // GL_RENDERER
    if (name == nullptr) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (std::strstr(name, soft) != nullptr) return true;
    return false;
}

bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}

#ifdef FUELSIM_HAVE_X11
// Set once the window has been destroyed from outside: the X errors that SDL's later calls on
// it raise are then expected, and the program ends as after the close button.
bool window_gone = false;
::Window our_x_window = 0;
int (*sdl_x_error_handler)(Display*, XErrorEvent*) = nullptr;
int x_error(Display* d, XErrorEvent* e) {
    constexpr int bad_window = 3, bad_drawable = 9;
    if ((e->error_code == bad_window || e->error_code == bad_drawable) &&
        e->resourceid == our_x_window && our_x_window != 0) {
        window_gone = true;
        return 0;
    }
    return sdl_x_error_handler != nullptr ? sdl_x_error_handler(d, e) : 0;
}
#endif

// PC scan codes of the keys that give no character; getch reads them as 0 and the code.
int scan_code(SDL_Keycode k) {
    switch (k) {
    case SDLK_F1: return 59;
    case SDLK_F2: return 60;
    case SDLK_F3: return 61;
    case SDLK_F4: return 62;
    case SDLK_F5: return 63;
    case SDLK_F6: return 64;
    case SDLK_F7: return 65;
    case SDLK_F8: return 66;
    case SDLK_F9: return 67;
    case SDLK_F10: return 68;
    case SDLK_F11: return 133;
    case SDLK_HOME: return 71;
    case SDLK_UP: return 72;
    case SDLK_PAGEUP: return 73;
    case SDLK_LEFT: return 75;
    case SDLK_RIGHT: return 77;
    case SDLK_END: return 79;
    case SDLK_DOWN: return 80;
    case SDLK_PAGEDOWN: return 81;
    case SDLK_INSERT: return 82;
    case SDLK_DELETE: return 83;
    default: return 0;
    }
}

class sdl_host final : public host {
  public:
    void graphics_on() override {
        open();
        redraw = true;
    }
    // The window stays open across the graphics restart.
    void graphics_off() override {}

    void service() override {
        open();
        if (take_events() != 0) return present_if_due();
        present_if_due();
        auto deadline = clock_type::now() + longest_rest;
        if (pending_frame()) deadline = std::min(deadline, last_present + display_period);
        if (saved_until != clock_type::time_point{}) deadline = std::min(deadline, saved_until);
        rest_until(deadline, true);
        present_if_due();
    }

    void pass() override {
        open();
        bool button = (take_events() & button_change) != 0;
        present_if_due();
        auto now = clock_type::now();
        if (now < next_pass) {
            rest_until(next_pass, false, button);
            next_pass += pass_period;
        } else {
            // Behind: carry on from now rather than catching up in a burst.
            next_pass = now + pass_period;
        }
    }

    // The time of day read once (when the window opens), carried on by a steady clock.
    std::uint32_t ticks() override {
        if (!clock_started) {
            clock_start_of_day = the_time_source.time_of_day_us();
            clock_start_steady = the_time_source.steady_us();
            clock_started = true;
        }
        return ticks_after(clock_start_of_day, the_time_source.steady_us() - clock_start_steady);
    }
    void restart_clock() { clock_started = false; }

    unsigned calendar_seed() override { return static_cast<unsigned>(std::time(nullptr)); }

    void shutdown() override {
        mouse_driver::remove_handler();
#ifdef FUELSIM_HAVE_X11
        // SDL's own teardown of a window that no longer exists ends in an X error; the
        // connection closes with the process.
        if (window_gone) return;
#endif
        close();
        if (sdl_started) SDL_Quit();
        sdl_started = false;
    }

    SDL_Window* handle() const {
        return window;
    }
    std::uint64_t frames() const {
        return frame_count;
    }
    bool uses_framebuffer() const {
        return framebuffer;
    }
    void present() {
        open();
        draw_frame(true);
    }
    std::uint32_t output_pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= scale.width() || y >= scale.height()) return 0;
        return out_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out_pitch / 4) +
                          static_cast<std::size_t>(x)] &
               0xFFFFFFU;
    }
    clock_type::time_point last_button() const {
        return button_taken;
    }
    clock_type::time_point last_frame() const {
        return last_present;
    }

  private:
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool framebuffer = false;
    bool sdl_started = false;
    bool redraw = true;  // everything afresh (new size, new window)
    bool reshow = false; // the window lost its contents: show the last frame again
    bool input_since_present = false;
    bool lut_valid = false;
    scaler scale;
    scale_mode mode = scale_setting();
    std::uint32_t* out_pixels = nullptr; // the window's pixels (surface or own buffer)
    int out_pitch = 0;
    std::vector<std::uint32_t> own_pixels;
    std::array<std::uint8_t, 768> lut_palette{};
    std::array<std::uint32_t, 256> lut{};
    std::uint64_t presented_generation = 0;
    std::uint64_t frame_count = 0;
    clock_type::time_point last_present{};
    clock_type::time_point button_taken{};
    clock_type::time_point next_pass{};
    clock_type::duration pass_period = std::chrono::nanoseconds(1'000'000'000 / pass_rate());
    bool clock_started = false;
    std::uint64_t clock_start_of_day = 0;
    std::uint64_t clock_start_steady = 0;
    std::string title;
    std::uint64_t titled_notes = ~std::uint64_t{0}; // notes_generation() the title shows
    std::string saved_note;
    clock_type::time_point saved_until{};

    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "fuelsim: %s: %s\n", what, SDL_GetError());
        std::exit(exit_status::no_display);
    }

    [[noreturn]] static void no_display(const std::string& why) {
        std::fprintf(stderr,
                     "fuelsim: no display: %s; run it inside a desktop session, or use --script\n",
                     why.c_str());
        pc::exit(exit_status::no_display);
    }

    // The window manager's frame comes on top of the picture: step the factor down when the
    // framed window would not fit the desktop.
    void fit_frame(const SDL_Rect& desk, int scale_factor) {
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) return;
        int fitting = scale_factor;
        while (fitting > 1 && (screen_width * fitting + left + right > desk.w ||
                               screen_height * fitting + top + bottom > desk.h))
            --fitting;
        if (fitting == scale_factor) return;
        SDL_SetWindowSize(window, screen_width * fitting, screen_height * fitting);
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }

    void start_sdl() {
        const char* chosen = std::getenv("SDL_VIDEODRIVER");
        bool driver_chosen = chosen != nullptr && *chosen != '\0';
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            if (!driver_chosen) no_display(SDL_GetError());
            fail("cannot start SDL");
        }
        sdl_started = true;
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver_chosen && driver != nullptr &&
            (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
            bool none =
                std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
            no_display(none ? std::string("neither DISPLAY nor WAYLAND_DISPLAY is set")
                            : std::string("SDL found only its ") + driver + " video driver");
        }
#ifdef FUELSIM_HAVE_X11
        if (driver != nullptr && std::strcmp(driver, "x11") == 0)
            SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
    }

    void open() {
        if (window != nullptr) return;
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        if (!sdl_started) start_sdl();
        SDL_Rect desk{0, 0, screen_width, screen_height};
        if (SDL_GetDisplayUsableBounds(0, &desk) != 0) SDL_GetDisplayBounds(0, &desk);
        int factor = whole_scale(desk.w, desk.h);
        window =
            SDL_CreateWindow(title_text, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             screen_width * factor, screen_height * factor, SDL_WINDOW_RESIZABLE);
        if (window == nullptr) fail("cannot open the window");
        title = title_text;
        titled_notes = ~std::uint64_t{0};
        if (SDL_Surface* icon = load_icon(data_dir() + "/icons/fuelsim-64.png")) {
            SDL_SetWindowIcon(window, icon);
            SDL_FreeSurface(icon);
        }
        fit_frame(desk, factor);
        SDL_SetWindowMinimumSize(window, screen_width / 4, screen_height / 4);
        choose_presenter();
#ifdef FUELSIM_HAVE_X11
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
            our_x_window = info.info.x11.window;
            // After SDL's own set-up, which puts its handlers in and out.
            auto previous = XSetErrorHandler(x_error);
            if (previous != x_error) sdl_x_error_handler = previous;
        }
#endif
        SDL_ShowCursor(SDL_DISABLE); // the station draws its own arrow
        SDL_StartTextInput();
        redraw = true;
        lut_valid = false;
        next_pass = clock_type::now();
        if (!clock_started) ticks(); // the time of day, taken once
        update_title();
    }

    // A GPU draws through SDL's renderer; without one (a GL that draws on the CPU, or no GL)
    // the window's own framebuffer costs least.
    void choose_presenter() {
        framebuffer = true;
        bool software_asked =
            env_is("SDL_RENDER_DRIVER", "software") || env_is("SDL_FRAMEBUFFER_ACCELERATION", "0");
        const char* driver = SDL_GetCurrentVideoDriver();
        bool no_gpu = driver != nullptr &&
                      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
        if (!software_asked && !no_gpu) {
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
            if (renderer != nullptr && software_gl(renderer)) {
                SDL_DestroyRenderer(renderer);
                renderer = nullptr;
            }
            framebuffer = renderer == nullptr;
        }
        if (framebuffer) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }

    void close() {
#ifdef FUELSIM_HAVE_X11
        our_x_window = 0;
#endif
        if (texture != nullptr) SDL_DestroyTexture(texture);
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (window != nullptr) SDL_DestroyWindow(window);
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
        out_pixels = nullptr;
    }

    // Makes the output the window's present size; true when it is ready to draw in.
    bool fit_output() {
        if (framebuffer) {
            SDL_Surface* surface = SDL_GetWindowSurface(window);
            if (surface == nullptr) return false;
            bool direct = surface->format->BytesPerPixel == 4 &&
                          surface->format->Rmask == 0xFF0000U &&
                          surface->format->Gmask == 0xFF00U && surface->format->Bmask == 0xFFU;
            if (surface->w != scale.width() || surface->h != scale.height() || redraw) {
                scale.configure(mode, surface->w, surface->h);
                redraw = true;
            }
            if (direct) {
                out_pixels = static_cast<std::uint32_t*>(surface->pixels);
                out_pitch = surface->pitch;
            } else {
                own_pixels.resize(static_cast<std::size_t>(surface->w) *
                                  static_cast<std::size_t>(surface->h));
                out_pixels = own_pixels.data();
                out_pitch = surface->w * 4;
            }
            return true;
        }
        int w = 0, h = 0;
        if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return false;
        if (w != scale.width() || h != scale.height() || texture == nullptr || redraw) {
            if (texture != nullptr) SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, w, h);
            if (texture == nullptr) fail("cannot make the screen texture");
            scale.configure(mode, w, h);
            own_pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
            out_pixels = own_pixels.data();
            out_pitch = w * 4;
            redraw = true;
        }
        return true;
    }

    bool pending_frame() const {
        return redraw || reshow || screen().generation != presented_generation;
    }

    void present_if_due() {
        update_title();
        if (!pending_frame()) return;
        auto now = clock_type::now();
        if (!redraw && !reshow && !input_since_present && now < last_present + display_period)
            return;
        draw_frame(false);
    }

    // Converts and shows the rows changed since the last frame; shows nothing when nothing
    // changed.
    void draw_frame(bool always) {
        const screen_t& s = screen();
        presented_generation = s.generation;
        input_since_present = false;
        if (!fit_output()) return;
        row_band band = take_dirty_rows();
        if (!lut_valid || std::memcmp(lut_palette.data(), s.palette.data(), 768) != 0) {
            std::memcpy(lut_palette.data(), s.palette.data(), 768);
            build_lut(lut_palette.data(), lut.data());
            lut_valid = true;
            band = {0, screen_height - 1};
        }
        row_band rows = scale.render(s.pixels.data(), lut.data(), band, out_pixels, out_pitch);
        bool whole = redraw || reshow || always;
        redraw = false;
        reshow = false;
        if (whole) rows = {0, scale.height() - 1};
        if (rows.empty()) return;
        // The changed rows of the picture; the whole window after a new size or an expose.
        rect pic = scale.picture();
        int left = whole ? 0 : std::max(pic.x, 0);
        int right = whole ? scale.width() : std::min(pic.x + pic.w, scale.width());
        const int band_w = right - left, band_h = rows.bottom - rows.top + 1;
        const auto* first = reinterpret_cast<const std::uint8_t*>(out_pixels) +
                            static_cast<std::ptrdiff_t>(rows.top) * out_pitch + left * 4;
        if (framebuffer) {
            SDL_Surface* surface = SDL_GetWindowSurface(window);
            if (surface == nullptr) return;
            if (out_pixels == own_pixels.data()) {
                SDL_ConvertPixels(band_w, band_h, SDL_PIXELFORMAT_ARGB8888, first, out_pitch,
                                  surface->format->format,
                                  static_cast<std::uint8_t*>(surface->pixels) +
                                      static_cast<std::ptrdiff_t>(rows.top) * surface->pitch +
                                      left * 4,
                                  surface->pitch);
            }
            const SDL_Rect changed{left, rows.top, band_w, band_h};
            SDL_UpdateWindowSurfaceRects(window, &changed, 1);
        } else {
            const SDL_Rect changed{left, rows.top, band_w, band_h};
            SDL_UpdateTexture(texture, &changed, first, out_pitch);
            // The texture covers the whole output, bars included: no clear needed.
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
        }
        last_present = clock_type::now();
        ++frame_count;
    }

    // Rests until the deadline. A service point that only waits returns at the first input;
    // a pass keeps its pace and takes the input on the way, though after a button change it
    // takes nothing more, so that the program sees that change before the next one.
    void rest_until(clock_type::time_point deadline, bool return_on_input, bool button = false) {
        for (;;) {
            auto now = clock_type::now();
            if (now >= deadline) return;
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            if (button) {
                SDL_Delay(static_cast<Uint32>(left));
                continue;
            }
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, static_cast<int>(left)) != 0) {
                int got = handle(e);
                if ((got & button_change) == 0) got |= take_events();
                if (return_on_input && got != 0) return;
                button = (got & button_change) != 0;
                if (redraw || reshow) present_if_due();
            }
            update_title();
        }
    }

    static constexpr int some_input = 1, button_change = 2;

    // Takes the waiting events up to and including the first button change, which is the
    // last one a service point delivers; what it took, as some_input and button_change bits.
    int take_events() {
#ifdef FUELSIM_HAVE_X11
        if (window_gone) closed();
#endif
        int got = 0;
        SDL_Event e;
        while ((got & button_change) == 0 && SDL_PollEvent(&e) != 0) got |= handle(e);
        return got;
    }

    point pointer(int wx, int wy) const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        return window_to_screen(wx, wy, picture_rect(mode, w, h));
    }

    [[noreturn]] static void closed() {
        pc::exit(exit_status::ok);
    }

    int handle(const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT: closed();
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) redraw = true;
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) reshow = true;
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed();
            return 0;
        case SDL_SYSWMEVENT:
#ifdef FUELSIM_HAVE_X11
            if (e.syswm.msg != nullptr && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
                e.syswm.msg->msg.x11.event.type == DestroyNotify &&
                e.syswm.msg->msg.x11.event.xdestroywindow.window == our_x_window)
                window_gone = true;
            if (window_gone) closed();
#endif
            return 0;
        case SDL_MOUSEMOTION: {
            point p = pointer(e.motion.x, e.motion.y);
            mouse_driver::pointer_at(p.x, p.y);
            return some_input;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            point p = pointer(e.button.x, e.button.y);
            mouse_driver::pointer_at(p.x, p.y);
            std::uint16_t bit = e.button.button == SDL_BUTTON_LEFT     ? 1
                                : e.button.button == SDL_BUTTON_RIGHT  ? 2
                                : e.button.button == SDL_BUTTON_MIDDLE ? 4
                                                                       : 0;
            if (bit == 0) return some_input;
            mouse_driver::button(bit, e.type == SDL_MOUSEBUTTONDOWN);
            button_taken = clock_type::now();
            input_since_present = true;
            return some_input | button_change;
        }
        case SDL_TEXTINPUT:
            for (const char* c = e.text.text; *c != '\0'; ++c)
                if (*c >= ' ' && *c <= '~') push_key(*c);
            input_since_present = true;
            return some_input;
        case SDL_KEYDOWN: return key_down(e.key.keysym) ? some_input : 0;
        default: return 0;
        }
    }

    bool key_down(const SDL_Keysym& k) {
        bool enter = k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER;
        if (enter && (k.mod & KMOD_ALT) != 0) {
            bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
            SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            redraw = true;
            return false;
        }
        if (k.sym == SDLK_F12) {
            screenshot();
            return false;
        }
        int c = enter                     ? 13
                : k.sym == SDLK_ESCAPE    ? 27
                : k.sym == SDLK_BACKSPACE ? 8
                : k.sym == SDLK_TAB       ? 9
                                          : -1;
        input_since_present = true;
        if (c >= 0) {
            push_key(c);
            return true;
        }
        if (int code = scan_code(k.sym); code != 0) {
            push_key(0);
            push_key(code);
            return true;
        }
        return false; // printable keys arrive as text
    }

    // The title: the program's name, then "saved NAME" for a while after a screenshot, else
    // the lasting note, if any.
    void update_title() {
        if (window == nullptr) return;
        // Nothing to do at a service point unless a note changed or a screenshot's is showing.
        if (saved_until == clock_type::time_point{} && notes_generation() == titled_notes) return;
        titled_notes = notes_generation();
        if (saved_until != clock_type::time_point{} && clock_type::now() >= saved_until) {
            saved_until = {};
            saved_note.clear();
        }
        const std::string& note = !saved_note.empty() ? saved_note : lasting_note();
        std::string wanted =
            note.empty() ? std::string(title_text) : std::string(title_text) + " \u2014 " + note;
        if (wanted == title) return;
        title = wanted;
        SDL_SetWindowTitle(window, title.c_str());
        set_x11_title();
    }

    // SDL names an X window through the C library's locale, which cannot carry the dash in
    // a plain "C" locale: name it directly, UTF-8 for today's window managers and plain
    // characters for the old WM_NAME.
    void set_x11_title() {
#ifdef FUELSIM_HAVE_X11
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
            return;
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
    void screenshot() {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        char stem[64];
        std::strftime(stem, sizeof stem, "fuelsim-%Y%m%d-%H%M%S", &local);
        std::string name = std::string(stem) + ".png";
        std::error_code ec;
        for (int n = 2; std::filesystem::exists(name, ec); ++n)
            name = std::string(stem) + "-" + std::to_string(n) + ".png";
        if (write_png(name, screen())) {
            std::fprintf(stderr, "fuelsim: saved %s\n", name.c_str());
            saved_note = "saved " + name;
        } else {
            std::fprintf(stderr, "fuelsim: cannot write %s\n", name.c_str());
            saved_note = "cannot write " + name;
        }
        saved_until = clock_type::now() + saved_note_time;
        update_title();
    }
};

sdl_host& the_window() {
    static sdl_host h;
    return h;
}

} // namespace

host& window_host() {
    return the_window();
}
SDL_Window* window_handle() {
    return the_window().handle();
}
std::uint64_t frames_presented() {
    return the_window().frames();
}
void present_now() {
    the_window().present();
}
void set_time_source(time_source source) {
    the_time_source = source;
    the_window().restart_clock();
}
bool presents_through_framebuffer() {
    return the_window().uses_framebuffer();
}
std::uint32_t shown_pixel(int x, int y) {
    return the_window().output_pixel(x, y);
}
std::chrono::steady_clock::time_point last_button_taken() {
    return the_window().last_button();
}
std::chrono::steady_clock::time_point last_frame_shown() {
    return the_window().last_frame();
}

} // namespace platform
