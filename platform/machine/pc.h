// The PC services the station relies on besides graphics: the BIOS tick counter, the keyboard,
// the video BIOS colour registers, the mouse driver, the C library's random numbers and number
// formatting, and the program's exit.
//
// The station is single-threaded and polls. It calls pc::service() wherever it waits for or
// polls the mouse state, and pc::kbhit() once per simulation pass; those are the service
// points at which the machine delivers input (calling the installed mouse handler as the
// driver would), presents the screen and lets the CPU rest.
#pragma once

#include <cstdint>

namespace pc {

// ---- Service point --------------------------------------------------------------------------

// Delivers pending input, presents the screen when it has changed and, while nothing happens,
// rests. Returns promptly after any input; never blocks for long.
void service();

// ---- BIOS timer ------------------------------------------------------------------------------

// Timer ticks since local midnight at 1,193,182 / 65,536 ticks per second (1,573,040 a day),
// read as one consistent 32-bit value.
std::uint32_t ticks();

// ---- Keyboard --------------------------------------------------------------------------------

// Non-zero when a key is waiting; the key stays unread. A service point that also paces the
// simulation loop's passes at the machine's pass rate.
int kbhit();
// Reads one key without echo, waiting for it at service points.
int getch();

// ---- Video BIOS ------------------------------------------------------------------------------

// Loads all 256 colour registers at once from 768 bytes of 6-bit red, green, blue.
void set_palette_registers(const std::uint8_t* palette);

// ---- Mouse driver (interrupt 33h) -------------------------------------------------------------

// The far pointer stored in interrupt vector 33h: null when no driver is installed; otherwise
// it points at the first byte of the driver's entry (an empty vector points at an IRET, CFh).
const std::uint8_t* mouse_interrupt_vector();

// Function 0000h: resets the driver (no handler, counters cleared); returns the number of
// buttons.
int mouse_reset();
// Function 000Bh: the motion in mickeys since the previous read; the read clears the counters.
void mouse_read_motion(std::int16_t* horizontal, std::int16_t* vertical);
// Function 000Ch: installs the event handler for the events of the mask (bit 0 movement,
// bit 1/2 left pressed/released, bit 3/4 right pressed/released). The handler receives the
// button state (bit 0 left, bit 1 right, bit 2 middle). A null handler removes it.
using mouse_handler = void (*)(std::uint16_t buttons);
void mouse_set_handler(std::uint16_t event_mask, mouse_handler handler);
// Function 000Fh: the mickey-to-pixel ratio. Accepted and kept; one mickey is one screen
// pixel on this machine.
void mouse_set_ratio(std::int16_t horizontal, std::int16_t vertical);

// ---- C library -------------------------------------------------------------------------------

constexpr int rand_max = 32767;
int rand(); // 0 to 32767
void srand(unsigned seed);
// The generator: state <- state * rand_multiplier + rand_increment (mod 2^32), one cycle through
// every 32-bit state; rand() gives bits 16 to 30 of the new state.
constexpr std::uint32_t rand_multiplier = 1103515245U, rand_increment = 12345U;
std::uint64_t rand_draws(); // rand()'s calls since the last srand
// The state `draws` calls of rand() after `state`, without making them.
std::uint32_t rand_state_after(std::uint32_t state, std::uint64_t draws);
void randomize(); // seeds from the calendar time (the headless machine: from its fixed seed)
char* itoa(int value, char* buffer, int radix);

// ---- Program exit ----------------------------------------------------------------------------

// Ends the program with the status from anywhere: the mouse handler is removed, the window
// closed, static objects destroyed.
[[noreturn]] void exit(int status);

} // namespace pc
