/*
 * Draws the cars, jeeps, motorbikes and the fuel pump as layers of filled shapes, all placed in
 * fractions of a Frame, so one drawing serves the sprite sheet and the welcome picture at
 * different sizes. The draw_ functions pick a routine by model number; the routine turns corner
 * lists into polygons with body() and adds details with line(), box(), lamp() and glass(). Later
 * fills cover earlier ones, so the order of calls decides what is in front. Cars and jeeps paint
 * their wheels last, while the bikes paint them first and hang the rest over them. Nothing is kept
 * between calls; the result is only in the canvas.
 */
#include "vehicles.h"

#include <algorithm>
#include <span>
#include <vector>

namespace artgen {

namespace {

// A place in the frame as shares of its size: u runs from the tail (0) to the nose (1), v from the
// top (0) down to the bottom (1). Wheels stand on v = 1, so a body's foot lies higher, at 0.84 for
// the saloon.
struct Uv {
    double u, v;
};

// Converts the corners to canvas points before smoothing, so the rounding works on the shape as it
// appears at this size. The corners must follow one another round the outline, as the polygon
// joins them in that order.
Shape body(const Frame& f, std::span<const Uv> outline, int rounds = 2) {
    std::vector<Point> pts;
    for (const Uv& p : outline) pts.push_back(f.at(p.u, p.v));
    return polygon(smooth(pts, rounds));
}
// Lets a caller write the corners in braces, which a span parameter does not accept directly. The
// span only borrows the list's storage; that is enough because the other overload copies the
// points out before it returns.
Shape body(const Frame& f, std::initializer_list<Uv> outline, int rounds = 2) {
    return body(f, std::span(outline.begin(), outline.size()), rounds);
}

// Lit from above: light at the top of a panel, deeper colour at its foot.
Paint lit(const Frame& f, double v0, double v1, Rgb colour) {
    // The factors apply at rows v0 and v1, so these should match the top and foot of the panel.
    // For the saloon sprite (top 15, height 38) rows 0.0 and 0.84 put the gradient between y = 15
    // and y = 46.9.
    return vertical(f.py(v0), shade(colour, 1.35), f.py(v1), shade(colour, 0.62));
}

// Lighter than the 14, 14, 16 of an arch, so the edge of a tyre still shows against the opening
// behind it.
const Rgb tyre{38, 38, 42};
const Rgb glass_top{170, 205, 235};
const Rgb glass_bottom{70, 100, 140};
const Rgb chrome{200, 205, 212};
const Rgb trim{55, 55, 60};

// A wheel whose lowest point is the bottom of the frame.
void wheel(Canvas& c, const Frame& f, double u, double r, Rgb rim = chrome) {
    // r is in canvas units, not a share of the frame, so the wheel stays round whatever the
    // frame's proportions. With r = 9.31 in the saloon sprite (top 15, height 38) the centre lies
    // at y = 43.69 and the tyre touches 53, the frame's lower edge.
    Point m{f.px(u), f.y + f.h - r};
    c.fill(circle(m.x, m.y, r), tyre);
    c.fill(minus(circle(m.x, m.y, r), circle(m.x, m.y, r * 0.86)), Rgb{78, 78, 84});
    c.fill(circle(m.x, m.y, r * 0.56),
           vertical(m.y - r * 0.56, shade(rim, 1.2), m.y + r * 0.56, shade(rim, 0.55)));
    c.fill(circle(m.x, m.y, r * 0.22), Rgb{70, 72, 80});
}

// A dark opening in the body above a wheel, so the wheel sits in an arch.
void arch(Canvas& c, const Frame& f, double u, double r, double v_limit) {
    // Uses the same centre as wheel(), so u and r must be the ones the wheel gets. The radius is
    // 1.18 times larger, which leaves a dark rim round the tyre. The rectangle cuts the opening
    // off above row v_limit and below the frame; the wheel itself is not cut and may rise above
    // that row.
    Point m{f.px(u), f.y + f.h - r};
    c.fill(intersect(circle(m.x, m.y, r * 1.18), rect(f.x, f.py(v_limit), f.x + f.w, f.y + f.h)),
           Rgb{14, 14, 16});
}

// v0 and v1 only place the gradient and do not trim the pane, so they repeat the top and bottom
// rows of the outline.
void glass(Canvas& c, const Frame& f, std::initializer_list<Uv> outline, double v0, double v1,
           int rounds = 1) {
    c.fill(body(f, outline, rounds), vertical(f.py(v0), glass_top, f.py(v1), glass_bottom));
}

// The end points scale with the frame but the width does not: 2.2 stays 2.2 on a 107-wide sprite
// and on the 196-wide saloon of the welcome picture. The round ends reach half the width beyond a
// and b.
void line(Canvas& c, const Frame& f, Uv a, Uv b, double width, Rgb colour) {
    c.fill(capsule(f.at(a.u, a.v), f.at(b.u, b.v), width / 2), colour);
}

void lamp(Canvas& c, const Frame& f, double u, double v, double rx, double ry, Rgb colour) {
    c.fill(ellipse(f.px(u), f.py(v), rx * f.w, ry * f.h), colour);
}

// Bumpers along row V: at the tail from 0.05 to REAR_END, at the nose from 0.88 to 0.99.
void bumpers(Canvas& c, const Frame& f, double v, double rear_end, double width, Rgb colour) {
    line(c, f, {0.05, v}, {rear_end, v}, width, colour);
    line(c, f, {0.88, v}, {0.99, v}, width, colour);
}

// A rectangle of the frame, from corner A to corner B, in one colour.
void box(Canvas& c, const Frame& f, Uv a, Uv b, Rgb colour) {
    c.fill(rect(f.px(a.u), f.py(a.v), f.px(b.u), f.py(b.v)), colour);
}

// An ellipse at (u, v) whose radii are RX of the frame's width and RY of its height.
struct head_lamp {
    double u, v, rx, ry;
    Rgb colour;
};
// A box at the tail, from corner FROM to corner TO.
struct tail_light {
    Uv from, to;
    Rgb colour;
};

// What the cars and jeeps share: a body in one paint on two wheels of one size (RADIUS a share
// of the frame's height), which stand on the frame's bottom at the axles REAR and FRONT.
struct four_wheeler {
    // The initialisers read the parameters, which hide the members of the same names, so r is
    // computed from the f passed in. Canvas and frame are held by reference, so the object must
    // not outlive the drawing routine that makes it. The axles are shares of the width, rear one
    // first, and paint_body() relies on that order.
    four_wheeler(Canvas& c, const Frame& f, Rgb paint, double radius, double rear, double front)
        : c(c), f(f), paint(paint), r(radius * f.h), axles{rear, front} {}

