// A small true-colour canvas with anti-aliased shape filling. Pictures are drawn here first
// and reduced to 256 colours afterwards (palette.h), so edges and gradients come out smooth.
#pragma once

#include <functional>
#include <vector>

namespace artgen {

struct Rgb {
    double r = 0, g = 0, b = 0;
};

Rgb mix(Rgb a, Rgb b, double t);
Rgb shade(Rgb c, double f); // f < 1 darkens, f > 1 lightens towards white

struct Point {
    double x, y;
};

// A shape is a membership test in picture coordinates plus a bounding box to limit the work.
struct Shape {
    std::function<bool(double, double)> inside;
    double x0, y0, x1, y1;
};

Shape polygon(std::vector<Point> pts);
Shape ellipse(double cx, double cy, double rx, double ry);
Shape circle(double cx, double cy, double r);
Shape rect(double x0, double y0, double x1, double y1);
Shape round_rect(double x0, double y0, double x1, double y1, double r);
Shape capsule(Point a, Point b, double radius); // a thick line with round ends
Shape minus(Shape a, Shape b);
Shape intersect(Shape a, Shape b);

// Rounds the corners of a closed polygon by corner cutting; straight runs stay where they are.
std::vector<Point> smooth(std::vector<Point> pts, int rounds);

using Paint = std::function<Rgb(double, double)>;
Paint solid(Rgb c);
Paint vertical(double y0, Rgb top, double y1, Rgb bottom);
Paint horizontal(double x0, Rgb left, double x1, Rgb right);

class Canvas {
  public:
    Canvas(int w, int h, Rgb background);
    int width() const { return w_; }
    int height() const { return h_; }
    Rgb at(int x, int y) const { return px_[static_cast<size_t>(y) * w_ + x]; }
    void set(int x, int y, Rgb c) { px_[static_cast<size_t>(y) * w_ + x] = c; }
    void blend(int x, int y, Rgb c, double a);

    // Drawing is limited to the clip rectangle (inclusive pixel bounds).
    void clip(int x0, int y0, int x1, int y1);
    void unclip() { clip(0, 0, w_ - 1, h_ - 1); }

    // Fills the shape with 4 x 4 samples per pixel; opacity scales the coverage.
    void fill(const Shape& s, const Paint& p, double opacity = 1.0);
    void fill(const Shape& s, Rgb c, double opacity = 1.0) { fill(s, solid(c), opacity); }

  private:
    int w_, h_;
    int cx0_, cy0_, cx1_, cy1_;
    std::vector<Rgb> px_;
};

} // namespace artgen
