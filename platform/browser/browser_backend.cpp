// The browser back end: the program compiled to WebAssembly, on a <canvas>, through
// Emscripten's HTML5 API. The station polls; the browser gets control back at the service
// points, where the program rests (Asyncify) as the window rests in SDL_WaitEventTimeout.
// Only while the program rests there do the page's events and animation frames run: input is
// queued then and delivered at the next service point, and an animation frame puts the
// changed rows of the screen on the canvas. During a run the passes due within a frame run
// together and put the screen on the canvas themselves before they rest: the page wakes about
// once a frame, not once a pass.
//
// The page's Pause and speed buttons (and the keys Pause/F9, F10/Shift+F10) set the station's
// pace as the window's keys do (station_speed.h), during a run only: elsewhere they are refused
// and the program goes on as it was. While paused the program rests until the pause ends and
// the input that comes meanwhile is dropped; a pause still on when the run ends ends with it.
//
// Keys reach the station only while its canvas has the focus, and Tab never does: it moves the
// focus on, as on any page. A touch within reach of a button of the screen shown (the targets
// the entry sets, set_tap_targets) is taken to that button's click point.
#include "platform/browser/browser_backend.h"

#include "platform/machine/bios_clock.h"
#include "platform/machine/file_stream.h"
#include "platform/machine/host.h"
#include "platform/machine/input_delivery.h"
#include "platform/machine/keyboard_buffer.h"
#include "platform/machine/keys.h"
#include "platform/machine/mouse_driver.h"
#include "platform/machine/notices.h"
#include "platform/machine/palette_frame.h"
#include "platform/machine/pass_pacer.h"
#include "platform/machine/screen.h"
#include "platform/machine/station_speed.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// ---- the page's side (see browser_pre.js) ------------------------------------------------------

// Rests for ms milliseconds; when wakeable, the first input (fuelsim_wake) ends it early; on a
// frame, it ends at the next animation frame instead (or after ms and a while more, if the page
// has no frames then).
EM_JS(void, fuelsim_rest, (double ms, int wakeable, int on_frame), {
    Asyncify.handleSleep(function(wakeUp) { Module.fuelsimRest(ms, wakeable, wakeUp, on_frame); });
});
EM_JS(void, fuelsim_wake, (), { Module.fuelsimWake(); });
// Puts columns left..right of rows top..bottom of the 800 x 600 RGBA frame at rgba on the
// canvas.
EM_JS(void, fuelsim_put_area, (const void* rgba, int left, int top, int right, int bottom),
      { Module.fuelsimPutArea(rgba, left, top, right, bottom); });
// The areas of a frame are all on the canvas.
EM_JS(void, fuelsim_put_done, (), { Module.fuelsimPutDone(); });
// CSS pixels per screen pixel on the page, as the canvas is laid out now.
EM_JS(double, fuelsim_css_per_pixel, (), {
    var r = Module.fuelsimCanvasRect();
    return r.width > 0 ? r.width / 800 : 1;
});
// Where the event at (x, y) (whole CSS pixels, as the HTML5 API gives them) is on the screen,
// from the event's precise position and the canvas's place on the page; out: x, y.
EM_JS(void, fuelsim_screen_point, (double x, double y, double* out), {
    var p = Module.fuelsimPrecise(x, y);
    var r = Module.fuelsimCanvasRect();
    var sx = r.width > 0 ? Math.floor((p.x - r.left) * 800 / r.width) : 0;
    var sy = r.height > 0 ? Math.floor((p.y - r.top) * 600 / r.height) : 0;
    HEAPF64[(out >> 3) + 0] = sx;
    HEAPF64[(out >> 3) + 1] = sy;
});
EM_JS(void, fuelsim_show_note, (const char* note), { Module.fuelsimNote(UTF8ToString(note)); });
// The station's pace for the status line and the buttons: "paused", "×8", or "" at ×1.
EM_JS(void, fuelsim_show_pace, (const char* word, int factor),
      { Module.fuelsimPace(UTF8ToString(word), factor); });