    // OUTLINE in the paint, lit between rows V0 and V1; a car's (ARCHED) over the rear wheel's
    // arch, opened first in the body's lower half.
    void paint_body(std::span<const Uv> outline, double v0, double v1, bool arched = false) const {
        // The body goes over this arch and hides it wherever they overlap; arches() opens both
        // arches again on top of the paint.
        if (arched) arch(c, f, axles[0], r, 0.45);
        c.fill(body(f, outline), lit(f, v0, v1, paint));
    }
    // Call this after everything the opening should cut through, such as the body, wheel boxes and
    // cladding, and before wheels(), which fills the middle again.
    void arches(double v_limit) const {
        for (double u : axles) arch(c, f, u, r, v_limit);
    }
    // A jeep's wheel boxes, as wide as RX and as high as RY times the wheel, up to row V_LIMIT.
    void wheel_boxes(double rx, double ry, double v_limit, Rgb colour) const {
        // These must come before arches(), and rx and ry must exceed the arch's 1.18 for a rim to
        // remain. In the 41-high open jeep sprite r is 11.07: the box is 14.4 wide to each side
        // and the arch 13.1, so about 1.3 shows.
        for (double u : axles)
            c.fill(intersect(ellipse(f.px(u), f.y + f.h - r, r * rx, r * ry),
                             rect(f.x, f.py(0.0), f.x + f.w, f.py(v_limit))),
                   colour);
    }
    void wheels(Rgb rim = chrome) const {
        for (double u : axles) wheel(c, f, u, r, rim);
    }
    // What a car is finished with: its head lamp, its tail light and its wheels.
    void finish(const head_lamp& head, const tail_light& tail, Rgb rim = chrome) const {
        // The wheels come last because they overlap bumpers, stripes and arches, which then seem
        // to pass behind them. Anything that belongs in front of a wheel has to be drawn after
        // this call.
        lamp(c, f, head.u, head.v, head.rx, head.ry, head.colour);
        box(c, f, tail.from, tail.to, tail.colour);
        wheels(rim);
    }

