/*
 * Rasterises vector-style shapes into a pixel buffer with soft edges. A shape pairs an inside test
 * with a bounding box, and a paint is a function from position to colour, so the two combine
 * freely. Canvas::fill walks the box, samples the inside test, asks the paint for a colour and
 * passes the coverage to blend as alpha. The clip bounds limit both fill and blend, so they have
 * to be set before the drawing they should affect.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace artgen {

Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Factors up to 1 scale towards black; above 1 the excess is the share of white, so 1.25 mixes in
// 25% white and 2 or more gives pure white.
Rgb shade(Rgb c, double f) {
    if (f <= 1.0) return {c.r * f, c.g * f, c.b * f};
    return mix(c, {255, 255, 255}, std::min(1.0, f - 1.0));
}

Shape polygon(std::vector<Point> pts) {
    // Starting inverted lets the first point set all four bounds. With no points the box stays
    // inverted and fill's loops never run.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Point& p : pts) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    // The points are moved into the closure, so the bounds must be computed before this.
    auto inside = [pts = std::move(pts)](double x, double y) {
        bool in = false;
        for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            const Point& a = pts[i];
            const Point& b = pts[j];
            // Even-odd rule: each edge crossed to the right of the sample flips the result. The
            // first comparison skips horizontal edges, which keeps the division from hitting zero.
            if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
        }
        return in;
    };
    return {inside, x0, y0, x1, y1};
}

Shape ellipse(double cx, double cy, double rx, double ry) {
    auto inside = [=](double x, double y) {
        double dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
    return {inside, cx - rx, cy - ry, cx + rx, cy + ry};
}

Shape circle(double cx, double cy, double r) {
    return ellipse(cx, cy, r, r);
}

Shape rect(double x0, double y0, double x1, double y1) {
    auto inside = [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
    return {inside, x0, y0, x1, y1};
}

Shape round_rect(double x0, double y0, double x1, double y1, double r) {
    auto inside = [=](double x, double y) {
        if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
        // Distance past the nearest corner centre, zero along the straight sides. With x0 = 0 and
        // r = 4, x = 1 gives 3; if dy is also 3, 18 > 16 puts the sample outside.
        double dx = std::max({x0 + r - x, 0.0, x - (x1 - r)});
        double dy = std::max({y0 + r - y, 0.0, y - (y1 - r)});
        return dx * dx + dy * dy <= r * r;
    };
    return {inside, x0, y0, x1, y1};
}

Shape capsule(Point a, Point b, double radius) {
    auto inside = [=](double x, double y) {
        double vx = b.x - a.x, vy = b.y - a.y;
        double len2 = vx * vx + vy * vy;
        // Projects the sample onto the segment; coinciding end points use t = 0 and yield a
        // circle.
        double t = len2 > 0 ? ((x - a.x) * vx + (y - a.y) * vy) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        double dx = x - (a.x + t * vx), dy = y - (a.y + t * vy);
        return dx * dx + dy * dy <= radius * radius;
    };
    return {inside, std::min(a.x, b.x) - radius, std::min(a.y, b.y) - radius,
            std::max(a.x, b.x) + radius, std::max(a.y, b.y) + radius};
}

Shape minus(Shape a, Shape b) {
    auto inside = [a = a.inside, b = b.inside](double x, double y) { return a(x, y) && !b(x, y); };
    // Subtracting can't enlarge a, so its box still covers the result.
    return {inside, a.x0, a.y0, a.x1, a.y1};
}

Shape intersect(Shape a, Shape b) {
    auto inside = [ai = a.inside, bi = b.inside](double x, double y) {
        return ai(x, y) && bi(x, y);
    };
    return {inside, std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
            std::min(a.y1, b.y1)};
}

// Corner cutting on a closed outline: each round replaces every edge with its quarter points,
// doubling the count, so 4 points become 32 after 3 rounds.
std::vector<Point> smooth(std::vector<Point> pts, int rounds) {
    for (int r = 0; r < rounds; ++r) {
        std::vector<Point> out;
        for (size_t i = 0; i < pts.size(); ++i) {
            const Point& a = pts[i];
            const Point& b = pts[(i + 1) % pts.size()];
            out.push_back({a.x * 0.75 + b.x * 0.25, a.y * 0.75 + b.y * 0.25});
            out.push_back({a.x * 0.25 + b.x * 0.75, a.y * 0.25 + b.y * 0.75});
        }
        pts = std::move(out);
    }
    return pts;
}

Paint solid(Rgb c) {
    return [c](double, double) { return c; };
}

Paint vertical(double y0, Rgb top, double y1, Rgb bottom) {
    return [=](double, double y) {
        return mix(top, bottom, std::clamp((y - y0) / (y1 - y0), 0.0, 1.0));
    };
}

Paint horizontal(double x0, Rgb left, double x1, Rgb right) {
    return [=](double x, double) {
        return mix(left, right, std::clamp((x - x0) / (x1 - x0), 0.0, 1.0));
    };
}

Canvas::Canvas(int w, int h, Rgb background)
    : w_(w), h_(h), cx0_(0), cy0_(0), cx1_(w - 1), cy1_(h - 1),
      px_(static_cast<size_t>(w) * h, background) {}

void Canvas::blend(int x, int y, Rgb c, double a) {
    if (x < cx0_ || x > cx1_ || y < cy0_ || y > cy1_ || a <= 0) return;
    set(x, y, mix(at(x, y), c, std::min(a, 1.0)));
}

// Bounds are inclusive pixel indices, and each call replaces the previous clip instead of
// narrowing it.
void Canvas::clip(int x0, int y0, int x1, int y1) {
    cx0_ = std::max(0, x0);
    cy0_ = std::max(0, y0);
    cx1_ = std::min(w_ - 1, x1);
    cy1_ = std::min(h_ - 1, y1);
}

void Canvas::fill(const Shape& s, const Paint& p, double opacity) {
    constexpr int n = 4;
    int xa = std::max(cx0_, static_cast<int>(std::floor(s.x0)) - 1);
    int ya = std::max(cy0_, static_cast<int>(std::floor(s.y0)) - 1);
    int xb = std::min(cx1_, static_cast<int>(std::ceil(s.x1)) + 1);
    int yb = std::min(cy1_, static_cast<int>(std::ceil(s.y1)) + 1);
    for (int y = ya; y <= yb; ++y) {
        for (int x = xa; x <= xb; ++x) {
            int hits = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    if (s.inside(x + (i + 0.5) / n, y + (j + 0.5) / n)) ++hits;
            if (hits == 0) continue;
            // Coverage scales opacity: 8 of 16 hits at 0.5 gives 0.25. The paint is sampled once,
            // at the pixel centre.
            blend(x, y, p(x + 0.5, y + 0.5), opacity * hits / (n * n));
        }
    }
}

} // namespace artgen
