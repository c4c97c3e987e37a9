// The PC's keys that give no printable character, as every back end hands them to the program.
// A back end maps its host's key identity to one of these; the codes and the way the PC puts
// them in the keyboard buffer are written here alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Enter, Escape, Backspace and Tab have a character code of their own; the others give none,
// and getch reads them as 0 followed by the key's scan code.
enum class pc_key {
    enter,
    escape,
    backspace,
    tab,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    home,
    up,
    page_up,
    left,
    right,
    end,
    down,
    page_down,
    insert,
    del,
};

// The key by the name a web page's keyboard event gives it (KeyboardEvent.key: "Enter",
// "F1", "ArrowUp", "PageDown"), or none when the PC has no such key among these.
std::optional<pc_key> pc_key_named(std::string_view name);

// True for F1 to F11.
bool is_function_key(pc_key k);

// Puts the key in the keyboard buffer the way the PC gives it: its code, or 0 and then its
// scan code.
void push_key(pc_key k);

// A letter or digit typed with Ctrl or Alt held, as the PC gives it: Ctrl and a letter its
// control code (1 for A to 26 for Z); Alt and a letter 0 and the letter key's scan code, Alt and
// a digit 0 and 120 to 129. `c` is the key's lower-case letter or digit; false (and nothing put
// in the buffer) for any other key, or with neither Ctrl nor Alt.
bool push_modified_key(char c, bool ctrl, bool alt);

// The code that follows the 0 of Alt and a key: a letter key's scan code, 120 to 129 for the
// digits 1 to 0; 0 for any other key. `c` is the key's lower-case letter or digit.
std::uint8_t alt_code(char c);

// A key the PC's keyboard does not have (a media key, F13, ...): 0 and then 0, so that the
// program still sees a key, as it sees any key the PC has.
void push_unknown_key();

} // namespace platform