// A message for the page beside the station (Module.onFigures).
EM_JS(void, fuelsim_tell, (const char* kind, const char* text),
      { Module.fuelsimTell(UTF8ToString(kind), UTF8ToString(text)); });
// Writes the file store back to IndexedDB (populate = 0) or reads it from there (1), and
// waits until that is done.
EM_JS(void, fuelsim_sync_files, (int populate),
      { Asyncify.handleSleep(function(wakeUp) { Module.fuelsimSync(!!populate, wakeUp); }); });
// The same without waiting.
EM_JS(void, fuelsim_sync_soon, (), { Module.fuelsimSync(false, null); });
// The seed the page's seed field asks for the run about to start, or -1 for none (then
// $FUELSIM_SEED or the calendar's).
EM_JS(double, fuelsim_chosen_seed, (),
      { return Module.fuelsimChosenSeed ? Module.fuelsimChosenSeed() : -1; });

namespace platform {

namespace {

constexpr double longest_rest_ms = 100;
// A pass that comes late does not rest, but the page still gets control this often.
constexpr double longest_busy_ms = 50;
// The passes due within about an animation frame of the wake-up run together, and the screen
// is shown once they are done: the page wakes and shows the screen once a frame rather than
// once a pass. While the screen changes the passes rest until the next animation frame, so that
// the frame that shows it is also the wake-up; while it stands still, they rest by the clock.
// The station's clock goes by its passes, so the run is the same run; they are only done a few
// milliseconds early.
constexpr double pass_group_ms = 1000.0 / 60;
// How far behind its time a pass may be and still catch up (pass_pacer).
constexpr double pass_slack_ms = 20;
// While paused the program rests this long between looks at the pause (any input wakes it).
constexpr double paused_rest_ms = 1000;
// How often the run's watcher (watch_the_run) looks.
constexpr double watch_period_ms = 250;
// How far from a button a touch may land and still be taken to it, in CSS pixels.
constexpr double tap_reach_css = 22;
const char* const canvas_id = "#screen";

struct point {
    int x, y;
};

struct input {
    // A printable character is typed; a key without one is pressed.
    // A key the PC gives no character for is scanned: it reads as 0 and its scan code.
    enum kind_t { move, button, typed, pressed, scanned } kind;
    int x = 0, y = 0;
    std::uint16_t bit = 0;
    bool down = false;
    char character = 0;
    pc_key key = pc_key::enter;
    std::uint8_t scan = 0;
};

// The page's steady clock, performance.now(), in microseconds.
std::uint64_t page_steady_us() {
    return static_cast<std::uint64_t>(emscripten_get_now() * 1000.0);
}

class web_host final : public host {
  public:
    void graphics_on() override { start(); }
    void graphics_off() override {}

    void service() override {
        start();
        clock.outside_passes();
        leave_run();
        hold_while_paused();
        if (deliver()) return housekeeping();
        housekeeping();
        // Nothing to do but wait: rest until input comes, at most longest_rest_ms.
        fuelsim_rest(longest_rest_ms, 1, 0);
        last_yield = emscripten_get_now();
        deliver();
        housekeeping();
    }

    void pass() override {
        start();
        in_run = true;
        hold_while_paused();
        ++pass_count;
        deliver();
        // The passes show the screen themselves, before they rest (show()).
        housekeeping(false);
        double now = emscripten_get_now();
        if (std::optional<double> until = pacer.pass(now)) {
            // A pass due before the group's end runs at once, with the group.
            if (*until >= group_end) {
                const bool changed = show();
                fuelsim_rest(*until - now, 0, changed ? 1 : 0);
                last_yield = emscripten_get_now();
                group_end = std::max(*until, last_yield) + pass_group_ms - period_ms / 2;
            }
        } else if (now - last_yield > longest_busy_ms) {
            // Late, so no rest; but the page still gets to breathe (and to see the screen) now
            // and then.
            show();
            fuelsim_rest(0, 0, 0);
            last_yield = emscripten_get_now();
        }
        clock.pass();
    }

    // Carried on by the page's steady clock, so that a step of the host's clock changes
    // nothing.
    std::uint32_t ticks() override { return clock.ticks(); }

