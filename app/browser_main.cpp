// The process entry in the browser: the settings are the page's (the seed of each run comes from
// the page's seed field, which ?seed=N fills) and the data directory is the preloaded /data,
// report.dat lives in the page's lasting file store, the program runs on the browser back end, and
// the page follows its runs (page_figures) and its screens: after each new picture, which of the
// station's buttons (kz_places.h) it shows, found on the screen's own pixels. The page names the
// screen from them and a touch near one of them is taken to it. When the program ends, the runtime
// hands its status to the page (Module.onExit).
#include "app/page_figures.h"
#include "app/settings.h"
#include "kz_main.h"
#include "kz_places.h"
#include "platform/browser/browser_backend.h"
#include "platform/machine/exit_status.h"
#include "platform/machine/pc.h"
#include "platform/machine/screen.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

int pixel(int x, int y) {
    if (x < 0 || y < 0 || x >= platform::screen_width || y >= platform::screen_height) return -1;
    return platform::screen().pixels[static_cast<std::size_t>(y) * platform::screen_width + x];
}

// A push button is drawn with light (15) top and left edges and dark (0) right and bottom ones,
// the other way round while it is pressed. The station's arrow may cover some of them.
bool push_button_shown(const button_place& b) {
    int raised = 0, sunken = 0, all = 0;
    auto edge = [&](int x, int y, bool light) {
        int c = pixel(x, y);
        raised += c == (light ? 15 : 0);
        sunken += c == (light ? 0 : 15);
        ++all;
    };
    for (int x = b.x1; x < b.x2; ++x) {
        edge(x, b.y1, true);
        edge(x, b.y2, false);
    }
    for (int y = b.y1 + 1; y < b.y2; ++y) edge(b.x1, y, true);
    for (int y = b.y1; y <= b.y2; ++y) edge(b.x2, y, false);
    return all > 0 && 5 * std::max(raised, sunken) >= 4 * all;
}

// An option button is a ring of colour 8, radius 4, round an inside of 15 (with a dot of 0 in
// the middle when chosen).
bool option_button_shown(const button_place& b) {
    static constexpr int around[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    int matched = 0;
    for (const auto& d : around) {
        matched += pixel(b.x1 + 4 * d[0], b.y1 + 4 * d[1]) == 8;
        matched += pixel(b.x1 + 3 * d[0], b.y1 + 3 * d[1]) == 15;
    }
    return matched >= 6;
}

bool is_option_button(const button_place& b) {
    return b.x1 == b.x2 && b.y1 == b.y2;
}

// A screen's buttons share the first part of their names ("options.start": "options").
std::string screen_of(const button_place& b) {
    const char* dot = std::strchr(b.name, '.');
    return dot != nullptr ? std::string(b.name, dot) : std::string(b.name);
}

// The buttons the screen shows, of the screen that shows the most of its own: [names].
std::vector<const button_place*> shown_buttons() {
    std::vector<const button_place*> shown;
    for (const button_place* b : places::all)
        if (is_option_button(*b) ? option_button_shown(*b) : push_button_shown(*b))
            shown.push_back(b);
    std::string best;
    std::size_t most = 0;
    for (const button_place* b : shown) {
        std::size_t n = 0;
        for (const button_place* o : shown) n += screen_of(*o) == screen_of(*b);
        if (n > most) {
            most = n;
            best = screen_of(*b);
        }
    }
    std::vector<const button_place*> of_best;
    for (const button_place* b : shown)
        if (screen_of(*b) == best) of_best.push_back(b);
    return of_best;
}

std::vector<const button_place*> told_buttons;
bool told_any = false;

// The screen's buttons, when they differ from those told last: the page gets them as
// {"screen": name, "buttons": [{"name", "x1", "y1", "x2", "y2", "x", "y"}]}, an option
// button by its hit square; touches are taken to them.
void watch_screen() {
    std::vector<const button_place*> shown = shown_buttons();
    if (told_any && shown == told_buttons) return;
    told_any = true;
    told_buttons = shown;
    std::vector<platform::tap_target> targets;
    std::string j = "{\"screen\":\"" + (shown.empty() ? std::string() : screen_of(*shown[0])) +
                    "\",\"buttons\":[";
    for (const button_place* b : shown) {
        // An option button answers within 4 pixels of its centre.
        const int r = is_option_button(*b) ? 4 : 0;
        platform::tap_target t{b->x1 - r, b->y1 - r, b->x2 + r, b->y2 + r, b->x, b->y};
        targets.push_back(t);
        if (b != shown[0]) j += ",";
        j += "{\"name\":\"" + std::string(b->name) + "\",\"x1\":" + std::to_string(t.x1) +
             ",\"y1\":" + std::to_string(t.y1) + ",\"x2\":" + std::to_string(t.x2) +
             ",\"y2\":" + std::to_string(t.y2) + ",\"x\":" + std::to_string(t.x) +
             ",\"y\":" + std::to_string(t.y) + "}";
    }
    platform::set_tap_targets(std::move(targets));
    platform::tell_page("screen", j + "]}");
}

} // namespace

int main() {
    platform::settings settings = app::settings_from_environment(app::run_kind::page);
    settings.data_dir = "/data";
    platform::use_settings(settings);
    platform::open_file_store();
    page_figures::follow_runs();
    platform::watch_the_screen(watch_screen);
    kz_main();
    // main has rested on the way, so its return would not reach the page: end explicitly, as
    // every other way out of the program does.
    pc::exit(platform::exit_status::ok);
}
