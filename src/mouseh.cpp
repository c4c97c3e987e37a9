/*
 * Turns the driver's motion counts into a clamped pointer position and draws the arrow by
 * inverting screen pixels. Each driver event goes through driver_event to MouseHandler, which
 * updates the shared position and, while the arrow is shown, has DrawCursor move it. InitMouse has
 * to run first, as it sets the mask and installs the handler. Code that paints under the arrow
 * must hide it first and show it afterwards.
 */
#include "mouseh.h"

#include "platform/machine/graphics.h"
#include "platform/machine/pc.h"

#include <cstdio>

volatile std::uint16_t _x = 0;
volatile std::uint16_t _y = 0;
volatile std::uint16_t _b = 0;

std::int16_t _xminm = 0;
std::int16_t _yminm = 0;
std::int16_t _xmaxm = 800;
std::int16_t _ymaxm = 600;

volatile std::uint8_t _showMouseStatus = 0;
unsigned char* _cursor = nullptr;

// clang-format off
unsigned char _arrow[100] = {
    1, 1, 1, 1, 1, 1, 1, 1, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 0, 0, 0,
    1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 0, 0, 0,
    1, 1, 0, 1, 1, 1, 1, 1, 0, 0,
    1, 1, 0, 0, 1, 1, 1, 1, 1, 0,
    1, 0, 0, 0, 0, 1, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
};
// clang-format on

volatile std::int16_t inMouseHandler = 0;
volatile std::int16_t inDrawCursor = 0;

namespace {

constexpr std::uint16_t all_events = 31; // movement, left and right pressed and released
constexpr std::uint8_t iret_opcode = 0xCF;

// What the driver passes in BX with an event: the button state.
std::uint16_t driver_bx = 0;

void driver_event(std::uint16_t buttons) {
    driver_bx = buttons;
    MouseHandler();
}

// The upper bound is exclusive: with 0 and 800, 805 becomes 799 and -3 becomes 0.
std::int16_t limit(std::int16_t v, std::int16_t lowest, std::int16_t above) {
    if (v >= above) return static_cast<std::int16_t>(above - 1);
    if (v < lowest) return lowest;
    return v;
}

void invert_mask_at(std::uint16_t x, std::uint16_t y) {
    int t = 0;
    for (int i = 0; i < 10; i++) {
        for (int j = 0; j < 10; j++, t++) {
            if (_cursor[t] != 0) {
                PutMousePixel(static_cast<std::uint16_t>(x + j), static_cast<std::uint16_t>(y + i));
            }
        }
    }
}

} // namespace

int CheckMouse() {
    const std::uint8_t* vector = pc::mouse_interrupt_vector();
    if (vector == nullptr) return 0;
    // A vector pointing at a bare IRET leads to a stub that returns at once, so it counts as no
    // driver.
    if (*vector == iret_opcode) return 0;
    return 1;
}

int ResetMouse() {
    return pc::mouse_reset();
}

int InitMouse() {
    if (CheckMouse() == 0) {
        std::fputs("Mouse driver not installed.  Exiting\n", stdout);
        std::fflush(stdout);
        pc::getch();
        pc::exit(1);
    }
    int buttons = ResetMouse();
    _cursor = _arrow;
    pc::mouse_set_handler(all_events, driver_event);
    pc::mouse_set_ratio(1, 1);
    _x = 0;
    _y = 0;
    // Take up whatever moved since the reset, with no button held; the arrow is still hidden.
    driver_bx = 0;
    MouseHandler();
    ShowMouse();
    return buttons;
}

void MouseHandler() {
    if (inMouseHandler != 0) return;
    inMouseHandler = 1;
    _b = driver_bx;
    std::int16_t h = 0;
    std::int16_t v = 0;
    pc::mouse_read_motion(&h, &v);
    // The signed result may go below zero for limit to catch: 5 with a motion of -12 gives -7,
    // then 0.
    auto nx = static_cast<std::int16_t>(h + _x);
    auto ny = static_cast<std::int16_t>(v + _y);
    _x = static_cast<std::uint16_t>(limit(nx, _xminm, _xmaxm));
    _y = static_cast<std::uint16_t>(limit(ny, _yminm, _ymaxm));
    if (_showMouseStatus == 1) DrawCursor(1);
    inMouseHandler = 0;
}

void DrawCursor(std::uint8_t mode) {
    // Where the arrow was last drawn or erased.
    static std::uint16_t x = 0;
    static std::uint16_t y = 0;
    if (inDrawCursor != 0) return;
    inDrawCursor = 1;
    // Erases at the remembered position, because _x and _y may have moved on since the arrow was
    // drawn.
    if (mode < 2) invert_mask_at(x, y);
    x = _x;
    y = _y;
    if (mode != 0) invert_mask_at(x, y);
    inDrawCursor = 0;
}

void PutMousePixel(std::uint16_t x, std::uint16_t y) {
    if (x < 800 && y < 600) {
        unsigned p = getpixel(x, y);
        // Applying this twice restores the pixel: 15 becomes 240, then 15 again.
        putpixel(x, y, static_cast<int>(255 - p));
    }
}

void ShowMouse() {
    // A repeated call must not draw, since a second inversion would remove the arrow.
    if (_showMouseStatus == 0) {
        DrawCursor(2);
        _showMouseStatus = 1;
    }
}

void HideMouse() {
    if (_showMouseStatus == 1) {
        // Cleared before the erase, so that an event arriving meanwhile updates the position
        // without drawing the arrow again.
        _showMouseStatus = 0;
        DrawCursor(0);
    }
}