    // The page's buttons and the machine's keys, which act during a run only; refused, the
    // page is told the pace as it stands.
    void toggle_pause() {
        if (in_run) speed.toggle_pause();
        pace_changed();
    }
    void set_paused(bool paused) {
        if (in_run && speed.paused() != paused) speed.toggle_pause();
        pace_changed();
    }
    void set_speed(int factor) {
        if (in_run) speed.set_factor(factor);
        pace_changed();
    }
    // A paused run ends too: the pause ends and the key comes.
    void end_run() {
        if (!in_run) return;
        if (speed.paused()) toggle_pause();
        queue({.kind = input::pressed, .key = pc_key::escape});
    }
    void step_speed(bool up) {
        if (!in_run) return pace_changed();
        if (up) {
            speed.faster();
        } else {
            speed.slower();
        }
        pace_changed();
    }
    bool running() const { return in_run; }

    void set_targets(std::vector<tap_target> t) { targets = std::move(t); }
    void watch_screen(void (*w)()) { screen_watcher = w; }

    // Where a touch at screen point p goes: the click point of the nearest target within
    // tap_reach_css CSS pixels, if p is on none; else p itself.
    point tap_point(point p) const {
        const double per = fuelsim_css_per_pixel();
        const tap_target* nearest = nullptr;
        double best = 0;
        for (const tap_target& t : targets) {
            const int dx = std::max({t.x1 - p.x, 0, p.x - t.x2});
            const int dy = std::max({t.y1 - p.y, 0, p.y - t.y2});
            if (dx == 0 && dy == 0) return p;
            const double d = std::hypot(dx, dy) * per;
            if (d <= tap_reach_css && (nearest == nullptr || d < best)) {
                nearest = &t;
                best = d;
            }
        }
        return nearest != nullptr ? point{nearest->x, nearest->y} : p;
    }

    unsigned calendar_seed() override {
        if (!seed_read) fixed_seed = seed_setting();
        seed_read = true;
        const double chosen = fuelsim_chosen_seed();
        const bool whole = chosen >= 0 && chosen <= 4294967295.0 && chosen == std::floor(chosen);
        last_seed = whole        ? static_cast<unsigned>(chosen)
                    : fixed_seed ? *fixed_seed
                                 : static_cast<unsigned>(std::time(nullptr));
        return last_seed;
    }
    unsigned seed() const { return last_seed; }
    void watch(void (*w)()) { watcher = w; }

    void shutdown() override {
        mouse_driver::remove_handler();
        if (started) emscripten_html5_remove_all_event_listeners();
        if (frame_requested) emscripten_cancel_animation_frame(frame_id);
        frame_requested = false;
        started = false;
        events.clear();
        if (pending_frame()) present();
        // Whatever the program wrote reaches the lasting store before the page says it ended.
        fuelsim_sync_files(0);
    }

    // An animation frame while the program rests at a service point.
    void frame() {
        frame_requested = false;
        show();
    }

    void queue(const input& e) {
        events.push_back(e);
        fuelsim_wake();
    }

    static point to_screen(double client_x, double client_y) {
        double p[2] = {0, 0};
        fuelsim_screen_point(client_x, client_y, p);
        return {static_cast<int>(p[0]), static_cast<int>(p[1])};
    }

    std::uint64_t passes() const { return pass_count; }
    double presents() const { return static_cast<double>(present_count); }
    double present_ms() const { return present_total_ms; }

