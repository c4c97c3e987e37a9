// The emulated interrupt-33h mouse driver that every back end feeds. A back end reports where
// the host pointer is (in screen pixels) and which buttons are held; the driver turns that
// into motion counters and handler calls exactly as a resident driver would. Back ends call
// these only from inside a service point, so the handler never runs re-entrantly.
#pragma once

#include <cstdint>

namespace platform::mouse_driver {

// Installs the driver (or leaves the vector empty) and resets it.
void install(bool installed);
bool installed();

// The host pointer is now at (x, y) in screen pixels (clamped to the screen).
void pointer_at(int x, int y);
// A button went down or up: 1 left, 2 right, 4 middle (the driver's button bits).
void button(std::uint16_t bit, bool down);

// Takes the handler away so that no event reaches it any more (every way out of the program).
void remove_handler();

// The driver's own idea of the pointer and buttons, for tests and back ends.
int pointer_x();
int pointer_y();
std::uint16_t buttons();

} // namespace platform::mouse_driver
