#include "platform/machine/keys.h"

#include "platform/machine/keyboard_buffer.h"

#include <cstdint>

namespace platform {

namespace {

struct key_entry {
    pc_key key;
    std::string_view name; // as a web page's keyboard events spell it
    std::uint8_t code;
    bool scan; // code is a scan code, after a 0
};

constexpr key_entry keys[] = {
    {pc_key::enter, "Enter", 13, false},
    {pc_key::escape, "Escape", 27, false},
    {pc_key::backspace, "Backspace", 8, false},
    {pc_key::tab, "Tab", 9, false},
    {pc_key::f1, "F1", 59, true},
    {pc_key::f2, "F2", 60, true},
    {pc_key::f3, "F3", 61, true},
    {pc_key::f4, "F4", 62, true},
    {pc_key::f5, "F5", 63, true},
    {pc_key::f6, "F6", 64, true},
    {pc_key::f7, "F7", 65, true},
    {pc_key::f8, "F8", 66, true},
    {pc_key::f9, "F9", 67, true},
    {pc_key::f10, "F10", 68, true},
    {pc_key::f11, "F11", 133, true},
    {pc_key::home, "Home", 71, true},
    {pc_key::up, "ArrowUp", 72, true},
    {pc_key::page_up, "PageUp", 73, true},
    {pc_key::left, "ArrowLeft", 75, true},
    {pc_key::right, "ArrowRight", 77, true},
    {pc_key::end, "End", 79, true},
    {pc_key::down, "ArrowDown", 80, true},
    {pc_key::page_down, "PageDown", 81, true},
    {pc_key::insert, "Insert", 82, true},
    {pc_key::del, "Delete", 83, true},
};

// The table is in the enum's order, so that a key is its own index.
constexpr bool in_enum_order() {
    for (std::size_t i = 0; i < std::size(keys); ++i)
        if (static_cast<std::size_t>(keys[i].key) != i) return false;
    return true;
}
static_assert(in_enum_order());

const key_entry& entry(pc_key k) {
    return keys[static_cast<std::size_t>(k)];
}

} // namespace

std::optional<pc_key> pc_key_named(std::string_view name) {
    for (const auto& k : keys)
        if (k.name == name) return k.key;
    return std::nullopt;
}

bool is_function_key(pc_key k) {
    return k >= pc_key::f1 && k <= pc_key::f11;
}

void push_key(pc_key k) {
    const key_entry& e = entry(k);
    if (e.scan) push_key(0);
    push_key(e.code);
}

std::uint8_t alt_code(char c) {
    // The letter keys' scan codes, by letter: the PC's rows Q to P, A to L and Z to M.
    static constexpr std::uint8_t letter_scan[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (c >= 'a' && c <= 'z') return letter_scan[c - 'a'];
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(120 + (c - '1'));
    if (c == '0') return 129;
    return 0;
}

bool push_modified_key(char c, bool ctrl, bool alt) {
    if (ctrl && c >= 'a' && c <= 'z') {
        push_key(c - 'a' + 1);
    } else if (alt && alt_code(c) != 0) {
        push_key(0);
        push_key(alt_code(c));
    } else {
        return false;
    }
    return true;
}

void push_unknown_key() {
    push_key(0);
    push_key(0);
}

} // namespace platform
