// KZ_GUI: framed windows, push buttons and option buttons.
//
// The widgets have no event loop: a screen draws them and then asks their mouseclick
// operations in turn, over and over, until one reports a click. Which option of a group is
// selected is the screen's business. Every drawing operation leaves its drawing state behind
// for the next one (the screens' texts rely on it).
#pragma once

#include "kz_places.h"

class windows {
  public:
    // Repaints the background (everything not enclosed in colour 4) and draws the window with
    // its title bar; the shadow takes the drawing colour in force.
    void show(int x1, int y1, int x2, int y2, const char* title);
};

class cmdbutton {
  public:
    int x1, y1, x2, y2; // corners, inclusive
    int tx, ty;         // centre of the caption
    const char* label;  // not copied: must outlive the button

    void show(int cx1, int cy1, int cx2, int cy2, const char* str);
    void show(const button_place& p, const char* str) { show(p.x1, p.y1, p.x2, p.y2, str); }
    // 1 after a press of the left button alone on the button and its release (wherever the
    // pointer is then); 0 at once otherwise.
    int mouseclick();
};

class optionbutton {
  public:
    int x, y; // centre

    void showbutton(int ox, int oy);
    void showbutton(const button_place& p) { showbutton(p.x1, p.y1); }
    void select();
    void unselect();
    // 1 after a press of the left button alone within 4 pixels of the centre and its
    // release; 0 at once otherwise. Draws nothing.
    int mouseclick();
};