  private:
    bool started = false;
    std::deque<input> events;
    bool frame_requested = false;
    long frame_id = 0;
    palette_table lut{build_lut_rgba};
    std::array<std::uint32_t, screen_width * screen_height> rgba{};
    // The colour indices the canvas shows.
    std::array<std::uint8_t, screen_width * screen_height> shown{};
    std::uint64_t presented_generation = ~std::uint64_t{0};
    std::uint64_t shown_note = 0;
    std::uint64_t pass_count = 0, present_count = 0;
    double present_total_ms = 0;
    station_speed speed;
    pass_pacer<double, double> pacer{1000.0 / pass_rate(), pass_slack_ms}; // in milliseconds
    double last_yield = 0;
    // The time between two passes, and when the group of passes under way ends (pass()).
    double period_ms = 1000.0 / pass_rate();
    double group_end = 0;
    station_clock clock{{local_time_of_day_us, page_steady_us}, pass_rate()};
    std::uint64_t saved_flushes = 0; // file_stream::flushes_done() the store has seen
    std::optional<unsigned> fixed_seed;
    bool seed_read = false;
    unsigned last_seed = 0;
    void (*watcher)() = nullptr;
    double watched_at = 0;
    // Whether the station's passes go on: the last service point was a pass.
    bool in_run = false;
    std::vector<tap_target> targets;
    void (*screen_watcher)() = nullptr;

    void start();

    // The first service point after a run's passes: a pause still on ends here.
    void leave_run() {
        if (!in_run) return;
        in_run = false;
        if (speed.paused()) speed.toggle_pause();
        pace_changed();
    }

    void pace_changed() {
        period_ms = 1000.0 / (pass_rate() * speed.factor());
        group_end = 0;
        pacer.set_period(period_ms, emscripten_get_now());
        clock.set_speed(speed.factor());
        clock.set_paused(speed.paused());
        fuelsim_show_pace(speed.word().c_str(), speed.factor());
        fuelsim_wake();
    }

    // While paused the program rests, the page still drawn and its store kept; what the
    // visitor does on the canvas meanwhile is dropped.
    void hold_while_paused() {
        while (speed.paused()) {
            events.clear();
            housekeeping();
            fuelsim_rest(paused_rest_ms, 1, 0);
            last_yield = emscripten_get_now();
        }
    }

    bool pending_frame() const { return screen().generation != presented_generation; }

    // The screen on the canvas, if it has changed since it was put there (then true).
    bool show() {
        if (!pending_frame()) return false;
        present();
        if (screen_watcher != nullptr) screen_watcher();
        return true;
    }

    // Delivers the queued input in order, as much as one service point takes (see
    // input_delivery). True when there was any.
    bool deliver() {
        input_delivery delivered;
        while (delivered.open() && !events.empty()) {
            input e = events.front();
            events.pop_front();
            delivered.take(e.kind == input::button ? input_kind::button_change : input_kind::some);
            switch (e.kind) {
            case input::move: mouse_driver::pointer_at(e.x, e.y); break;
            case input::typed: push_key(e.character); break;
            case input::pressed: push_key(e.key); break;
            case input::scanned:
                push_key(0);
                push_key(e.scan);
                break;
            case input::button:
                mouse_driver::pointer_at(e.x, e.y);
                mouse_driver::button(e.bit, e.down);
                break;
            }
        }
        return delivered.any();
    }

    // What every service point does besides input: ask for an animation frame when the
    // screen has changed (unless the caller shows it itself), show a changed note, keep the
    // lasting store up to date.
    void housekeeping(bool ask_for_frame = true) {
        if (ask_for_frame && pending_frame() && !frame_requested) {
            frame_requested = true;
            frame_id = emscripten_request_animation_frame(
                [](double, void* self) -> EM_BOOL {
                    static_cast<web_host*>(self)->frame();
                    return EM_FALSE;
                },
                this);
        }
        if (notes_generation() != shown_note) {
            shown_note = notes_generation();
            fuelsim_show_note(lasting_note().c_str());
        }
        watch_report();
        watch_run();
    }

    void watch_run() {
        if (watcher == nullptr || speed.paused()) return;
        double now = emscripten_get_now();
        if (now - watched_at < watch_period_ms) return;
        watched_at = now;
        watcher();
    }

    // report.dat is written and flushed record by record; each flush goes to IndexedDB.
    void watch_report() {
        if (file_stream::flushes_done() == saved_flushes) return;
        saved_flushes = file_stream::flushes_done();
        fuelsim_sync_soon();
    }

