// KZ_PLACES: where the station's buttons stand on the 800 x 600 screen, and the point inside
// each at which a hand (a script, a test, a replication) clicks it. The screens draw their
// buttons from this table, so a button that moves takes every click on it along.
//
// One row a button: its name, its corners (inclusive) and the point clicked. Option buttons
// are circles: their corners are the circle's centre. The rows are read by programs outside
// C++ as well (the page's tests): keep one row a line, in this form.
#pragma once

struct button_place {
    const char* name;
    int x1, y1, x2, y2; // corners; an option button's centre twice
    int x, y;           // the point clicked
};

namespace places {

// clang-format off
//                                                name                x1   y1   x2   y2    x    y
inline constexpr button_place welcome_next       {"welcome.next",        160, 550, 260, 570, 210, 560};
inline constexpr button_place welcome_exit       {"welcome.exit",        500, 550, 600, 570, 550, 560};
inline constexpr button_place options_close      {"options.close",       525,  77, 539,  89, 532,  83};
inline constexpr button_place options_start      {"options.start",       170, 370, 250, 390, 205, 380};
inline constexpr button_place options_help       {"options.help",        275, 370, 355, 390, 315, 380};
inline constexpr button_place options_exit       {"options.exit",        380, 370, 460, 390, 420, 380};
inline constexpr button_place options_less       {"options.less",        360, 168, 375, 180, 367, 174};
inline constexpr button_place options_more       {"options.more",        405, 168, 420, 180, 412, 174};
inline constexpr button_place options_single     {"options.single",      250, 145, 250, 145, 250, 145};
inline constexpr button_place options_double     {"options.double",      250, 175, 250, 175, 250, 175};
inline constexpr button_place options_peak       {"options.peak",        250, 270, 250, 270, 253, 270};
inline constexpr button_place options_offpeak    {"options.offpeak",     250, 300, 250, 300, 253, 300};
inline constexpr button_place options_moderate   {"options.moderate",    250, 330, 250, 330, 253, 330};
inline constexpr button_place help_return        {"help.return",         350, 500, 420, 520, 385, 510};
inline constexpr button_place notice_ok          {"notice.ok",           375, 320, 425, 340, 400, 330};
inline constexpr button_place menu_close         {"menu.close",          533, 102, 549, 115, 541, 108};
inline constexpr button_place menu_summary       {"menu.summary",        270, 180, 470, 220, 370, 200};
inline constexpr button_place menu_details       {"menu.details",        270, 260, 470, 300, 370, 280};
inline constexpr button_place menu_graph         {"menu.graph",          270, 340, 470, 380, 370, 360};
inline constexpr button_place summary_close      {"summary.close",       535, 122, 548, 133, 541, 127};
inline constexpr button_place details_close      {"details.close",       604,   7, 619,  19, 611,  13};
inline constexpr button_place details_previous   {"details.previous",    520, 565, 540, 585, 530, 575};
inline constexpr button_place details_next       {"details.next",        590, 565, 610, 585, 600, 575};
inline constexpr button_place graph_return       {"graph.return",        650, 550, 710, 580, 680, 565};
// clang-format on

// Every row, in the order above.
inline constexpr const button_place* all[] = {
    &welcome_next,  &welcome_exit,     &options_close,    &options_start,  &options_help,
    &options_exit,  &options_less,     &options_more,     &options_single, &options_double,
    &options_peak,  &options_offpeak,  &options_moderate, &help_return,    &notice_ok,
    &menu_close,    &menu_summary,     &menu_details,     &menu_graph,     &summary_close,
    &details_close, &details_previous, &details_next,     &graph_return,
};

} // namespace places
