// MOUSEH: the mouse driver connection and the drawn arrow cursor.
//
// The driver's own cursor is never switched on: the pointer position is built here from the
// driver's raw motion counts, and a 10 x 10 arrow is drawn by inverting the colour indices
// under it (inverting again removes it, so no background is saved).
#pragma once

#include <cstdint>

// Pointer position and button state, written by the event handler whenever the driver calls
// it; everything else only reads them, afresh on every read.
extern volatile std::uint16_t _x;
extern volatile std::uint16_t _y;
extern volatile std::uint16_t _b; // bit 0 left, bit 1 right, bit 2 middle

// The pointer stays within _xminm.._xmaxm - 1 and _yminm.._ymaxm - 1.
extern std::int16_t _xminm;
extern std::int16_t _yminm;
extern std::int16_t _xmaxm;
extern std::int16_t _ymaxm;

extern volatile std::uint8_t _showMouseStatus; // 1 while the arrow is on the screen
extern unsigned char* _cursor;                 // the mask in use, 10 rows of 10 bytes
extern unsigned char _arrow[100];

// Re-entry guards: an event that arrives while the handler runs is taken up by the next one,
// and a redraw asked while the arrow is being drawn is dropped.
extern volatile std::int16_t inMouseHandler;
extern volatile std::int16_t inDrawCursor;

// Starts the mouse: ends the program with status 1 when no driver is installed; otherwise
// resets it, installs the handler and shows the arrow. Returns the number of buttons.
int InitMouse();
int CheckMouse();
int ResetMouse();
void ShowMouse();
void HideMouse();
// mode 0 erases the arrow, 1 moves it to the pointer, 2 draws it at the pointer.
void DrawCursor(std::uint8_t mode);
void PutMousePixel(std::uint16_t x, std::uint16_t y);
// The event handler, called by the driver with the button state in BX (driver_bx).
void MouseHandler();
