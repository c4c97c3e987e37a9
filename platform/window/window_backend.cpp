// The window back end. The station polls; input reaches it only at the service points, where
// this back end takes the window's events, presents the screen at most at the display rate
// and, while the station only waits, rests in SDL_WaitEventTimeout, so an idle dialog costs
// next to nothing and an event wakes it at once.
#include "platform/window/window_backend.h"

#include "platform/entry/exit_status.h"
#include "platform/machine/bios_clock.h"
#include "platform/machine/host.h"
#include "platform/machine/keyboard_buffer.h"
#include "platform/machine/mouse_driver.h"
#include "platform/machine/palette_frame.h"
#include "platform/machine/pc.h"
#include "platform/machine/png_writer.h"
#include "platform/machine/screen.h"
#include "platform/window/window_geometry.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto display_period = std::chrono::nanoseconds(1'000'000'000 / 60);
// The longest a service point rests when nothing happens, so that the station is never held
// up for long.
constexpr auto longest_rest = 100ms;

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
        if (take_events()) return present_if_due();
        present_if_due();
        auto deadline = clock_type::now() + longest_rest;
        if (pending_frame()) deadline = std::min(deadline, last_present + display_period);
        rest_until(deadline, true);
        present_if_due();
    }

    void pass() override {
        open();
        take_events();
        present_if_due();
        auto now = clock_type::now();
        if (now < next_pass) {
            rest_until(next_pass, false);
            next_pass += pass_period;
        } else {
            // Behind: carry on from now rather than catching up in a burst.
            next_pass = now + pass_period;
        }
    }

    std::uint32_t ticks() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::tm local{};
        localtime_r(&ts.tv_sec, &local);
        std::uint64_t seconds = static_cast<std::uint64_t>(local.tm_hour) * 3600 +
                                static_cast<std::uint64_t>(local.tm_min) * 60 +
                                static_cast<std::uint64_t>(std::min(local.tm_sec, 59));
        return ticks_at(seconds * 1'000'000 + static_cast<std::uint64_t>(ts.tv_nsec / 1000));
    }

    unsigned calendar_seed() override { return static_cast<unsigned>(std::time(nullptr)); }

    void shutdown() override {
        mouse_driver::remove_handler();
        if (texture != nullptr) SDL_DestroyTexture(texture);
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (window != nullptr) SDL_DestroyWindow(window);
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
        if (sdl_started) SDL_Quit();
        sdl_started = false;
    }

    SDL_Window* handle() const { return window; }
    std::uint64_t frames() const { return frame_count; }
    void present() {
        open();
        draw_frame();
    }

  private:
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool sdl_started = false;
    bool redraw = true;
    bool lut_valid = false;
    std::array<std::uint8_t, 768> lut_palette{};
    std::array<std::uint32_t, 256> lut{};
    std::uint64_t presented_generation = 0;
    std::uint64_t frame_count = 0;
    clock_type::time_point last_present{};
    clock_type::time_point next_pass{};
    clock_type::duration pass_period = std::chrono::nanoseconds(1'000'000'000 / pass_rate());

    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "fuelsim: %s: %s\n", what, SDL_GetError());
        std::exit(exit_status::no_display);
    }

    // The window manager's frame comes on top of the picture: step the factor down when the
    // framed window would not fit the desktop.
    void fit_frame(const SDL_Rect& desk, int scale) {
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) return;
        int fitting = scale;
        while (fitting > 1 && (screen_width * fitting + left + right > desk.w ||
                               screen_height * fitting + top + bottom > desk.h))
            --fitting;
        if (fitting == scale) return;
        scale = fitting;
        SDL_SetWindowSize(window, screen_width * scale, screen_height * scale);
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }

    void open() {
        if (window != nullptr) return;
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        if (!sdl_started && SDL_Init(SDL_INIT_VIDEO) != 0) fail("cannot start SDL");
        sdl_started = true;
        SDL_Rect desk{0, 0, screen_width, screen_height};
        if (SDL_GetDisplayUsableBounds(0, &desk) != 0) SDL_GetDisplayBounds(0, &desk);
        int scale = whole_scale(desk.w, desk.h);
        window =
            SDL_CreateWindow("fuelsim", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             screen_width * scale, screen_height * scale, SDL_WINDOW_RESIZABLE);
        if (window == nullptr) fail("cannot open the window");
        fit_frame(desk, scale);
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (renderer == nullptr) fail("cannot draw in the window");
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    screen_width, screen_height);
        if (texture == nullptr) fail("cannot make the screen texture");
        SDL_SetWindowMinimumSize(window, screen_width / 4, screen_height / 4);
        SDL_ShowCursor(SDL_DISABLE); // the station draws its own arrow
        SDL_StartTextInput();
        redraw = true;
        lut_valid = false;
        next_pass = clock_type::now();
    }

    bool pending_frame() const { return redraw || screen().generation != presented_generation; }

    void present_if_due() {
        if (!pending_frame()) return;
        auto now = clock_type::now();
        if (!redraw && now < last_present + display_period) return;
        draw_frame();
    }

    void draw_frame() {
        const screen_t& s = screen();
        if (!lut_valid || std::memcmp(lut_palette.data(), s.palette.data(), 768) != 0) {
            std::memcpy(lut_palette.data(), s.palette.data(), 768);
            build_lut(lut_palette.data(), lut.data());
            lut_valid = true;
        }
        void* out = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &out, &pitch) == 0) {
            convert_frame(s.pixels.data(), lut.data(), out, pitch);
            SDL_UnlockTexture(texture);
        }
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        rect v = letterbox(w, h);
        SDL_Rect dst{v.x, v.y, v.w, v.h};
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
        SDL_RenderPresent(renderer);
        presented_generation = s.generation;
        last_present = clock_type::now();
        redraw = false;
        ++frame_count;
    }

    // Rests until the deadline. A service point that only waits returns at the first input;
    // a pass keeps its pace and takes the input on the way.
    void rest_until(clock_type::time_point deadline, bool return_on_input) {
        for (;;) {
            auto now = clock_type::now();
            if (now >= deadline) return;
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, static_cast<int>(left)) != 0) {
                bool input = handle(e);
                input = take_events() || input;
                if (return_on_input && input) return;
                if (redraw) present_if_due();
            }
        }
    }

    // Takes every waiting event; true when there was input for the station.
    bool take_events() {
        bool input = false;
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0) input = handle(e) || input;
        return input;
    }

    point pointer(int wx, int wy) const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        return window_to_screen(wx, wy, letterbox(w, h));
    }

    bool handle(const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT: pc::exit(0);
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                redraw = true;
            return false;
        case SDL_MOUSEMOTION: {
            point p = pointer(e.motion.x, e.motion.y);
            mouse_driver::pointer_at(p.x, p.y);
            return true;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            point p = pointer(e.button.x, e.button.y);
            mouse_driver::pointer_at(p.x, p.y);
            std::uint16_t bit = e.button.button == SDL_BUTTON_LEFT     ? 1
                                : e.button.button == SDL_BUTTON_RIGHT  ? 2
                                : e.button.button == SDL_BUTTON_MIDDLE ? 4
                                                                       : 0;
            if (bit != 0) mouse_driver::button(bit, e.type == SDL_MOUSEBUTTONDOWN);
            return true;
        }
        case SDL_TEXTINPUT:
            for (const char* c = e.text.text; *c != '\0'; ++c)
                if (*c >= ' ' && *c <= '~') push_key(*c);
            return true;
        case SDL_KEYDOWN: return key_down(e.key.keysym);
        default: return false;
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

    static void screenshot() {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        char name[64];
        std::strftime(name, sizeof name, "fuelsim-%Y%m%d-%H%M%S.png", &local);
        if (write_png(name, screen()))
            std::fprintf(stderr, "fuelsim: saved %s\n", name);
        else
            std::fprintf(stderr, "fuelsim: cannot write %s\n", name);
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

} // namespace platform
