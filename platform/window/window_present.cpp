#include "platform/window/window_present.h"

#include "platform/machine/screen.h"
#include "platform/window/window_exit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr auto display_period = std::chrono::nanoseconds(1'000'000'000 / 60);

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

} // namespace

SDL_Window* window_presenter::open(const char* title) {
    SDL_Rect desk{0, 0, screen_width, screen_height};
    if (SDL_GetDisplayUsableBounds(0, &desk) != 0) SDL_GetDisplayBounds(0, &desk);
    int factor = whole_scale(desk.w, desk.h);
    shown_in =
        SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         screen_width * factor, screen_height * factor, SDL_WINDOW_RESIZABLE);
    if (shown_in == nullptr) window_failed("cannot open the window");
    fit_frame(desk, factor);
    SDL_SetWindowMinimumSize(shown_in, screen_width / 4, screen_height / 4);
    choose_presenter();
    redraw = true;
    lut.forget();
    return shown_in;
}

void window_presenter::close() {
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (shown_in != nullptr) SDL_DestroyWindow(shown_in);
    texture = nullptr;
    renderer = nullptr;
    shown_in = nullptr;
    out_pixels = nullptr;
}

// The window manager's frame comes on top of the picture: step the factor down when the
// framed window would not fit the desktop.
void window_presenter::fit_frame(const SDL_Rect& desk, int scale_factor) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(shown_in, &top, &left, &bottom, &right) != 0) return;
    int fitting = scale_factor;
    while (fitting > 1 && (screen_width * fitting + left + right > desk.w ||
                           screen_height * fitting + top + bottom > desk.h))
        --fitting;
    if (fitting == scale_factor) return;
    SDL_SetWindowSize(shown_in, screen_width * fitting, screen_height * fitting);
    SDL_SetWindowPosition(shown_in, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

// A GPU draws through SDL's renderer; without one (a GL that draws on the CPU, or no GL)
// the window's own framebuffer costs least.
void window_presenter::choose_presenter() {
    framebuffer = true;
    bool software_asked =
        env_is("SDL_RENDER_DRIVER", "software") || env_is("SDL_FRAMEBUFFER_ACCELERATION", "0");
    const char* driver = SDL_GetCurrentVideoDriver();
    bool no_gpu = driver != nullptr &&
                  (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (!software_asked && !no_gpu) {
        renderer = SDL_CreateRenderer(shown_in, -1, SDL_RENDERER_ACCELERATED);
        if (renderer != nullptr && software_gl(renderer)) {
            SDL_DestroyRenderer(renderer);
            renderer = nullptr;
        }
        framebuffer = renderer == nullptr;
    }
    if (framebuffer) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

// Makes the output the window's present size; true when it is ready to draw in.
bool window_presenter::fit_output() {
    if (framebuffer) {
        SDL_Surface* surface = SDL_GetWindowSurface(shown_in);
        if (surface == nullptr) return false;
        bool direct = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000U &&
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
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    w, h);
        if (texture == nullptr) window_failed("cannot make the screen texture");
        scale.configure(mode, w, h);
        own_pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
        out_pixels = own_pixels.data();
        out_pitch = w * 4;
        redraw = true;
    }
    return true;
}

const std::string& window_presenter::visible_note() const {
    static const std::string none;
    const Uint32 untitled = SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS;
    if (shown_in == nullptr || (SDL_GetWindowFlags(shown_in) & untitled) == 0) return none;
    return wanted_note;
}

bool window_presenter::pending() const {
    return redraw || reshow || screen().generation != presented_generation ||
           visible_note() != shown_note;
}

window_presenter::clock_type::time_point window_presenter::next_frame_due() const {
    return last_present + display_period;
}

void window_presenter::present_if_due() {
    if (!pending()) return;
    auto now = clock_type::now();
    if (!needs_redraw() && !input_since_present && now < last_present + display_period) return;
    draw(false);
}

// Converts and shows the rows changed since the last frame; shows nothing when nothing
// changed.
void window_presenter::draw(bool always) {
    const screen_t& s = screen();
    presented_generation = s.generation;
    input_since_present = false;
    if (!fit_output()) return;
    row_band band = take_dirty_rows();
    if (lut.update(s.palette.data())) band = {0, screen_height - 1};
    // A note that comes, goes or changes: what it covered shows again (the bar's black, or the
    // picture drawn afresh), and the whole window with it.
    const std::string& wanted = visible_note();
    const bool note_changed = wanted != shown_note;
    if (note_changed) {
        if (!redraw) clear_box(note.box, out_pixels, out_pitch, scale.width(), scale.height());
        band = {0, screen_height - 1};
        shown_note = wanted;
    }
    if (note_changed || redraw)
        note = place_note(shown_note, scale.width(), scale.height(), scale.picture());
    row_band rows = scale.render(s.pixels.data(), lut.pixels(), band, out_pixels, out_pitch);
    // Drawn on every frame: changed rows of the picture may have gone over it.
    draw_note(note, out_pixels, out_pitch, scale.width(), scale.height());
    const rect& nb = note.box;
    const bool note_drawn_over =
        note.over_picture && !rows.empty() && rows.top < nb.y + nb.h && rows.bottom >= nb.y;
    if (note_drawn_over)
        rows = {std::max(std::min(rows.top, nb.y), 0),
                std::min(std::max(rows.bottom, nb.y + nb.h - 1), scale.height() - 1)};
    bool whole = redraw || reshow || always || note_changed;
    redraw = false;
    reshow = false;
    if (whole) rows = {0, scale.height() - 1};
    if (rows.empty()) return;
    // The changed rows of the picture (and of a note on it); the whole window after a new
    // size or an expose.
    rect pic = scale.picture();
    int left = whole ? 0 : std::max(pic.x, 0);
    int right = whole ? scale.width() : std::min(pic.x + pic.w, scale.width());
    if (note_drawn_over && !whole) {
        left = std::max(std::min(left, nb.x), 0);
        right = std::min(std::max(right, nb.x + nb.w), scale.width());
    }
    const int band_w = right - left, band_h = rows.bottom - rows.top + 1;
    const auto* first = reinterpret_cast<const std::uint8_t*>(out_pixels) +
                        static_cast<std::ptrdiff_t>(rows.top) * out_pitch + left * 4;
    if (framebuffer) {
        SDL_Surface* surface = SDL_GetWindowSurface(shown_in);
        if (surface == nullptr) return;
        if (out_pixels == own_pixels.data()) {
            SDL_ConvertPixels(band_w, band_h, SDL_PIXELFORMAT_ARGB8888, first, out_pitch,
                              surface->format->format,
                              static_cast<std::uint8_t*>(surface->pixels) +
                                  static_cast<std::ptrdiff_t>(rows.top) * surface->pitch + left * 4,
                              surface->pitch);
        }
        const SDL_Rect changed{left, rows.top, band_w, band_h};
        SDL_UpdateWindowSurfaceRects(shown_in, &changed, 1);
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

point window_presenter::to_screen(int wx, int wy) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(shown_in, &w, &h);
    return window_to_screen(wx, wy, picture_rect(mode, w, h));
}

point window_presenter::to_window(int sx, int sy) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(shown_in, &w, &h);
    return screen_to_window(sx, sy, picture_rect(mode, w, h));
}

bool window_presenter::on_picture(int wx, int wy) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(shown_in, &w, &h);
    const rect r = picture_rect(mode, w, h);
    return wx >= r.x && wy >= r.y && wx < r.x + r.w && wy < r.y + r.h;
}

std::uint32_t window_presenter::output_pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= scale.width() || y >= scale.height()) return 0;
    return out_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out_pitch / 4) +
                      static_cast<std::size_t>(x)] &
           0xFFFFFFU;
}

} // namespace platform