    void present() {
        double t0 = emscripten_get_now();
        const screen_t& s = screen();
        bool every_pixel = lut.update(s.palette.data());
        screen_area area = take_dirty_area();
        if (every_pixel) area = {0, 0, screen_width - 1, screen_height - 1};
        // Of the rows marked, only those whose indices differ from the canvas's go to it, in
        // runs of changed rows (gaps of a few unchanged rows are taken along), each only as
        // wide as its pixels that differ.
        constexpr int longest_gap = 8;
        int run_top = -1, run_bottom = -1;
        int run_left = screen_width, run_right = -1;
        for (int y = area.top; y <= area.bottom; ++y) {
            int left = area.left, right = area.right;
            if (!every_pixel && !changed_columns(y, left, right)) continue;
            if (run_top >= 0 && y - run_bottom > longest_gap + 1) {
                put_area({run_left, run_top, run_right, run_bottom});
                run_top = -1;
                run_left = screen_width;
                run_right = -1;
            }
            if (run_top < 0) run_top = y;
            run_bottom = y;
            run_left = std::min(run_left, left);
            run_right = std::max(run_right, right);
        }
        if (run_top >= 0) put_area({run_left, run_top, run_right, run_bottom});
        fuelsim_put_done();
        presented_generation = s.generation;
        ++present_count;
        present_total_ms += emscripten_get_now() - t0;
    }

    // Whether columns left..right of row y differ from the canvas's; if so, narrows them to
    // the first and last that do.
    bool changed_columns(int y, int& left, int& right) const {
        auto at = static_cast<std::ptrdiff_t>(y) * screen_width;
        const std::uint8_t* now = screen().pixels.data() + at;
        const std::uint8_t* was = shown.data() + at;
        int l = left, r = right;
        while (l <= r && now[l] == was[l]) ++l;
        if (l > r) return false;
        while (now[r] == was[r]) --r;
        left = l;
        right = r;
        return true;
    }

