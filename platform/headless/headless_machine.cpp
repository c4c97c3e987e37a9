// The headless machine. Its clock is virtual: it moves only at service points, by one
// pass period each, so a run is the same to the pixel every time and as fast as the CPU allows.
#include "platform/headless/headless_machine.h"

#include "platform/headless/script_queue.h"
#include "platform/machine/bios_clock.h"
#include "platform/machine/end_signals.h"
#include "platform/machine/host.h"
#include "platform/machine/input_delivery.h"
#include "platform/machine/keyboard_buffer.h"
#include "platform/machine/mouse_driver.h"
#include "platform/machine/pc.h"
#include "platform/machine/png_writer.h"
#include "platform/machine/screen.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace headless {

namespace {

constexpr std::int64_t us_per_second = 1'000'000;

struct step {
    enum kind { move, press, release, key, wait, wait_pixel, shot, call } what;
    int x = 0, y = 0, value = 0; // position; button bit, key or colour
    std::int64_t duration_us = 0;
    std::string path = {};
    std::function<void()> fn = {};
};

std::int64_t to_us(double seconds) {
    return seconds <= 0 ? 0 : static_cast<std::int64_t>(std::llround(seconds * 1e6));
}

class headless_machine final : public platform::host {
  public:
    config cfg;
    std::uint64_t count = 0; // service points so far
    std::vector<step> steps;
    std::size_t next = 0;              // the next step to run
    std::int64_t hold_until = 0;       // a wait holds the steps after it until then
    std::int64_t pixel_deadline = -1;  // a waitpixel in progress gives up then
    std::uint64_t pixel_looked_at = 0; // the screen's generation when it last looked
    bool running_steps = false;
    std::int64_t done_since = -1; // when the script was first seen finished

    void graphics_on() override {}
    void graphics_off() override {}
    void service() override { point(true); }
    void pass() override { point(false); }
    // The virtual clock moves only at service points, while a pass reads it many times over:
    // the time and the tick count are worked out once per service point (advance).
    std::int64_t now = 0; // now_us() at this service point
    std::uint32_t ticks() override { return ticks_now; }
    const std::uint32_t* ticks_at_points() const override { return &ticks_now; }
    unsigned calendar_seed() override { return cfg.seed; }
    void shutdown() override {}
    bool exit_throws() override { return cfg.throw_on_exit; }
    bool sync_files() override { return cfg.sync_files; }

    std::int64_t now_us() const { return now; }

    // The time is counted from the count of service points, so that no rounding accumulates:
    // the part since the clock's start, count * 1 s / pass_rate, is kept as a quotient (in now)
    // and a remainder, and each service point adds one step of both, without a division.
    std::int64_t left_over = 0;                     // the remainder, in 1 / pass_rate us
    std::int64_t point_us = 0, point_left_over = 0; // one service point's step of each
    platform::tick_counter tick_count;              // the timer at now
    std::uint32_t ticks_now = 0;                    // and its count

    // The clock at its start: service point 0.
    void restart_clock() {
        count = 0;
        left_over = 0;
        point_us = us_per_second / cfg.pass_rate;
        point_left_over = us_per_second % cfg.pass_rate;
        now = std::int64_t{cfg.clock_seconds} * us_per_second + cfg.clock_microseconds;
        tick_count.set(static_cast<std::uint64_t>(now));
        ticks_now = tick_count.ticks();
    }

    // The next service point.
    void advance() {
        ++count;
        std::int64_t step = point_us;
        left_over += point_left_over;
        if (left_over >= cfg.pass_rate) {
            left_over -= cfg.pass_rate;
            ++step;
        }
        now += step;
        tick_count.advance(static_cast<std::uint64_t>(step));
        ticks_now = tick_count.ticks();
    }

    bool done() const { return next >= steps.size() && now_us() >= hold_until; }

    void point(bool waiting_for_input) {
        if (cfg.end_on_signals) platform::end_if_signalled();
        bool was_done = done();
        advance();
        if (!running_steps && step_due()) run_due_steps();
        if (waiting_for_input && was_done)
            throw script_failure("the program is waiting for input after the end of the script");
        // A run left to itself after the script must still come to an end.
        if (!was_done) {
            done_since = -1;
        } else if (done_since < 0) {
            done_since = now_us();
        } else if (now_us() - done_since > static_cast<std::int64_t>(platform::us_per_day)) {
            throw script_failure("the program ran for a whole virtual day after the end of the "
                                 "script without ending");
        }
    }

    // True when the next step may run now: none is held by a wait, and a waitpixel still
    // waiting has seen its pixel change or its time run out. Its pixel is looked at again only
    // when the screen has changed since (its generation), not at every pass of a run that
    // draws nothing.
    bool step_due() {
        if (next >= steps.size() || now < hold_until) return false;
        const step& s = steps[next];
        if (s.what != step::wait_pixel || pixel_deadline < 0 || now >= pixel_deadline) return true;
        if (platform::screen().generation == pixel_looked_at) return false;
        pixel_looked_at = platform::screen().generation;
        return pixel(s.x, s.y) == s.value;
    }