    Canvas& c;
    const Frame& f;
    const Rgb paint;
    const double r;
    const double axles[2];
};

// The outlines of the vehicles' bodies, corner by corner.
constexpr Uv saloon_body[] = {{0.04, 0.80}, {0.03, 0.52}, {0.07, 0.43}, {0.27, 0.40},
                              {0.38, 0.0},  {0.63, 0.0},  {0.77, 0.38}, {0.97, 0.45},
                              {1.0, 0.55},  {1.0, 0.78},  {0.97, 0.84}, {0.06, 0.84}};
constexpr Uv coupe_body[] = {{0.04, 0.80}, {0.03, 0.46}, {0.16, 0.36}, {0.42, 0.02},
                             {0.56, 0.02}, {0.72, 0.36}, {0.97, 0.50}, {1.0, 0.60},
                             {1.0, 0.76},  {0.97, 0.84}, {0.06, 0.84}};
constexpr Uv hatch_body[] = {{0.04, 0.82}, {0.035, 0.14}, {0.09, 0.02}, {0.58, 0.02},
                             {0.66, 0.08}, {0.80, 0.44},  {0.98, 0.52}, {1.0, 0.60},
                             {1.0, 0.78},  {0.97, 0.84},  {0.06, 0.84}};
constexpr Uv open_jeep_body[] = {{0.10, 0.78}, {0.09, 0.42}, {0.58, 0.42},
                                 {0.62, 0.36}, {0.97, 0.37}, {1.0, 0.42},
                                 {1.0, 0.74},  {0.97, 0.80}, {0.12, 0.80}};
constexpr Uv suv_body[] = {{0.03, 0.82}, {0.025, 0.14}, {0.06, 0.08}, {0.66, 0.08}, {0.79, 0.38},
                           {0.97, 0.44}, {1.0, 0.52},   {1.0, 0.78},  {0.96, 0.84}, {0.05, 0.84}};
// The foot lies at row 0.70, higher than on the other bodies, just above the axles at 1 - 0.29 =
// 0.71. The top edge at 0.36 behind the cab carries the load bed's rail.
constexpr Uv pickup_body[] = {{0.44, 0.36}, {0.45, 0.07}, {0.66, 0.07}, {0.76, 0.34}, {0.97, 0.38},
                              {1.0, 0.44},  {1.0, 0.66},  {0.96, 0.70}, {0.04, 0.70}, {0.03, 0.36}};
constexpr Uv sport_bike_body[] = {{0.08, 0.50}, {0.16, 0.46}, {0.36, 0.46}, {0.52, 0.36},
                                  {0.70, 0.26}, {0.80, 0.30}, {0.90, 0.50}, {0.82, 0.64},
                                  {0.70, 0.74}, {0.58, 0.62}, {0.40, 0.58}, {0.22, 0.56}};
constexpr Uv cruiser_body[] = {{0.22, 0.52}, {0.34, 0.56}, {0.44, 0.46}, {0.60, 0.42},
                               {0.70, 0.48}, {0.64, 0.62}, {0.38, 0.66}, {0.24, 0.62}};

void saloon(Canvas& c, const Frame& f) {
    const four_wheeler v(c, f, {200, 30, 36}, 0.245, 0.21, 0.81);
    v.paint_body(saloon_body, 0.0, 0.84, true);
    v.arches(0.62);
    glass(c, f, {{0.31, 0.40}, {0.41, 0.09}, {0.60, 0.09}, {0.71, 0.38}}, 0.09, 0.40);
    // The pillar goes over the single pane and splits it into two windows, so it has to follow
    // glass(). It runs from 0.08 to 0.41, slightly past the glass at both ends, so no strip of
    // glass is left above or below it.
    box(c, f, {0.493, 0.08}, {0.527, 0.41}, shade(v.paint, 0.8));
    line(c, f, {0.06, 0.50}, {0.95, 0.50}, 1.2, shade(v.paint, 1.5));
    line(c, f, {0.51, 0.42}, {0.51, 0.78}, 1.0, shade(v.paint, 0.5));
    line(c, f, {0.40, 0.50}, {0.44, 0.50}, 1.6, chrome);
    line(c, f, {0.60, 0.50}, {0.64, 0.50}, 1.6, chrome);
    bumpers(c, f, 0.80, 0.16, 2.2, chrome);
    v.finish({0.975, 0.56, 0.022, 0.07, {255, 240, 170}},
             {{0.03, 0.48}, {0.065, 0.62}, {255, 120, 40}});
}

void coupe(Canvas& c, const Frame& f) {
    const four_wheeler v(c, f, {30, 80, 210}, 0.235, 0.22, 0.80);
    v.paint_body(coupe_body, 0.0, 0.84, true);
    // Rear wing on two struts: it is what sets the coupe apart at a glance.
    line(c, f, {0.05, 0.31}, {0.05, 0.40}, 1.6, trim);
    // The struts start at row 0.31 and the blade slopes from 0.27 to 0.29, so the blade covers
    // their upper ends.
    line(c, f, {0.03, 0.27}, {0.15, 0.29}, 2.6, shade(v.paint, 0.7));
    v.arches(0.60);
    glass(c, f, {{0.25, 0.36}, {0.44, 0.10}, {0.55, 0.10}, {0.66, 0.36}}, 0.1, 0.36);
    // Twin racing stripes along the flank.
    line(c, f, {0.08, 0.52}, {0.96, 0.56}, 2.0, Rgb{235, 240, 250});
    line(c, f, {0.10, 0.60}, {0.65, 0.61}, 1.2, Rgb{235, 240, 250});
    v.finish({0.975, 0.60, 0.022, 0.06, {255, 245, 190}},
             {{0.03, 0.45}, {0.06, 0.56}, {255, 60, 60}}, Rgb{230, 200, 90});
}

void hatch(Canvas& c, const Frame& f) {
    const four_wheeler v(c, f, {250, 205, 30}, 0.26, 0.20, 0.80);
    v.paint_body(hatch_body, 0.0, 0.84, true);
    v.arches(0.64);
    glass(c, f, {{0.07, 0.42}, {0.08, 0.14}, {0.28, 0.12}, {0.28, 0.42}}, 0.12, 0.42, 0);
    glass(c, f, {{0.32, 0.42}, {0.32, 0.12}, {0.57, 0.12}, {0.64, 0.20}, {0.73, 0.42}}, 0.12, 0.42);
    // A chequered band down the side, as on a town cab.
    for (int i = 0; i < 16; ++i) {
        // Odd cells fill the upper row (0.50 to 0.57) and even ones the lower (0.57 to 0.64), so
        // the squares meet at their corners. The 16 cells run from u = 0.06 to 0.94. The band ends
        // at row 0.64, where the arches begin, but the wheels reach up to 1 - 2 × 0.26 = 0.48 and
        // cover part of it.
        double u0 = 0.06 + i * 0.055;
        if (u0 + 0.055 > 0.97) break;
        c.fill(
            rect(f.px(u0), f.py(i % 2 ? 0.50 : 0.57), f.px(u0 + 0.055), f.py(i % 2 ? 0.57 : 0.64)),
            Rgb{25, 25, 28});
    }
    line(c, f, {0.30, 0.44}, {0.30, 0.78}, 1.0, shade(v.paint, 0.55));
    bumpers(c, f, 0.82, 0.14, 2.4, trim);
    v.finish({0.975, 0.62, 0.02, 0.07, {255, 255, 220}},
             {{0.035, 0.22}, {0.06, 0.40}, {255, 70, 50}});
}

void open_jeep(Canvas& c, const Frame& f) {
    const four_wheeler v(c, f, {104, 128, 58}, 0.27, 0.22, 0.80);
    // Roll bar and windscreen frame stand above the open tub.
    line(c, f, {0.24, 0.46}, {0.25, 0.035}, 2.4, trim);
    line(c, f, {0.25, 0.035}, {0.40, 0.035}, 2.4, trim);
    line(c, f, {0.40, 0.035}, {0.41, 0.46}, 2.4, trim);
    // The seat and the roll bar are drawn before the tub and reach down to rows 0.44 and 0.46. The
    // tub's edge there is at 0.42, so it hides their lower ends.
    c.fill(body(f, {{0.27, 0.44}, {0.28, 0.24}, {0.36, 0.22}, {0.37, 0.44}}, 1), Rgb{60, 45, 35});
    c.fill(body(f, {{0.575, 0.40}, {0.60, 0.06}, {0.64, 0.06}, {0.625, 0.40}}, 0),
           Rgb{150, 185, 215});
    line(c, f, {0.585, 0.40}, {0.61, 0.04}, 1.8, trim);
    line(c, f, {0.61, 0.04}, {0.645, 0.04}, 1.8, trim);
    // Filled directly because paint_body() leaves the smoothing at 2 rounds and the tub asks for
    // 1, which keeps its corners tighter.
    c.fill(body(f, open_jeep_body, 1), lit(f, 0.36, 0.80, v.paint));
    // Spare wheel on the tail.
    c.fill(circle(f.px(0.115), f.py(0.56), 0.085 * f.w), tyre);
    // Both radii are shares of the width alone, which keeps the spare wheel round; lamp() would
    // scale each axis separately.
    c.fill(circle(f.px(0.115), f.py(0.56), 0.04 * f.w), shade(v.paint, 0.9));
    v.wheel_boxes(1.3, 1.25, 0.72, shade(v.paint, 0.55));
    v.arches(0.6);
    line(c, f, {0.14, 0.52}, {0.56, 0.52}, 1.0, shade(v.paint, 0.6));
    box(c, f, {0.70, 0.52}, {0.74, 0.56}, shade(v.paint, 0.5));
    lamp(c, f, 0.965, 0.48, 0.025, 0.07, Rgb{255, 240, 170});
    c.fill(rect(f.px(0.88), f.py(0.76), f.x + f.w, f.py(0.84)), trim);
    v.wheels(Rgb{160, 165, 150});
}

void suv(Canvas& c, const Frame& f) {
    const four_wheeler v(c, f, {215, 220, 228}, 0.225, 0.22, 0.80);
    // Roof rack: two rails on short posts.
    line(c, f, {0.09, 0.025}, {0.62, 0.025}, 2.2, Rgb{120, 125, 135});
    // The posts end at row 0.10, below the roof line at 0.08, so the body painted next covers
    // their feet.
    for (double u : {0.12, 0.36, 0.60}) line(c, f, {u, 0.03}, {u, 0.10}, 1.6, Rgb{120, 125, 135});
    v.paint_body(suv_body, 0.08, 0.84, true);
    // Cladding along the sills: it must lie over the paint but under the arches, which cut through
    // it from row 0.62 down.
    c.fill(body(f,
                {{0.03, 0.84}, {0.03, 0.66}, {1.0, 0.66}, {1.0, 0.80}, {0.97, 0.86}, {0.05, 0.86}},
                1),
           Rgb{70, 72, 80});
    v.arches(0.62);
    // The gaps between the three panes, 0.24 to 0.27 and 0.46 to 0.49, stay in body colour and act
    // as pillars. The door lines at 0.25 and 0.475 continue them downwards, so move panes and
    // lines together.
    glass(c, f, {{0.05, 0.40}, {0.055, 0.16}, {0.24, 0.16}, {0.24, 0.40}}, 0.16, 0.40, 0);
    glass(c, f, {{0.27, 0.40}, {0.27, 0.16}, {0.46, 0.16}, {0.46, 0.40}}, 0.16, 0.40, 0);
    glass(c, f, {{0.49, 0.40}, {0.49, 0.16}, {0.64, 0.16}, {0.74, 0.40}}, 0.16, 0.40, 0);
    line(c, f, {0.03, 0.47}, {0.99, 0.49}, 2.2, Rgb{190, 40, 50});
    line(c, f, {0.475, 0.42}, {0.475, 0.66}, 1.0, shade(v.paint, 0.6));
    line(c, f, {0.25, 0.42}, {0.25, 0.66}, 1.0, shade(v.paint, 0.6));
    v.finish({0.975, 0.53, 0.022, 0.05, {255, 245, 180}},
             {{0.025, 0.20}, {0.045, 0.36}, {255, 60, 50}});
}

void pickup(Canvas& c, const Frame& f) {
    const four_wheeler v(c, f, {240, 120, 20}, 0.29, 0.21, 0.79);
    // Lamp bar on the cab roof.
    line(c, f, {0.47, 0.03}, {0.68, 0.03}, 2.6, trim);
    for (double u : {0.50, 0.555, 0.61, 0.665})
        lamp(c, f, u, 0.03, 0.012, 0.02, Rgb{255, 235, 120});
    v.paint_body(pickup_body, 0.07, 0.70);
    glass(c, f, {{0.48, 0.34}, {0.48, 0.12}, {0.645, 0.12}, {0.72, 0.34}}, 0.12, 0.34);
    // The open load bed and its rail.
    line(c, f, {0.05, 0.30}, {0.42, 0.30}, 1.6, trim);
    // The posts run from the rail at 0.30 to 0.38, just inside the body's edge at 0.36, so no gap
    // opens below them.
    for (double u : {0.06, 0.24, 0.41}) line(c, f, {u, 0.30}, {u, 0.38}, 1.4, trim);
    box(c, f, {0.05, 0.40}, {0.43, 0.44}, shade(v.paint, 0.55));
    line(c, f, {0.45, 0.38}, {0.45, 0.66}, 1.0, shade(v.paint, 0.5));
    v.wheel_boxes(1.25, 1.22, 0.62, Rgb{30, 30, 34});
    v.arches(0.6);
    // Bull bar.
    line(c, f, {0.97, 0.42}, {0.985, 0.72}, 2.2, chrome);
    line(c, f, {0.93, 0.58}, {0.99, 0.58}, 1.6, chrome);
    v.finish({0.955, 0.45, 0.02, 0.05, {255, 250, 200}},
             {{0.03, 0.40}, {0.05, 0.52}, {255, 40, 40}}, Rgb{60, 62, 70});
}

void rider(Canvas& c, const Frame& f, Uv hip, Uv shoulder, Uv hand, Uv knee, Uv foot, Uv head,
           double head_r, Rgb suit, Rgb helmet) {
    // Limb thickness follows the frame's height, unlike the fixed widths elsewhere: a 62-high
    // sprite gives 5.27, and a torso 7.9 wide. The order puts the lower leg at the back, then
    // thigh, torso and arm.
    double limb = 0.085 * f.h;
    line(c, f, knee, foot, limb * 0.9, shade(suit, 0.7));
    line(c, f, hip, knee, limb * 1.1, shade(suit, 0.8));
    line(c, f, hip, shoulder, limb * 1.5, suit);
    line(c, f, shoulder, hand, limb * 0.8, shade(suit, 1.2));
    c.fill(circle(f.px(foot.u), f.py(foot.v), limb * 0.55), Rgb{30, 30, 30});
    Point h = f.at(head.u, head.v);
    double hr = head_r * f.h;
    c.fill(circle(h.x, h.y, hr),
           vertical(h.y - hr, shade(helmet, 1.4), h.y + hr, shade(helmet, 0.6)));
    // The visor is the part of the helmet's disc inside a rectangle right of its centre. The
    // rectangle reaches 1.2 radii out, past the helmet, so the disc gives the visor its curved
    // front edge.
    c.fill(intersect(circle(h.x, h.y, hr),
                     rect(h.x + hr * 0.05, h.y - hr * 0.35, h.x + hr * 1.2, h.y + hr * 0.25)),
           Rgb{40, 60, 90});
}

// Motorbike wheels are narrow: a thin tyre round a spoked rim.
void bike_wheel(Canvas& c, const Frame& f, double u, double r, Rgb rim) {
    Point m{f.px(u), f.y + f.h - r};
    c.fill(circle(m.x, m.y, r), tyre);
    c.fill(minus(circle(m.x, m.y, r), circle(m.x, m.y, r * 0.9)), Rgb{80, 80, 86});
    c.fill(minus(circle(m.x, m.y, r * 0.74), circle(m.x, m.y, r * 0.62)), rim);
    for (int i = 0; i < 3; ++i) {
        // Directions of three full diameters at 0, 60 and 120 degrees (0.866 is the sine of 60),
        // which make six spokes. They end at 0.64 r, just inside the rim ring that starts at 0.62
        // r, and the hub drawn afterwards covers their crossing.
        static const double dx[3] = {1.0, 0.5, -0.5}, dy[3] = {0.0, 0.866, 0.866};
        c.fill(capsule({m.x - dx[i] * r * 0.64, m.y - dy[i] * r * 0.64},
                       {m.x + dx[i] * r * 0.64, m.y + dy[i] * r * 0.64}, 0.6),
               shade(rim, 0.8));
    }
    c.fill(circle(m.x, m.y, r * 0.2), shade(rim, 0.9));
}

void sport_bike(Canvas& c, const Frame& f) {
    const Rgb paint{215, 40, 170};
    const double r = 0.2 * f.h;
    // The wheel's radius as a share of the width: an axle at 1 - ru makes the front wheel touch
    // the frame's right edge. In the 79 by 62 sprite r is 12.4, ru 0.157 and the axle 0.843. The
    // rear wheel at 0.2 stays inside as long as the frame is at least as wide as high.
    const double ru = r / f.w;
    const double wv = 1.0 - r / f.h; // row of the axles
    const double axles[] = {0.2, 1.0 - ru};
    for (double u : axles) bike_wheel(c, f, u, r, Rgb{210, 210, 220});
    line(c, f, {0.2, wv}, {0.46, 0.66}, 3.0, trim);
    // The fork starts from the computed axle, so it follows the front wheel when the frame's
    // proportions change; its upper end is fixed.
    line(c, f, {1.0 - ru, wv}, {0.76, 0.36}, 2.6, chrome);
    line(c, f, {0.36, 0.70}, {0.16, 0.58}, 3.0, chrome);
    c.fill(body(f, {{0.46, 0.80}, {0.40, 0.60}, {0.62, 0.58}, {0.66, 0.78}}, 1), Rgb{95, 98, 108});
    c.fill(body(f, sport_bike_body), lit(f, 0.26, 0.74, paint));
    line(c, f, {0.40, 0.50}, {0.78, 0.44}, 1.4, Rgb{250, 250, 255});
    c.fill(body(f, {{0.70, 0.27}, {0.74, 0.16}, {0.80, 0.20}, {0.80, 0.30}}, 1),
           Rgb{150, 185, 215});
    rider(c, f, {0.32, 0.42}, {0.55, 0.24}, {0.72, 0.34}, {0.50, 0.52}, {0.40, 0.68}, {0.62, 0.12},
          0.12, Rgb{70, 95, 160}, Rgb{240, 240, 245});
    lamp(c, f, 0.885, 0.46, 0.025, 0.035, Rgb{255, 250, 200});
    c.fill(rect(f.px(0.07), f.py(0.47), f.px(0.10), f.py(0.53)), Rgb{255, 50, 50});
}

void cruiser(Canvas& c, const Frame& f) {
    const Rgb paint{20, 170, 160};
    const double r = 0.19 * f.h;
    const double ru = r / f.w;
    const double wv = 1.0 - r / f.h;
    const double axles[] = {0.2, 1.0 - ru};
    for (double u : axles) bike_wheel(c, f, u, r, chrome);
    // Long raked fork, high bars and a small screen.
    line(c, f, {1.0 - ru, wv}, {0.70, 0.34}, 2.6, chrome);
    line(c, f, {0.66, 0.22}, {0.72, 0.34}, 2.2, chrome);
    c.fill(body(f, {{0.69, 0.34}, {0.73, 0.12}, {0.77, 0.14}, {0.74, 0.36}}, 1), Rgb{160, 190, 210},
           0.85);
    line(c, f, {0.2, wv}, {0.44, 0.70}, 3.0, trim);
    line(c, f, {0.50, 0.78}, {0.08, 0.74}, 3.2, chrome);
    c.fill(
        body(f,
             {{0.08, 0.58}, {0.09, 0.44}, {0.24, 0.42}, {0.27, 0.56}, {0.24, 0.66}, {0.10, 0.66}},
             1),
        Rgb{120, 76, 42});
    c.fill(body(f, {{0.44, 0.80}, {0.40, 0.62}, {0.60, 0.62}, {0.62, 0.80}}, 1),
           Rgb{150, 155, 165});
    c.fill(body(f, cruiser_body), lit(f, 0.42, 0.66, paint));
    Point hub = f.at(1.0 - ru, wv);
    // A mudguard: a ring from 1.06 to 1.22 r, kept only above the hub, which leaves a narrow gap
    // to the tyre. As the wheel touches the frame's right edge, the guard reaches 0.22 r beyond
    // it.
    c.fill(intersect(minus(circle(hub.x, hub.y, r * 1.22), circle(hub.x, hub.y, r * 1.06)),
                     rect(hub.x - r * 1.3, hub.y - r * 1.3, hub.x + r * 1.3, hub.y - r * 0.1)),
           lit(f, 0.55, 0.8, paint));
    // The shoulder is only 0.07 ahead of the hip and the foot lies in front of the knee, for an
    // upright seat. The sport bike's rider leans 0.23 forward with the foot behind the knee.
    rider(c, f, {0.33, 0.50}, {0.40, 0.24}, {0.66, 0.24}, {0.54, 0.48}, {0.62, 0.70}, {0.43, 0.11},
          0.11, Rgb{150, 95, 55}, Rgb{220, 40, 40});
    lamp(c, f, 0.73, 0.38, 0.03, 0.035, Rgb{255, 250, 200});
}

} // namespace

// Models are 0 to 2, as for the jeeps; any other number draws nothing and reports nothing.
void draw_car(Canvas& c, int model, const Frame& f) {
    if (model == 0) saloon(c, f);
    if (model == 1) coupe(c, f);
    if (model == 2) hatch(c, f);
}

void draw_jeep(Canvas& c, int model, const Frame& f) {
    if (model == 0) open_jeep(c, f);
    if (model == 1) suv(c, f);
    if (model == 2) pickup(c, f);
}

// Only models 0 and 1 exist here; sprite_sheet() reaches them as sprites 6 and 7.
void draw_bike(Canvas& c, int model, const Frame& f) {
    if (model == 0) sport_bike(c, f);
    if (model == 1) cruiser(c, f);
}

void draw_pump(Canvas& c, const Frame& f) {
    const Rgb red{215, 35, 40};
    // Hose from the foot of the pump up to the nozzle in its holster.
    line(c, f, {0.72, 0.84}, {0.93, 0.80}, 2.4, Rgb{40, 40, 44});
    line(c, f, {0.93, 0.80}, {0.95, 0.52}, 2.4, Rgb{40, 40, 44});
    c.fill(round_rect(f.px(0.14), f.py(0.12), f.px(0.80), f.py(0.95), 0.08 * f.w),
           horizontal(f.px(0.14), shade(red, 1.25), f.px(0.80), shade(red, 0.6)));
    c.fill(round_rect(f.px(0.10), f.y, f.px(0.84), f.py(0.13), 0.06 * f.w),
           vertical(f.y, Rgb{255, 255, 255}, f.py(0.13), Rgb{200, 200, 205}));
    c.fill(rect(f.px(0.16), f.py(0.045), f.px(0.78), f.py(0.085)), red);
    c.fill(rect(f.px(0.22), f.py(0.20), f.px(0.72), f.py(0.37)), Rgb{20, 30, 25});
    // Three lines of 0.025 each, the last ending at 0.36, just inside the screen's lower edge at
    // 0.37.
    for (double v : {0.235, 0.29, 0.335})
        c.fill(rect(f.px(0.27), f.py(v), f.px(0.67), f.py(v + 0.025)), Rgb{90, 240, 120});
    c.fill(round_rect(f.px(0.22), f.py(0.45), f.px(0.72), f.py(0.70), 0.05 * f.w),
           Rgb{250, 250, 250});
    // A fuel drop on the white panel.
    c.fill(circle(f.px(0.47), f.py(0.60), 0.13 * f.w), Rgb{250, 190, 30});
    // The tip of the drop. Its base is 0.12 of the width to each side, a little less than the
    // circle's 0.13, and lies just above the circle's centre, so the corners stay inside the
    // circle and the outline has no steps.
    c.fill(polygon({f.at(0.47, 0.49), f.at(0.35, 0.59), f.at(0.59, 0.59)}), Rgb{250, 190, 30});
    c.fill(rect(f.px(0.78), f.py(0.40), f.px(0.90), f.py(0.56)), Rgb{150, 150, 158});
    line(c, f, {0.86, 0.42}, {0.985, 0.38}, 2.0, Rgb{60, 60, 66});
    line(c, f, {0.88, 0.44}, {0.88, 0.53}, 2.2, Rgb{60, 60, 66});
    // The plinth starts at 0.94, above the body's foot at 0.95, so the two overlap without a gap.
    c.fill(rect(f.px(0.10), f.py(0.94), f.px(0.84), f.y + f.h), Rgb{90, 92, 100});
}

} // namespace artgen
