// KZ_BITMP: the bitmap loader and the vehicle sprite cache.
#pragma once

// Loads the palette of a 640 x 480, 256-colour bitmap file and draws its pixels with the
// picture's left edge at column 2 * xpos and its top edge at row ypos.
void drawbmp(const char* filename, int xpos, int ypos);

class vbitmaps {
  public:
    unsigned char* car[3];
    unsigned char* jeep[3];
    unsigned char* bike[2];
    unsigned char* pump;

    // Draws kz_cars.bmp at (0, 0) and cuts the nine pictures from it.
    void initveh();
    ~vbitmaps();
};

extern vbitmaps vb;
