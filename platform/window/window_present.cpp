/*
 * Opens the window, chooses how pixels get into it and shows the screen's changes there. A frame
 * goes through draw: fit_output points out_pixels at a buffer of the window's present size, the
 * scaler writes the changed areas into it, the note goes on top, and the touched rectangles pass
 * to the window's surface or to the texture. The window must be open before a frame is drawn.
 * While fit_output finds no output, a redraw that was asked for stays set, so a later frame still
 * does it.
 */
#include "platform/window/window_present.h"

#include "platform/machine/screen.h"
#include "platform/window/window_exit.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// 16,666,666 ns: the least time between two frames when neither input nor a redraw hurries the
// next one.
constexpr auto display_period = std::chrono::nanoseconds(1'000'000'000 / 60);

// A GL renderer that draws on the CPU (Mesa's llvmpipe, softpipe, swrast) costs far more than
// SDL's own framebuffer.
bool software_gl(SDL_Renderer* r) {
    SDL_RendererInfo info{};
    // A renderer that cannot be asked counts as software, so choose_presenter drops it for the
    // framebuffer.
    if (SDL_GetRendererInfo(r, &info) != 0) return true;
    if (std::strcmp(info.name, "software") == 0) return true;
    // Covers opengl, opengles and opengles2 alike; a driver of another kind, such as Direct3D or
    // Metal, is taken as a GPU without a further look.
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using get_string = const unsigned char* (*)(unsigned);
    // Fetched through SDL, so the code needs no GL header or library of its own. glGetString
    // answers for the current context, which is why this is asked right after the renderer is
    // made.
    auto gl_get_string = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
    if (gl_get_string == nullptr) return false;
    const auto* name = reinterpret_cast<const char*>(gl_get_string(0x1F01)); // GL_RENDERER
    if (name == nullptr) return false;
    // Searched for anywhere in the name, since drivers put versions and other details around it.
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (std::strstr(name, soft) != nullptr) return true;
    return false;
}

// An unset variable matches nothing; a set one must match to the letter.
bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}

} // namespace

SDL_Window* window_presenter::open(const char* title) {
    SDL_Rect desk{0, 0, screen_width, screen_height};
    // The usable bounds leave out taskbars and docks; the display's full bounds are the second
    // choice.
    if (SDL_GetDisplayUsableBounds(0, &desk) != 0) SDL_GetDisplayBounds(0, &desk);
    int factor = whole_scale(desk.w, desk.h);
    shown_in =
        SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         screen_width * factor, screen_height * factor, SDL_WINDOW_RESIZABLE);
    if (shown_in == nullptr) window_failed("cannot open the window");
    // The frame can be measured only on a window that exists, so the size is corrected after the
    // window is made.
    fit_frame(desk, factor);
    SDL_SetWindowMinimumSize(shown_in, screen_width / 4, screen_height / 4);
    choose_presenter();
    // The first frame then configures the scaler and shows the whole window.
    redraw = true;
    lut.forget();
    return shown_in;
}

