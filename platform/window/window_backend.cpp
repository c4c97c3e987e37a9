// The window back end. The station polls; input reaches it only at the service points, where
// this back end takes the window's events (one button change per service point), presents
// the changed rows of the screen at most at the display rate (at once after a click or a key)
// and, while the station only waits, rests in SDL_WaitEventTimeout, so an idle dialog costs
// next to nothing and an event wakes it at once.
//
// The host here composes the window's parts: presenting and scaling (window_present.h), input
// (window_input.h), the title and screenshots (window_title.h); the ways out are in
// window_exit.h. What every back end shares (the pacing, the station's clock and speed, the
// keys, the palette table, the one-button-change rule) is the machine's.
//
// The machine's keys set the station's pace (station_speed.h): at ×N the passes come N times as
// often, and the clock, which moves with them, goes N times as fast. While paused, every pass
// and service point holds, resting on the window's events, until the pause ends or an end
// signal comes.
#include "platform/window/window_backend.h"

#include "platform/machine/bios_clock.h"
#include "platform/machine/end_signals.h"
#include "platform/machine/host.h"
#include "platform/machine/input_delivery.h"
#include "platform/machine/mouse_driver.h"
#include "platform/machine/pass_pacer.h"
#include "platform/machine/station_speed.h"
#include "platform/window/window_exit.h"
#include "platform/window/window_input.h"
#include "platform/window/window_present.h"
#include "platform/window/window_title.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <poll.h>
#include <string>

#include <SDL_syswm.h>
#ifdef FUELSIM_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace platform {

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The longest a service point rests when nothing happens, so that the station is never held
// up for long.
constexpr auto longest_rest = 100ms;
// How far behind its time a pass may be and still catch up (pass_pacer): at ×16 a pass period
// is half a millisecond, less than a rest can be.
constexpr auto pass_slack = 20ms;
// How often a paused window looks for an end signal where nothing wakes it on one (a display
// other than X11's): well within a tenth of a second.
constexpr auto paused_signal_check = 40ms;
// The longest rest of a paused window whose display wakes it: the program gives SDL no event
// from another thread, but a library may (a benchmark's timer does), and that wakes no poll.
constexpr auto longest_paused_rest = 1000ms;

clock_type::duration pass_period(int factor) {
    return std::chrono::nanoseconds(1'000'000'000LL / (pass_rate() * factor));
}

std::uint64_t host_steady_us() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now().time_since_epoch())
            .count());
}
constexpr time_source host_time{local_time_of_day_us, host_steady_us};

class sdl_host final : public host {
  public:
    void graphics_on() override {
        open();
        presenter.redraw_all();
    }
    // The window stays open across the graphics restart.
    void graphics_off() override {}

    void service() override {
        open();
        clock.outside_passes();
        input.set_in_run(false);
        hold_while_paused();
        input_delivery taken;
        input.take_events(taken);
        if (taken.any()) return present_if_due();
        present_if_due();
        auto deadline = clock_type::now() + longest_rest;
        if (presenter.pending()) deadline = std::min(deadline, presenter.next_frame_due());
        if (title.note_ends() != clock_type::time_point{})
            deadline = std::min(deadline, title.note_ends());
        rest_until(deadline, true, taken);
        present_if_due();
    }

    void pass() override {
        open();
        input.set_in_run(true);
        hold_while_paused();
        input_delivery taken;
        input.take_events(taken);
        present_if_due();
        if (std::optional<clock_type::time_point> until = pacer.pass(clock_type::now()))
            rest_until(*until, false, taken);
        clock.pass();
    }

    // The time of day read once (when the window opens), carried on by the passes while they
    // go on and by a steady clock at the other service points (station_clock).
    std::uint32_t ticks() override { return clock.ticks(); }
    void set_time_source(time_source source) { clock.set_source(source); }

    unsigned calendar_seed() override {
        return fixed_seed ? *fixed_seed : static_cast<unsigned>(std::time(nullptr));
    }

    void shutdown() override {
        mouse_driver::remove_handler();
        // SDL's own teardown of a window that no longer exists ends in an X error; the
        // connection closes with the process.
        if (window_input::window_gone()) return;
        close();
        if (sdl_started) SDL_Quit();
        sdl_started = false;
    }

    SDL_Window* handle() const { return presenter.window(); }
    const window_presenter& shown() const { return presenter; }
    clock_type::time_point last_button() const { return input.last_button(); }
    void present() {
        open();
        presenter.draw(true);
    }

  private:
    window_presenter presenter;
    window_title title;
    station_speed speed;
    window_input input{presenter, title, speed};
    pass_pacer<clock_type::time_point, clock_type::duration> pacer{pass_period(1), pass_slack};
    station_clock clock{host_time, pass_rate()};
    // Read when the window opens, so that a bad value is told at once.
    std::optional<unsigned> fixed_seed;
    bool seed_read = false;
    bool sdl_started = false;