    void run_due_steps() {
        // A test's own code in a step may itself reach a service point: the step under way
        // must not run again from there.
        if (running_steps) return;
        running_steps = true;
        try {
            platform::input_delivery delivered;
            while (delivered.open() && next < steps.size() && now_us() >= hold_until) {
                auto what = steps[next].what; // a call step may queue more, moving the steps
                if (!run(steps[next])) break;
                ++next;
                delivered.take(what == step::press || what == step::release
                                   ? platform::input_kind::button_change
                                   : platform::input_kind::some);
            }
        } catch (...) {
            running_steps = false;
            throw;
        }
        running_steps = false;
    }

    // Runs one step; false when it has to hold (a waitpixel still waiting).
    bool run(const step& s) {
        namespace md = platform::mouse_driver;
        switch (s.what) {
        case step::move: md::pointer_at(s.x, s.y); break;
        case step::press: md::button(static_cast<std::uint16_t>(s.value), true); break;
        case step::release: md::button(static_cast<std::uint16_t>(s.value), false); break;
        case step::key: platform::push_key(s.value); break;
        case step::wait: hold_until = now_us() + s.duration_us; break;
        case step::wait_pixel: return check_pixel(s);
        case step::shot: save_png(s.path); break;
        case step::call: {
            auto fn = s.fn; // the function may queue further steps
            fn();
            break;
        }
        }
        return true;
    }

    bool check_pixel(const step& s) {
        pixel_looked_at = platform::screen().generation;
        int actual = pixel(s.x, s.y);
        if (actual == s.value) {
            pixel_deadline = -1;
            return true;
        }
        if (pixel_deadline < 0) pixel_deadline = now_us() + s.duration_us;
        if (now_us() < pixel_deadline) return false;
        char message[160];
        std::snprintf(message, sizeof message,
                      "waitpixel %d %d %d: the pixel still has colour %d after %.2f s", s.x, s.y,
                      s.value, actual, static_cast<double>(s.duration_us) / 1e6);
        throw script_failure(message);
    }
};

headless_machine machine;
bool started = false;
std::vector<step> pending; // steps of a script loaded before start()
bool hold_for_start = false;

void queue(step s) {
    if (active() && !hold_for_start)
        machine.steps.push_back(std::move(s));
    else
        pending.push_back(std::move(s));
}

} // namespace

void queue_for_next_start(bool on) {
    hold_for_start = on;
}

void start(const config& cfg) {
    machine.cfg = cfg;
    if (machine.cfg.pass_rate <= 0) machine.cfg.pass_rate = 120;
    machine.restart_clock();
    machine.steps = std::move(pending);
    pending.clear();
    machine.next = 0;
    machine.hold_until = 0;
    machine.pixel_deadline = -1;
    machine.running_steps = false;
    machine.done_since = -1;

    auto& s = platform::screen();
    auto generation = s.generation;
    s = platform::screen_t{};
    s.generation = generation;
    platform::mark_changed();

    if (cfg.end_on_signals) platform::note_end_signals();
    platform::clear_keys();
    platform::mouse_driver::install(cfg.mouse);
    pc::srand(1);
    platform::set_current_host(&machine);
    started = true;
}

bool active() {
    return started && &platform::current_host() == &machine;
}

void move(int x, int y) {
    queue({.what = step::move, .x = x, .y = y});
}
void press(button b) {
    queue({.what = step::press, .value = b});
}
void release(button b) {
    queue({.what = step::release, .value = b});
}
void click(int x, int y) {
    move(x, y);
    press(left);
    wait(0.05);
    release(left);
}
void key(int c) {
    queue({.what = step::key, .value = c});
}
void wait(double seconds) {
    queue({.what = step::wait, .duration_us = to_us(seconds)});
}
void wait_pixel(int x, int y, int color, double max_seconds) {
    queue({.what = step::wait_pixel,
           .x = x,
           .y = y,
           .value = color,
           .duration_us = to_us(max_seconds)});
}
void shot(const std::string& png_path) {
    queue({.what = step::shot, .path = png_path});
}
void call(std::function<void()> fn) {
    queue({.what = step::call, .fn = std::move(fn)});
}
bool script_done() {
    return machine.done();
}

std::uint8_t pixel(int x, int y) {
    if (x < 0 || y < 0 || x >= platform::screen_width || y >= platform::screen_height)
        throw std::out_of_range("headless::pixel outside the screen");
    return platform::screen().pixels[static_cast<std::size_t>(y * platform::screen_width + x)];
}

void save_png(const std::string& path) {
    std::string why;
    if (!platform::write_png(path, platform::screen(), &why))
        throw script_failure("cannot write the picture " + path + ": " + why);
}

double now() {
    return static_cast<double>(machine.now_us()) / 1e6;
}
std::uint64_t service_count() {
    return machine.count;
}

} // namespace headless
