// The vehicle and pump pictures, drawn into any rectangle (the sprite sheet and the welcome
// picture use the same drawings at different sizes). All vehicles face right.
#pragma once

#include "canvas.h"

namespace artgen {

// The rectangle a picture fills, in picture coordinates; u and v run from 0 to 1 across it.
struct Frame {
    double x, y, w, h;
    Point at(double u, double v) const { return {x + u * w, y + v * h}; }
    double px(double u) const { return x + u * w; }
    double py(double v) const { return y + v * h; }
};

void draw_car(Canvas& c, int model, const Frame& f);  // model 0..2
void draw_jeep(Canvas& c, int model, const Frame& f); // model 0..2
void draw_bike(Canvas& c, int model, const Frame& f); // model 0..1
void draw_pump(Canvas& c, const Frame& f);

} // namespace artgen