    void put_area(screen_area a) {
        const auto w = static_cast<std::size_t>(a.right - a.left + 1);
        for (int y = a.top; y <= a.bottom; ++y) {
            auto at = static_cast<std::ptrdiff_t>(y) * screen_width + a.left;
            std::memcpy(shown.data() + at, screen().pixels.data() + at, w);
        }
        convert_area(screen().pixels.data(), lut.pixels(),
                     rgba.data() + static_cast<std::ptrdiff_t>(a.top) * screen_width + a.left,
                     screen_width * 4, a);
        fuelsim_put_area(rgba.data(), a.left, a.top, a.right, a.bottom);
    }
};

web_host& the_page() {
    static web_host h;
    return h;
}

EM_BOOL on_mouse(int type, const EmscriptenMouseEvent* e, void*) {
    web_host& h = the_page();
    point p = h.to_screen(static_cast<double>(e->clientX), static_cast<double>(e->clientY));
    if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) {
        // The pointer gone off the screen leaves the arrow where it left, rather than at the
        // nearest edge or corner; while a button is held it follows along the edge, as a PC's
        // mouse stops at the screen's edge.
        bool off = p.x < 0 || p.y < 0 || p.x >= screen_width || p.y >= screen_height;
        if (off && e->buttons == 0) return EM_FALSE;
        h.queue({.kind = input::move, .x = p.x, .y = p.y});
        return EM_FALSE;
    }
    std::uint16_t bit = e->button == 0 ? 1 : e->button == 2 ? 2 : e->button == 1 ? 4 : 0;
    if (bit == 0) return EM_FALSE;
    h.queue({.kind = input::button,
             .x = p.x,
             .y = p.y,
             .bit = bit,
             .down = type == EMSCRIPTEN_EVENT_MOUSEDOWN});
    return type == EMSCRIPTEN_EVENT_MOUSEDOWN; // no text selection, no focus change
}

// A touch is the left button: down where the finger lands, up where it leaves; a touch that
// lands near a button of the screen (tap_point) is down and up at that button's click point,
// wherever the finger goes meanwhile. While the page lets a finger pan the picture (zoomed in),
// the browser has the touches, and one that ends where it began, a tap, is a click there.
std::optional<point> tapped_at; // where the touch under way was taken to, if elsewhere
bool touch_pans = false;
double touch_from_x = 0, touch_from_y = 0; // where the touch under way began (CSS pixels)
// How far a finger may move and still tap, in CSS pixels.
constexpr double tap_slop_css = 10;

EM_BOOL on_touch(int type, const EmscriptenTouchEvent* e, void*) {
    if (e->numTouches < 1) return EM_FALSE;
    const EmscriptenTouchPoint* t = &e->touches[0];
    for (int i = 0; i < e->numTouches; ++i)
        if (e->touches[i].isChanged) {
            t = &e->touches[i];
            break;
        }
    web_host& h = the_page();
    const auto cx = static_cast<double>(t->clientX), cy = static_cast<double>(t->clientY);
    point p = h.to_screen(cx, cy);
    if (type == EMSCRIPTEN_EVENT_TOUCHSTART) {
        const point to = h.tap_point(p);
        tapped_at.reset();
        if (to.x != p.x || to.y != p.y) tapped_at = to;
        touch_from_x = cx;
        touch_from_y = cy;
    }
    if (tapped_at) p = *tapped_at;
    if (touch_pans) {
        if (type != EMSCRIPTEN_EVENT_TOUCHEND) return EM_FALSE;
        if (std::hypot(cx - touch_from_x, cy - touch_from_y) > tap_slop_css) return EM_FALSE;
        h.queue({.kind = input::move, .x = p.x, .y = p.y});
        h.queue({.kind = input::button, .x = p.x, .y = p.y, .bit = 1, .down = true});
        h.queue({.kind = input::button, .x = p.x, .y = p.y, .bit = 1, .down = false});
        tapped_at.reset();
        return EM_TRUE; // no mouse events made up from the tap
    }
    h.queue({.kind = input::move, .x = p.x, .y = p.y});
    if (type == EMSCRIPTEN_EVENT_TOUCHSTART)
        h.queue({.kind = input::button, .x = p.x, .y = p.y, .bit = 1, .down = true});
    if (type == EMSCRIPTEN_EVENT_TOUCHEND || type == EMSCRIPTEN_EVENT_TOUCHCANCEL) {
        h.queue({.kind = input::button, .x = p.x, .y = p.y, .bit = 1, .down = false});
        tapped_at.reset();
    }
    return EM_TRUE; // no mouse events made up from the touch
}

// The keys that give the PC nothing by themselves: the modifiers and the locks.
bool gives_nothing(std::string_view key) {
    constexpr std::string_view names[] = {
        "Shift", "Control", "Alt",    "AltGraph", "Meta",    "OS",         "Hyper",     "Super",
        "Fn",    "FnLock",  "Symbol", "CapsLock", "NumLock", "ScrollLock", "SymbolLock"};
    return std::find(std::begin(names), std::end(names), key) != std::end(names);
}

// What Alt and a key give after their 0, by the key's place on the keyboard
// (KeyboardEvent.code "KeyQ", "Digit1"); 0 for other keys.
std::uint8_t alt_code_at(std::string_view code) {
    if (code.size() == 4 && code.starts_with("Key"))
        return alt_code(static_cast<char>(std::tolower(static_cast<unsigned char>(code[3]))));
    if (code.size() == 6 && code.starts_with("Digit")) return alt_code(code[5]);
    return 0;
}

EM_BOOL on_key(int, const EmscriptenKeyboardEvent* e, void*) {
    std::string_view k = e->key;
    // Tab and Shift+Tab take the focus on to the page's controls, as on any page.
    if (gives_nothing(k) || k == "Tab") return EM_FALSE;
    web_host& h = the_page();
    bool printable = k.size() == 1 && k[0] >= ' ' && k[0] <= '~';
    bool chord = e->ctrlKey || e->altKey || e->metaKey;
    // AltGr comes as Ctrl and Alt together, with the character it types.
    bool alt_gr = e->ctrlKey && e->altKey && !e->metaKey;
    if (printable && (!chord || alt_gr)) {
        h.queue({.kind = input::typed, .character = k[0]});
        return EM_TRUE;
    }
    // The machine's keys, as in the window: they never reach the station.
    if (k == "Pause" || k == "F9") {
        h.toggle_pause();
        return EM_TRUE;
    }
    if (k == "F10") {
        h.step_speed(!e->shiftKey);
        return EM_TRUE;
    }
    if (std::optional<pc_key> key = pc_key_named(k)) {
        h.queue({.kind = input::pressed, .key = *key});
        // Escape still leaves full screen, and the function keys and the chords keep their
        // meaning in the browser (reload, full screen, tools, shortcuts).
        return !chord && *key != pc_key::escape && !is_function_key(*key);
    }
    // Any other key still ends a run, as on the PC: Ctrl and a letter give its control code;
    // Alt and a letter or digit read as 0 and its code, and the keys the PC has no code
    // for as 0 and 0. The browser keeps their meaning (its shortcuts).
    bool letter = printable && std::isalpha(static_cast<unsigned char>(k[0]));
    if (e->ctrlKey && !e->altKey && letter)
        h.queue({.kind = input::typed, .character = static_cast<char>(k[0] & 0x1f)});
    else
        h.queue({.kind = input::scanned, .scan = alt_code_at(e->code)});
    return EM_FALSE;
}

void web_host::start() {
    if (started) return;
    started = true;
    emscripten_set_mousedown_callback(canvas_id, nullptr, EM_FALSE, on_mouse);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, on_mouse);
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, on_mouse);
    emscripten_set_touchstart_callback(canvas_id, nullptr, EM_FALSE, on_touch);
    emscripten_set_touchmove_callback(canvas_id, nullptr, EM_FALSE, on_touch);
    emscripten_set_touchend_callback(canvas_id, nullptr, EM_FALSE, on_touch);
    emscripten_set_touchcancel_callback(canvas_id, nullptr, EM_FALSE, on_touch);
    // Keys only while the canvas has the focus: on the page's controls they work those.
    emscripten_set_keydown_callback(canvas_id, nullptr, EM_FALSE, on_key);
    last_yield = emscripten_get_now();
    pacer.start(last_yield);
}

} // namespace

