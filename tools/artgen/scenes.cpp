#include "scenes.h"

#include "text.h"
#include "vehicles.h"

#include <string>
#include <vector>

namespace artgen {

const SpriteRect sprite_rects[9] = {
    {"car0", 22, 15, 130, 52},   {"car1", 25, 60, 130, 97},    {"car2", 22, 108, 125, 142},
    {"jeep0", 175, 12, 272, 52}, {"jeep1", 170, 55, 272, 105}, {"jeep2", 168, 120, 272, 170},
    {"bike0", 338, 16, 418, 77}, {"bike1", 335, 88, 422, 155}, {"pump", 482, 15, 512, 75},
};

namespace {

constexpr int W = 640, H = 480;

// The program moves a vehicle right by redrawing it without erasing, so the picture's two
// leftmost columns must be lane black: they wipe out what the previous drawing left there.
constexpr int trail_columns = 2;

void draw_sprite(Canvas& c, int index, const Frame& f) {
    if (index < 3)
        draw_car(c, index, f);
    else if (index < 6)
        draw_jeep(c, index - 3, f);
    else if (index < 8)
        draw_bike(c, index - 6, f);
    else
        draw_pump(c, f);
}

// A gentle drop shadow makes a text stand off a busy background.
void shadowed(const Font& font, Canvas& c, int cx, int y, const std::string& s, Rgb colour) {
    font.draw_centred(c, cx + 2, y + 2, s, Rgb{20, 20, 40});
    font.draw_centred(c, cx, y, s, colour);
}

// The welcome and help pictures fill most of the screen, and the cursor, which inverts colour
// indices, moves over them: every colour they use has a partner in 255 - i that differs from it
// at least this much (a little above 3:1, so rounding never brings it below).
FixedEntries picture_entries() {
    FixedEntries f = standard_entries();
    f.cursor_contrast = 3.05;
    return f;
}

} // namespace

Picture sprite_sheet() {
    Canvas c(W, H, Rgb{0, 0, 0});
    for (int i = 0; i < 9; ++i) {
        const SpriteRect& r = sprite_rects[i];
        c.clip(r.left + trail_columns, r.top, r.right, r.bottom);
        draw_sprite(c, i,
                    Frame{double(r.left + trail_columns), double(r.top),
                          double(r.right - r.left + 1 - trail_columns),
                          double(r.bottom - r.top + 1)});
    }
    c.unclip();
    FixedEntries fixed = standard_entries();
    // Status bar: a slate blue on which dark blue (1), white (15) and the warm yellow
    // captions (222) all stay readable; the captions are also drawn on the black lanes.
    fixed.set(status_bar_colour, Dac{26, 32, 40});
    fixed.set(caption_colour, Dac{63, 61, 30});
    Picture p = reduce(c, fixed);
    for (const SpriteRect& r : sprite_rects)
        force(p, r.left, r.top, r.left + trail_columns - 1, r.bottom, 0);
    return p;
}

Picture welcome_picture() {
    Canvas c(W, H, Rgb{0, 0, 0});
    const int horizon = 318;
    c.fill(rect(0, 0, W, horizon + 1), vertical(0, Rgb{22, 34, 92}, horizon, Rgb{250, 170, 110}));
    c.fill(circle(548, horizon - 6, 46), Rgb{255, 214, 150}, 0.9);
    // Hills on the horizon.
    std::vector<Point> hills{{0, horizon + 1}, {0, 292},   {70, 278},         {150, 296},
                             {240, 282},       {330, 300}, {420, 286},        {520, 298},
                             {600, 284},       {640, 292}, {640, horizon + 1}};
    c.fill(polygon(smooth(hills, 3)), Rgb{86, 62, 110});
    // Forecourt and road.
    c.fill(rect(0, horizon, W, 412),
           vertical(horizon, Rgb{150, 146, 150}, 412, Rgb{112, 110, 118}));
    c.fill(rect(0, 412, W, 416), Rgb{200, 200, 205});
    c.fill(rect(0, 416, W, H), Rgb{58, 60, 68});
    for (int x = 10; x < W; x += 70) c.fill(rect(x, 447, x + 36, 451), Rgb{235, 235, 225});

    // Price board on its pole.
    c.fill(rect(58, 178, 66, 412), Rgb{90, 92, 100});
    c.fill(round_rect(20, 150, 104, 236, 6),
           vertical(150, Rgb{250, 250, 252}, 236, Rgb{205, 208, 215}));
    c.fill(round_rect(26, 156, 98, 182, 4), Rgb{205, 35, 40});
    Font board("DejaVuSans-Bold.ttf", 17);
    board.draw_centred(c, 62, 176, "FUEL", Rgb{255, 255, 255});
    draw_pump(c, Frame{46, 188, 28, 42});

    // Canopy on two columns with the pumps on their islands below.
    for (int x : {176, 586})
        c.fill(rect(x, 214, x + 12, 352),
               horizontal(x, Rgb{225, 225, 230}, x + 12, Rgb{150, 150, 160}));
    c.fill(rect(150, 176, 616, 214), vertical(176, Rgb{255, 255, 255}, 214, Rgb{220, 222, 230}));
    c.fill(rect(150, 203, 616, 214), Rgb{205, 35, 40});
    c.fill(rect(158, 214, 608, 219), Rgb{90, 90, 100});
    Font fascia("DejaVuSans-Bold.ttf", 20);
    fascia.draw_centred(c, 383, 199, "FUEL STATION", Rgb{205, 35, 40});
    for (int x = 200; x < 590; x += 64) c.fill(ellipse(x, 219, 14, 3), Rgb{255, 245, 200});
    for (int x : {276, 452}) {
        c.fill(round_rect(x - 30, 344, x + 90, 356, 3),
               vertical(344, Rgb{225, 220, 205}, 356, Rgb{160, 155, 145}));
        draw_pump(c, Frame{double(x), 236, 54, 108});
    }

    // Vehicles: a car filling up at pump 1, a jeep waiting at pump 2, a car and a bike on the road.
    const Frame saloon{118, 314, 196, 68}, suv{350, 295, 175, 87};
    const Frame hatch{26, 418, 120, 40}, cruiser{430, 394, 70, 54};
    for (const Frame& f : {saloon, suv, hatch, cruiser})
        c.fill(ellipse(f.x + f.w * 0.5, f.y + f.h - 1, f.w * 0.52, 4), Rgb{20, 20, 30}, 0.35);
    draw_car(c, 0, saloon);
    draw_jeep(c, 1, suv);
    draw_car(c, 2, hatch);
    draw_bike(c, 1, cruiser);

    Font title("DejaVuSans-Bold.ttf", 42);
    shadowed(title, c, W / 2, 70, "Fuel Station Simulation", Rgb{255, 255, 255});
    Font sub("DejaVuSans.ttf", 18);
    shadowed(sub, c, W / 2, 104, "Watch bikes, cars and jeeps queue up and fill their tanks",
             Rgb{255, 232, 190});
    return reduce(c, picture_entries());
}

Picture help_picture() {
    const Rgb paper{246, 242, 230};
    const Rgb ink{34, 34, 40};
    const Rgb heading{28, 58, 122};
    const Rgb accent{230, 120, 20};
    Canvas c(W, H, paper);
    c.fill(rect(0, 0, W, 54), vertical(0, Rgb{40, 78, 150}, 54, Rgb{22, 46, 100}));
    c.fill(rect(0, 54, W, 57), accent);
    Font title("DejaVuSans-Bold.ttf", 24);
    title.draw(c, 24, 36, "How to use the Fuel Station Simulation", Rgb{255, 255, 255});
    draw_pump(c, Frame{594, 6, 22, 43});

    Font head("DejaVuSans-Bold.ttf", 15);
    Font body("DejaVuSans.ttf", 13);
    struct Section {
        const char* title;
        std::vector<std::string> lines;
    };
    const Section sections[] = {
        {"Options",
         {"Single Pump or Double Pump: the station has one lane with its pump, or two.",
          "Peak Hour: a vehicle arrives every 5 to 9 seconds.",
          "Moderate Hour: a vehicle arrives every 10 to 14 seconds.",
          "Off-Peak Hour: a vehicle arrives every 15 to 19 seconds.",
          "Tank Capacity: 100 to 800 litres; the arrow buttons change it in steps of 50.",
          "Start begins the simulation, Help shows this page and Exit leaves the program."}},
        {"The run",
         {"Bikes, cars and jeeps arrive at random and queue up, at most five at each pump.",
          "A vehicle takes 2 to 24 litres (bike 2 to 6, car 3 to 19, jeep 5 to 24), one litre a "
          "second.",
          "Each pump's status pane shows its vehicle, the litres and a bar of the time left.",
          "The middle of the status bar shows the total of vehicles and the fuel remaining.",
          "Press any key to end the run. It also ends when the tank is empty."}},
        {"Reports (after the run)",
         {"Summary: the totals and the average waiting time.",
          "Vehicle Details: every vehicle of the run, 25 to a page.",
          "Graph: the fuel taken by bikes, cars and jeeps."}},
    };
    Font term("DejaVuSans-Bold.ttf", 13);
    int y = 82;
    for (const Section& s : sections) {
        head.draw(c, 24, y, s.title, heading);
        c.fill(rect(24, y + 5, 616, y + 6), Rgb{200, 190, 170});
        y += 22;
        for (const std::string& line : s.lines) {
            c.fill(circle(34, y - 4.5, 2.6), accent);
            // The name of what is explained (up to its colon) stands out in bold.
            size_t colon = line.find(": ");
            int x = 44;
            if (colon != std::string::npos)
                x = term.draw(c, x, y, line.substr(0, colon + 1), ink) + 4;
            body.draw(c, x, y, colon == std::string::npos ? line : line.substr(colon + 2), ink);
            y += 18;
        }
        y += 10;
    }
    Font note("DejaVuSans-Oblique.ttf", 13);
    note.draw_centred(c, W / 2, 432, "Click Return to go back to the options.", Rgb{90, 84, 76});
    return reduce(c, picture_entries());
}

} // namespace artgen
