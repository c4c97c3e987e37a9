#include "platform/window/window_input.h"

#include "platform/machine/end_signals.h"
#include "platform/machine/keyboard_buffer.h"
#include "platform/machine/keys.h"
#include "platform/machine/mouse_driver.h"
#include "platform/machine/station_speed.h"
#include "platform/window/window_exit.h"
#include "platform/window/window_present.h"
#include "platform/window/window_title.h"

#include <SDL_syswm.h>
#ifdef FUELSIM_HAVE_X11
#include <X11/Xlib.h>
#endif

#include <cctype>
#include <cstring>
#include <optional>

namespace platform {

namespace {

#ifdef FUELSIM_HAVE_X11
// Set once the window has been destroyed from outside: the X errors that SDL's later calls on
// it raise are then expected, and the program ends as after the close button.
bool gone = false;
::Window our_x_window = 0;
// The window closed last: what Xlib still sends it while it is being destroyed (after the
// window manager's close, say) fails harmlessly.
::Window closed_x_window = 0;
int (*sdl_x_error_handler)(Display*, XErrorEvent*) = nullptr;
int x_error(Display* d, XErrorEvent* e) {
    constexpr int bad_window = 3, bad_drawable = 9;
    const bool no_window = e->error_code == bad_window || e->error_code == bad_drawable;
    if (no_window && e->resourceid == our_x_window && our_x_window != 0) {
        gone = true;
        return 0;
    }
    if (no_window && e->resourceid == closed_x_window && closed_x_window != 0) return 0;
    // An event sent to a window that has gone meanwhile (the window manager's frame of ours, as
    // it closes it) reaches no one, and harms no one.
    constexpr int send_event_request = 25; // X_SendEvent
    if (e->error_code == bad_window && e->request_code == send_event_request) return 0;
    return sdl_x_error_handler != nullptr ? sdl_x_error_handler(d, e) : 0;
}
#endif

// The PC key an SDL key stands for. By keycode, not by SDL's key names, which SDL gives for
// showing and does not keep the same across platforms.
std::optional<pc_key> pc_key_of(SDL_Keycode k) {
    static constexpr struct {
        SDL_Keycode sdl;
        pc_key pc;
    } keys[] = {
        {SDLK_RETURN, pc_key::enter},
        {SDLK_KP_ENTER, pc_key::enter},
        {SDLK_ESCAPE, pc_key::escape},
        {SDLK_BACKSPACE, pc_key::backspace},
        {SDLK_TAB, pc_key::tab},
        {SDLK_HOME, pc_key::home},
        {SDLK_UP, pc_key::up},
        {SDLK_PAGEUP, pc_key::page_up},
        {SDLK_LEFT, pc_key::left},
        {SDLK_RIGHT, pc_key::right},
        {SDLK_END, pc_key::end},
        {SDLK_DOWN, pc_key::down},
        {SDLK_PAGEDOWN, pc_key::page_down},
        {SDLK_INSERT, pc_key::insert},
        {SDLK_DELETE, pc_key::del},
    };
    // F1 to F11 stand in a row in both.
    static_assert(SDLK_F11 - SDLK_F1 == 10 &&
                  static_cast<int>(pc_key::f11) - static_cast<int>(pc_key::f1) == 10);
    if (k >= SDLK_F1 && k <= SDLK_F11)
        return static_cast<pc_key>(static_cast<int>(pc_key::f1) + (k - SDLK_F1));
    for (const auto& key : keys)
        if (key.sdl == k) return key.pc;
    return std::nullopt;
}

// Keys that only change what other keys give; the PC puts nothing in its buffer for them.
bool is_modifier(SDL_Keycode k) {
    switch (k) {
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK: return true;
    default: return false;
    }
}

// The keypad's digits and point with Num Lock off: the keys printed beside them.
std::optional<pc_key> keypad_key(SDL_Keycode k) {
    switch (k) {
    case SDLK_KP_1: return pc_key::end;
    case SDLK_KP_2: return pc_key::down;
    case SDLK_KP_3: return pc_key::page_down;
    case SDLK_KP_4: return pc_key::left;
    case SDLK_KP_6: return pc_key::right;
    case SDLK_KP_7: return pc_key::home;
    case SDLK_KP_8: return pc_key::up;
    case SDLK_KP_9: return pc_key::page_up;
    case SDLK_KP_0: return pc_key::insert;
    case SDLK_KP_PERIOD: return pc_key::del;
    default: return std::nullopt;
    }
}

} // namespace

void window_input::listen_for_destruction() {
#ifdef FUELSIM_HAVE_X11
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0)
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
}

