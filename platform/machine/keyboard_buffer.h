// The BIOS keyboard buffer: back ends put keys in at service points, the program takes them
// through pc::kbhit and pc::getch.
#pragma once

namespace platform {

void push_key(int c);
bool key_waiting();
int read_key(); // -1 when empty
void clear_keys();

} // namespace platform