    void start_sdl() {
        const char* chosen = std::getenv("SDL_VIDEODRIVER");
        const bool driver_chosen = chosen != nullptr && *chosen != '\0';
        const std::string x11 = variable("DISPLAY"), wayland = variable("WAYLAND_DISPLAY");
        if (!driver_chosen) {
            if (x11.empty() && wayland.empty())
                no_display("neither DISPLAY nor WAYLAND_DISPLAY is set");
            // Only the kinds of display the environment names are tried, so that no library
            // prints its own complaint about another (Wayland's of XDG_RUNTIME_DIR, say).
            SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland.empty() ? "x11"
                                              : x11.empty()   ? "wayland"
                                                              : "wayland,x11");
        }
        catch_end_signals();
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            if (!driver_chosen) no_display(cannot_open(x11, wayland));
            window_failed("cannot start SDL");
        }
        sdl_started = true;
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver_chosen && driver != nullptr &&
            (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
            no_display(cannot_open(x11, wayland));
        window_input::listen_for_destruction();
    }

    static std::string variable(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? value : "";
    }

    static std::string cannot_open(const std::string& x11, const std::string& wayland) {
        std::string what;
        if (!wayland.empty()) what = "the Wayland display " + wayland;
        if (!x11.empty()) what += (what.empty() ? "the X display " : " or the X display ") + x11;
        return "cannot open " + what;
    }

    void open() {
        if (presenter.window() != nullptr) return;
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        if (!seed_read) fixed_seed = seed_setting();
        seed_read = true;
        if (!sdl_started) start_sdl();
        SDL_Window* window = presenter.open(window_title::program_name);
        title.open(window);
        input.open(window);
        SDL_ShowCursor(SDL_DISABLE); // the station draws its own arrow
        SDL_StartTextInput();
        pacer.start(clock_type::now());
        clock.ticks(); // the time of day is taken at the first reading: now
        title.update();
    }

    void close() {
        input.close();
        title.close();
        presenter.close();
    }

    void present_if_due() {
        if (input.take_speed_change()) pace_changed();
        title.update();
        // Where the title cannot be seen the window shows the screenshot's note and the pace
        // itself.
        presenter.set_note(title.window_note());
        presenter.present_if_due();
    }

    // A machine's key changed the speed or the pause: the passes, the clock and the title
    // follow.
    void pace_changed() {
        pacer.set_period(pass_period(speed.factor()), clock_type::now());
        clock.set_speed(speed.factor());
        clock.set_paused(speed.paused());
        title.set_pace(speed.word());
    }

    // While paused: nothing but the window's own events, the machine's keys and the end
    // signals, resting on them as an idle dialog does (the window's timed notes still leave in
    // their time).
    void hold_while_paused() {
        if (input.take_speed_change()) pace_changed();
        while (speed.paused()) {
            end_if_signalled();
            present_if_due();
            // Without a frame or a note to wait for, only an event or an end signal wakes it.
            std::optional<clock_type::time_point> due;
            if (presenter.pending()) due = presenter.next_frame_due();
            if (title.note_ends() != clock_type::time_point{})
                due = due ? std::min(*due, title.note_ends()) : title.note_ends();
            int wait = -1;
            if (due) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - clock_type::now());
                wait = static_cast<int>(std::max<long long>(left.count(), 1));
            }
            SDL_Event e;
            if (rest_while_paused(e, wait)) input.handle(e);
            if (window_input::window_gone()) window_closed();
            if (input.take_speed_change()) pace_changed();
        }
    }

    // One rest of the pause, of at most WAIT ms (-1: no end); true with the event that ended it
    // in E. A signal's handler cannot wake SDL's own wait: where the window's display
    // connection is known (X11), the rest is a poll on it and on the end signals' pipe, which
    // the handler writes to, of at most longest_paused_rest; elsewhere it is cut into pieces of
    // paused_signal_check.
    bool rest_while_paused(SDL_Event& e, int wait) {
        if (SDL_PollEvent(&e) != 0) return true;
        const int display = display_connection();
        const bool woken = display >= 0 && end_signal_fd() >= 0;
        const int most =
            static_cast<int>((woken ? longest_paused_rest : paused_signal_check).count());
        const int rest = wait < 0 ? most : std::min(wait, most);
        if (!woken) return SDL_WaitEventTimeout(&e, rest) != 0;
        // SDL_PollEvent has taken all the connection held and sent what was waiting to go.
        pollfd watched[] = {{display, POLLIN, 0}, {end_signal_fd(), POLLIN, 0}};
        ::poll(watched, 2, rest);
        return SDL_PollEvent(&e) != 0;
    }

    // The descriptor of the window's connection to an X display, or -1.
    int display_connection() const {
#ifdef FUELSIM_HAVE_X11
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (presenter.window() != nullptr &&
            SDL_GetWindowWMInfo(presenter.window(), &info) == SDL_TRUE &&
            info.subsystem == SDL_SYSWM_X11)
            return XConnectionNumber(info.info.x11.display);
#endif
        return -1;
    }

    // Rests until the deadline. A service point that only waits (with nothing taken yet)
    // returns at the first input; a pass keeps its pace and takes the input on the way, as far
    // as taken lets it: after a button change it takes nothing more, so that the program sees
    // that change before the next one.
    void rest_until(clock_type::time_point deadline, bool return_on_input, input_delivery& taken) {
        for (;;) {
            auto now = clock_type::now();
            if (now >= deadline) return;
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            if (!taken.open()) {
                SDL_Delay(static_cast<Uint32>(left));
                continue;
            }
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, static_cast<int>(left)) != 0) {
                taken.take(input.handle(e));
                input.take_events(taken);
                if (return_on_input && taken.any()) return;
                if (presenter.needs_redraw()) present_if_due();
            }
            title.update();
        }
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
    return the_window().shown().frames();
}
void present_now() {
    the_window().present();
}
void set_time_source(time_source source) {
    the_window().set_time_source(
        {source.time_of_day_us != nullptr ? source.time_of_day_us : host_time.time_of_day_us,
         source.steady_us != nullptr ? source.steady_us : host_time.steady_us});
}
bool presents_through_framebuffer() {
    return the_window().shown().uses_framebuffer();
}
std::uint32_t shown_pixel(int x, int y) {
    return the_window().shown().output_pixel(x, y);
}
std::chrono::steady_clock::time_point last_button_taken() {
    return the_window().last_button();
}
std::chrono::steady_clock::time_point last_frame_shown() {
    return the_window().shown().last_frame();
}

} // namespace platform