void window_input::open(SDL_Window* w) {
    window = w;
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
}

void window_input::close() {
#ifdef FUELSIM_HAVE_X11
    if (our_x_window != 0) closed_x_window = our_x_window;
    our_x_window = 0;
#endif
    window = nullptr;
}

bool window_input::window_gone() {
#ifdef FUELSIM_HAVE_X11
    return gone;
#else
    return false;
#endif
}

void window_input::take_events(input_delivery& delivered) {
    if (window_gone()) window_closed();
    end_if_signalled();
    SDL_Event e;
    while (delivered.open() && SDL_PollEvent(&e) != 0) delivered.take(handle(e));
}

input_kind window_input::handle(const SDL_Event& e) {
    // While the station is held, nothing of the pointer or the typing reaches it; the arrow
    // stays where it was.
    const bool station_input = e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN ||
                               e.type == SDL_MOUSEBUTTONUP || e.type == SDL_TEXTINPUT;
    if (station_input && speed.paused()) return input_kind::none;
    switch (e.type) {
    case SDL_QUIT: window_closed();
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) presenter.redraw_all();
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_MOVED)
            keep_arrow();
        if (e.window.event == SDL_WINDOWEVENT_LEAVE) arrow_kept.reset();
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) presenter.show_again();
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) window_closed();
        return input_kind::none;
    case SDL_SYSWMEVENT:
#ifdef FUELSIM_HAVE_X11
        if (e.syswm.msg != nullptr && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
            e.syswm.msg->msg.x11.event.type == DestroyNotify &&
            e.syswm.msg->msg.x11.event.xdestroywindow.window == our_x_window)
            gone = true;
        if (gone) window_closed();
#endif
        return input_kind::none;
    case SDL_MOUSEMOTION: {
        if (arrow_kept && e.motion.x == pointer_put.x && e.motion.y == pointer_put.y)
            arrow_kept.reset();
        // The pointer gone off the picture leaves the arrow where it left, rather than at the
        // nearest edge or corner; while a button is held it follows along the edge, as a
        // PC's mouse stops at the screen's edge.
        if (e.motion.state == 0 && (!presenter.on_picture(e.motion.x, e.motion.y) ||
                                    left_the_window(e.motion.x, e.motion.y)))
            return input_kind::none;
        point p = presenter.to_screen(e.motion.x, e.motion.y);
        mouse_driver::pointer_at(p.x, p.y);
        return input_kind::some;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        arrow_kept.reset();
        point p = presenter.to_screen(e.button.x, e.button.y);
        mouse_driver::pointer_at(p.x, p.y);
        std::uint16_t bit = e.button.button == SDL_BUTTON_LEFT     ? 1
                            : e.button.button == SDL_BUTTON_RIGHT  ? 2
                            : e.button.button == SDL_BUTTON_MIDDLE ? 4
                                                                   : 0;
        if (bit == 0) return input_kind::some;
        mouse_driver::button(bit, e.type == SDL_MOUSEBUTTONDOWN);
        button_taken = clock_type::now();
        presenter.input_came();
        return input_kind::button_change;
    }
    case SDL_TEXTINPUT:
        // With Ctrl or Alt held the key went in as the PC gives it (key_down).
        if ((SDL_GetModState() & (KMOD_CTRL | KMOD_LALT)) != 0) return input_kind::none;
        for (const char* c = e.text.text; *c != '\0'; ++c)
            if (*c >= ' ' && *c <= '~') push_key(*c);
        presenter.input_came();
        return input_kind::some;
    case SDL_KEYDOWN: return key_down(e.key.keysym) ? input_kind::some : input_kind::none;
    default: return input_kind::none;
    }
}

