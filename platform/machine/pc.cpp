#include "platform/machine/pc.h"

#include "platform/machine/host.h"
#include "platform/machine/keyboard_buffer.h"
#include "platform/machine/mouse_driver.h"
#include "platform/machine/screen.h"

#include <cstdlib>
#include <cstring>
#include <deque>

namespace pc {

void service() {
    platform::current_host().service();
}

int kbhit() {
    platform::current_host().pass();
    return platform::key_waiting() ? 1 : 0;
}

// Waits through service rather than pass, so no simulation pass runs meanwhile; a key already
// queued returns at once.
int getch() {
    while (!platform::key_waiting()) platform::current_host().service();
    return platform::read_key();
}

std::uint32_t ticks() {
    if (const std::uint32_t* count = platform::current_ticks_at_points()) return *count;
    return platform::current_host().ticks();
}

void set_palette_registers(const std::uint8_t* palette) {
    auto& s = platform::screen();
    std::memcpy(s.palette.data(), palette, s.palette.size());
    platform::mark_changed();
}

// ---- Random numbers: the C standard's example generator, so that a seed gives the same run on
// every host.

namespace {
std::uint32_t rand_next = 1;
std::uint64_t drawn = 0; // since the last srand
} // namespace

int rand() {
    rand_next = rand_next * rand_multiplier + rand_increment;
    ++drawn;
    return static_cast<int>((rand_next / 65536U) % 32768U);
}

void srand(unsigned seed) {
    rand_next = static_cast<std::uint32_t>(seed);
    drawn = 0;
}

std::uint64_t rand_draws() {
    return drawn;
}

std::uint32_t rand_state_after(std::uint32_t state, std::uint64_t draws) {
    // n steps of x -> a x + c are x -> A x + C with A = a^n and C = c (a^(n-1) + ... + 1): by
    // squaring, one step of (A, C) for each bit of n.
    std::uint32_t a = rand_multiplier, c = rand_increment; // 2^k steps
    std::uint32_t to_a = 1, to_c = 0;                      // the steps taken so far
    for (; draws != 0; draws >>= 1) {
        if ((draws & 1) != 0) {
            to_a *= a;
            to_c = to_c * a + c;
        }
        c *= a + 1;
        a *= a;
    }
    return to_a * state + to_c;
}

void randomize() {
    srand(platform::current_host().calendar_seed());
}

char* itoa(int value, char* buffer, int radix) {
    if (radix < 2 || radix > 36) {
        buffer[0] = '\0';
        return buffer;
    }
    // Only base 10 shows a sign; other bases show the bits of the value as unsigned.
    bool negative = radix == 10 && value < 0;
    // Subtracting as unsigned is defined even for the lowest int: -2147483648 gives 2147483648.
    unsigned magnitude =
        negative ? 0U - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    char digits[33];
    int n = 0;
    // Runs at least once, so that 0 still gives one digit.
    do {
        unsigned d = magnitude % static_cast<unsigned>(radix);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude != 0);
    char* out = buffer;
    if (negative) *out++ = '-';
    while (n > 0) *out++ = digits[--n];
    *out = '\0';
    return buffer;
}

void exit(int status) {
    // Comes before shutdown, so that no mouse event calls the handler from then on.
    platform::mouse_driver::remove_handler();
    platform::current_host().shutdown();
    if (platform::current_host().exit_throws()) throw platform::exit_called{status};
    std::exit(status);
}

} // namespace pc

namespace platform {

namespace {
std::deque<int> keys;
}

void push_key(int c) {
    // Stored keys are 0 to 255, so -1 from read_key can only mean an empty queue.
    keys.push_back(c & 0xFF);
}
bool key_waiting() {
    return !keys.empty();
}
int read_key() {
    if (keys.empty()) return -1;
    int c = keys.front();
    keys.pop_front();
    return c;
}
void clear_keys() {
    keys.clear();
}

} // namespace platform