// The texture belongs to the renderer and the renderer to the window, so they go in that order.
// The pointers are cleared so that a second close does nothing, and out_pixels because it may
// point into the window's own surface.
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
    // Where the frame's size cannot be had, the window stays as it was made.
    if (SDL_GetWindowBordersSize(shown_in, &top, &left, &bottom, &right) != 0) return;
    int fitting = scale_factor;
    // A 3x picture exactly as wide as the desktop drops to 2x as soon as the frame adds one pixel
    // at a side. The factor stops at 1 even if that does not fit.
    while (fitting > 1 && (screen_width * fitting + left + right > desk.w ||
                           screen_height * fitting + top + bottom > desk.h))
        --fitting;
    if (fitting == scale_factor) return;
    SDL_SetWindowSize(shown_in, screen_width * fitting, screen_height * fitting);
    // A new size alone would leave the window off the middle it was centred on.
    SDL_SetWindowPosition(shown_in, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

// A GPU draws through SDL's renderer; without one (a GL that draws on the CPU, or no GL)
// the window's own framebuffer costs least.
void window_presenter::choose_presenter() {
    // The framebuffer is the answer unless an accelerated renderer is made below and passes
    // software_gl.
    framebuffer = true;
    bool software_asked =
        env_is("SDL_RENDER_DRIVER", "software") || env_is("SDL_FRAMEBUFFER_ACCELERATION", "0");
    const char* driver = SDL_GetCurrentVideoDriver();
    // These two SDL drivers have no real display behind them, so no renderer is tried.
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
    // Keeps SDL from putting the window's surface on a renderer of its own, which would bring back
    // the cost avoided here. It has to be set before the first SDL_GetWindowSurface.
    if (framebuffer) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

// Makes the output the window's present size; true when it is ready to draw in.
bool window_presenter::fit_output() {
    if (framebuffer) {
        // Asked for on each frame: after a resize SDL makes a new surface, and a pointer to the
        // old one's pixels would no longer hold.
        SDL_Surface* surface = SDL_GetWindowSurface(shown_in);
        if (surface == nullptr) return false;
        // The scaler writes 0xAARRGGBB. A surface with the same layout is drawn in directly; for
        // another one draw converts from own_pixels.
        bool direct = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000U &&
                      surface->format->Gmask == 0xFF00U && surface->format->Bmask == 0xFFU;
        if (surface->w != scale.width() || surface->h != scale.height() || redraw) {
            scale.configure(mode, surface->w, surface->h);
            // A size change found here must also reach draw, which then places the note anew and
            // shows the whole window.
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
    // The texture has the output's exact size, so it is made again with each new size and each
    // redraw. The old one is destroyed first.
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
    // Static, because the method returns a reference that must outlive the call.
    static const std::string none;
    // Desktop full screen contains the SDL_WINDOW_FULLSCREEN bit too, so both kinds of full screen
    // are caught.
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
    // A change 5 ms after the last frame waits until about 16.7 ms have passed; if a key or click
    // came with it, it is drawn at the next call instead.
    if (!needs_redraw() && !input_since_present && now < last_present + display_period) return;
    draw(false);
}

namespace {

// Right and bottom edges are exclusive: a box from x = 0, 10 wide, does not overlap one that
// starts at x = 10.
bool overlap(const rect& a, const rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

} // namespace

// Converts and shows the areas changed since the last frame; shows nothing when nothing
// changed.
void window_presenter::draw(bool always) {
    const screen_t& s = screen();
    presented_generation = s.generation;
    input_since_present = false;
    if (!fit_output()) return;
    // Taken only once there is an output to draw in.
    changed_areas areas = take_dirty_areas();
    const changed_areas whole_screen{{screen_area{0, 0, screen_width - 1, screen_height - 1}}, 1};
    // A palette change can recolour pixels anywhere, also where no pixel value changed.
    if (lut.update(s.palette.data())) areas = whole_screen;
    // A note that comes, goes or changes: what it covered shows again (the bar's black, or the
    // picture drawn afresh), and the whole window with it.
    const std::string& wanted = visible_note();
    const bool note_changed = wanted != shown_note;
    if (note_changed) {
        // Must come before place_note, which replaces the old box. On a redraw the scaler paints
        // the whole window, bars included, so no clearing is needed.
        if (!redraw) clear_box(note.box, out_pixels, out_pitch, scale.width(), scale.height());
        areas = whole_screen;
        shown_note = wanted;
    }
    if (note_changed || redraw)
        note = place_note(shown_note, scale.width(), scale.height(), scale.picture());
    // The window rectangles drawn again: one an area, and the note's box when the picture
    // was drawn under it.
    std::array<SDL_Rect, changed_areas::most + 1> changed{};
    int count = 0;
    bool note_drawn_over = false;
    // After a configure the scaler draws the whole window whatever it is given.
    const int renders = scale.drawing_all() ? std::max(areas.count, 1) : areas.count;
    // With no changed area but a newly configured scaler, one pass still runs on the empty area
    // {0, 0, -1, -1}, which the scaler widens to the whole screen.
    for (int i = 0; i < renders; ++i) {
        const screen_area a =
            i < areas.count ? areas.area[static_cast<std::size_t>(i)] : screen_area{0, 0, -1, -1};
        const rect r = scale.render(s.pixels.data(), lut.pixels(), a, out_pixels, out_pitch);
        if (r.w <= 0 || r.h <= 0) continue;
        changed[static_cast<std::size_t>(count++)] = {r.x, r.y, r.w, r.h};
        note_drawn_over = note_drawn_over || (note.over_picture && overlap(r, note.box));
    }
    // Drawn on every frame: changed pixels of the picture may have gone over it.
    draw_note(note, out_pixels, out_pitch, scale.width(), scale.height());
    if (note_drawn_over) {
        const rect& nb = note.box;
        const int x0 = std::max(nb.x, 0), y0 = std::max(nb.y, 0);
        // In a very small window the note's box can be larger than the window; the part handed to
        // SDL is cut to it.
        const int x1 = std::min(nb.x + nb.w, scale.width());
        const int y1 = std::min(nb.y + nb.h, scale.height());
        if (x0 < x1 && y0 < y1)
            changed[static_cast<std::size_t>(count++)] = {x0, y0, x1 - x0, y1 - y0};
    }
    // The whole window after a new size, a full-screen switch, an expose, a new note.
    const bool whole = redraw || reshow || always || note_changed;
    redraw = false;
    reshow = false;
    if (whole) {
        // One rectangle replaces the list, since it contains all the others.
        changed[0] = {0, 0, scale.width(), scale.height()};
        count = 1;
    }
    // Nothing was touched: the frame is not counted and last_present keeps its time.
    if (count == 0) return;
    auto first_of = [&](const SDL_Rect& r) {
        return reinterpret_cast<const std::uint8_t*>(out_pixels) +
               static_cast<std::ptrdiff_t>(r.y) * out_pitch + static_cast<std::ptrdiff_t>(r.x) * 4;
    };
    if (framebuffer) {
        SDL_Surface* surface = SDL_GetWindowSurface(shown_in);
        if (surface == nullptr) return;
        // When the surface was drawn in directly, its pixels are already in place.
        if (out_pixels == own_pixels.data()) {
            for (int i = 0; i < count; ++i) {
                const SDL_Rect& r = changed[static_cast<std::size_t>(i)];
                SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_ARGB8888, first_of(r), out_pitch,
                                  surface->format->format,
                                  static_cast<std::uint8_t*>(surface->pixels) +
                                      static_cast<std::ptrdiff_t>(r.y) * surface->pitch +
                                      static_cast<std::ptrdiff_t>(r.x) *
                                          surface->format->BytesPerPixel,
                                  surface->pitch);
            }
        }
        SDL_UpdateWindowSurfaceRects(shown_in, changed.data(), count);
    } else {
        // The texture keeps what earlier frames put in it, so the changed rectangles are enough.
        for (int i = 0; i < count; ++i) {
            const SDL_Rect& r = changed[static_cast<std::size_t>(i)];
            SDL_UpdateTexture(texture, &r, first_of(r), out_pitch);
        }
        // The texture covers the whole output, bars included: no clear needed.
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
    // Read after showing, so the display period runs from the end of one frame's work.
    last_present = clock_type::now();
    ++frame_count;
}

// Mouse positions come in window points, so the picture's place is worked out from the window's
// size and not from the scaler's output size.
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

// The row step is in bytes, hence the division by 4. The alpha byte is cut off, and a point
// outside the output gives 0.
std::uint32_t window_presenter::output_pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= scale.width() || y >= scale.height()) return 0;
    return out_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out_pitch / 4) +
                      static_cast<std::size_t>(x)] &
           0xFFFFFFU;
}

} // namespace platform