void window_input::set_in_run(bool passes) {
    if (in_run && !passes && speed.paused()) {
        speed.toggle_pause();
        speed_changed = true;
    }
    in_run = passes;
}

bool window_input::left_the_window(int x, int y) const {
    // SDL reports the pointer that leaves the window at the window's edge; only there is it
    // worth asking where the pointer really is.
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (x > 0 && y > 0 && x < w - 1 && y < h - 1) return false;
    int gx = 0, gy = 0, left = 0, top = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(window, &left, &top);
    return gx < left || gy < top || gx >= left + w || gy >= top + h;
}

void window_input::toggle_full_screen() {
    // Only a pointer over the window is put back (as SDL does it).
    if (SDL_GetMouseFocus() == window)
        arrow_kept = point{mouse_driver::pointer_x(), mouse_driver::pointer_y()};
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    presenter.redraw_all();
    keep_arrow();
}

void window_input::keep_arrow() {
    if (!arrow_kept) return;
    pointer_put = presenter.to_window(arrow_kept->x, arrow_kept->y);
    SDL_WarpMouseInWindow(window, pointer_put.x, pointer_put.y);
}

bool window_input::key_down(const SDL_Keysym& k) {
    bool enter = k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER;
    if (enter && (k.mod & KMOD_ALT) != 0) {
        toggle_full_screen();
        return false;
    }
    if (k.sym == SDLK_F12) {
        title.screenshot();
        presenter.set_note(title.window_note());
        return false;
    }
    const bool pace_key = k.sym == SDLK_PAUSE || k.sym == SDLK_F9 || k.sym == SDLK_F10;
    if (pace_key && !in_run) return false;
    if (k.sym == SDLK_PAUSE || k.sym == SDLK_F9) {
        speed.toggle_pause();
        speed_changed = true;
        return false;
    }
    if (k.sym == SDLK_F10) {
        if ((k.mod & KMOD_SHIFT) != 0) {
            speed.slower();
        } else {
            speed.faster();
        }
        speed_changed = true;
        return false;
    }
    if (speed.paused()) return false;
    presenter.input_came();
    if (std::optional<pc_key> key = pc_key_of(k.sym)) {
        push_key(*key);
        return true;
    }
    const bool ctrl = (k.mod & KMOD_CTRL) != 0, alt = (k.mod & KMOD_LALT) != 0;
    const bool printable = k.sym >= ' ' && k.sym <= '~';
    if (ctrl || alt) {
        // No text comes with them: the key as the PC gives it, or at least a key.
        if (is_modifier(k.sym)) return false;
        const char c = printable ? static_cast<char>(std::tolower(static_cast<int>(k.sym))) : 0;
        if (!push_modified_key(c, ctrl, alt)) push_unknown_key();
        return true;
    }
    if (printable || is_modifier(k.sym)) return false; // characters arrive as text
    if (k.sym >= SDLK_KP_DIVIDE && k.sym <= SDLK_KP_PERIOD) {
        // With Num Lock on, the keypad types its characters as text; with it off its digits are
        // the keys printed beside them.
        if ((k.mod & KMOD_NUM) != 0) return false;
        if (std::optional<pc_key> key = keypad_key(k.sym)) {
            push_key(*key);
            return true;
        }
        if (k.sym != SDLK_KP_5) return false; // the operators type their characters
    }
    push_unknown_key(); // a key the PC has no code for still ends a run
    return true;
}

} // namespace platform
