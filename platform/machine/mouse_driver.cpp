#include "platform/machine/mouse_driver.h"

#include "platform/machine/pc.h"

#include <algorithm>

namespace platform::mouse_driver {

namespace {

// What the interrupt vector points at when the driver is resident: the first byte of its
// entry, which must not read as an IRET (CFh).
constexpr std::uint8_t driver_entry = 0x55;

struct state_t {
    bool installed = true;
    int x = 0, y = 0;                      // pointer position in screen pixels
    std::int16_t count_x = 0, count_y = 0; // motion counters in mickeys
    std::uint16_t buttons = 0;
    std::uint16_t mask = 0;
    pc::mouse_handler handler = nullptr;
    bool in_handler = false;
};

state_t state;

// Event mask bits of function 000Ch.
constexpr std::uint16_t event_move = 1;
constexpr std::uint16_t event_left_down = 2, event_left_up = 4;
constexpr std::uint16_t event_right_down = 8, event_right_up = 16;

void deliver(std::uint16_t event) {
    if (state.handler == nullptr || (state.mask & event) == 0) return;
    // A handler that somehow reaches a service point must not be entered a second time.
    if (state.in_handler) return;
    state.in_handler = true;
    state.handler(state.buttons);
    state.in_handler = false;
}

// The counters are 16-bit registers on the real driver and wrap the same way here.
std::int16_t add16(std::int16_t a, int b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a) + static_cast<std::uint16_t>(b));
}

void reset_state() {
    state.handler = nullptr;
    state.mask = 0;
    state.count_x = state.count_y = 0;
    state.x = state.y = 0;
}

} // namespace

void install(bool installed) {
    state = state_t{};
    state.installed = installed;
}

bool installed() {
    return state.installed;
}

void pointer_at(int x, int y) {
    x = std::clamp(x, 0, 799);
    y = std::clamp(y, 0, 599);
    if (x == state.x && y == state.y) return;
    state.count_x = add16(state.count_x, x - state.x);
    state.count_y = add16(state.count_y, y - state.y);
    state.x = x;
    state.y = y;
    deliver(event_move);
}

void button(std::uint16_t bit, bool down) {
    std::uint16_t now = down ? (state.buttons | bit) : (state.buttons & ~bit);
    if (now == state.buttons) return;
    state.buttons = now;
    if (bit == 1) deliver(down ? event_left_down : event_left_up);
    if (bit == 2) deliver(down ? event_right_down : event_right_up);
    // The middle button has no event of its own: the new state shows with the next event.
}

void remove_handler() {
    state.handler = nullptr;
    state.mask = 0;
}

int pointer_x() {
    return state.x;
}
int pointer_y() {
    return state.y;
}
std::uint16_t buttons() {
    return state.buttons;
}

} // namespace platform::mouse_driver

namespace pc {

using namespace platform::mouse_driver;

const std::uint8_t* mouse_interrupt_vector() {
    return installed() ? &driver_entry : nullptr;
}

int mouse_reset() {
    reset_state();
    return 3;
}

void mouse_read_motion(std::int16_t* horizontal, std::int16_t* vertical) {
    *horizontal = state.count_x;
    *vertical = state.count_y;
    state.count_x = state.count_y = 0;
}

void mouse_set_handler(std::uint16_t event_mask, mouse_handler handler) {
    state.mask = handler != nullptr ? event_mask : 0;
    state.handler = handler;
}

void mouse_set_ratio(std::int16_t, std::int16_t) {}

} // namespace pc
