// The rule every back end keeps when it hands input to the program: a service point delivers
// input in order up to and including the first button change, and the rest waits for the next
// one. The program polls between two changes, as it would between two presses of a real
// hand, so a release and the next press never merge into a state it cannot see.
#pragma once

namespace platform {

// What one event or step handed to the program.
enum class input_kind { none, some, button_change };

// The input one service point has delivered so far.
class input_delivery {
  public:
    // True while the service point may deliver more.
    bool open() const { return !button; }
    // Notes what one piece of input was, once it has been delivered.
    void take(input_kind what) {
        some = some || what != input_kind::none;
        button = button || what == input_kind::button_change;
    }
    bool any() const { return some; }
    bool button_changed() const { return button; }

  private:
    bool some = false, button = false;
};

} // namespace platform