host& browser_host() {
    return the_page();
}

void open_file_store() {
    fuelsim_sync_files(1);
}

std::uint64_t page_passes() {
    return the_page().passes();
}

unsigned page_seed() {
    return the_page().seed();
}

void watch_the_run(void (*watcher)()) {
    the_page().watch(watcher);
}

void tell_page(const char* kind, const std::string& text) {
    fuelsim_tell(kind, text.c_str());
}

void watch_the_screen(void (*watcher)()) {
    the_page().watch_screen(watcher);
}

void set_tap_targets(std::vector<tap_target> targets) {
    the_page().set_targets(std::move(targets));
}

} // namespace platform

// For the page and its tests: passes run, frames presented and the time they took.
extern "C" {
EMSCRIPTEN_KEEPALIVE double fuelsim_passes() {
    return static_cast<double>(platform::the_page().passes());
}
EMSCRIPTEN_KEEPALIVE double fuelsim_presents() {
    return platform::the_page().presents();
}
EMSCRIPTEN_KEEPALIVE double fuelsim_present_ms() {
    return platform::the_page().present_ms();
}
// The page's buttons: Pause (and resume), the speed choice, and End run, which presses a key
// as the keyboard would (any key ends a run).
EMSCRIPTEN_KEEPALIVE void fuelsim_toggle_pause() {
    platform::the_page().toggle_pause();
}
EMSCRIPTEN_KEEPALIVE void fuelsim_set_speed(int factor) {
    platform::the_page().set_speed(factor);
}
EMSCRIPTEN_KEEPALIVE void fuelsim_end_run() {
    platform::the_page().end_run();
}
// Whether a finger pans the picture (the page zoomed in), a tap then a click (1), or is the
// mouse's left button (0).
EMSCRIPTEN_KEEPALIVE void fuelsim_set_touch_pans(int pans) {
    platform::touch_pans = pans != 0;
}
// Holds the run (1) or lets it go on (0), as the page asks when its tab is hidden and shown.
EMSCRIPTEN_KEEPALIVE void fuelsim_set_paused(int paused) {
    platform::the_page().set_paused(paused != 0);
}
}
