// What the back ends share with the PC services beyond platform::host: the keyboard buffer
// and the test machine's way out of pc::exit.
#pragma once

namespace platform {

// The BIOS keyboard buffer: back ends put keys in at service points, the program takes them.
void push_key(int c);
bool key_waiting();
int read_key(); // -1 when empty
void clear_keys();

// True when the test machine is current and pc::exit should throw exit_called instead of
// ending the process.
bool exit_throws();

} // namespace platform

namespace testhost {
// While on, queued steps wait for the next start() instead of joining the running script:
// a script file is loaded before the run it configures.
void queue_for_next_start(bool on);
} // namespace testhost
