#include "kz_main.h"

#include "kz_bitmp.h"

// The program's two static objects, in this order: repfile is destroyed first, vb second.
vbitmaps vb;
file_stream repfile;

// ---- Simulation loop --------------------------------------------------------------------------

// ---- Program entry and run sequence -----------------------------------------------------------

void kz_main() {}
