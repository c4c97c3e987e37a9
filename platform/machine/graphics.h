// The graphics library the station draws with: an 800 x 600 screen of 256 colour indices,
// with the operations, argument orders and constants the station calls.
//
// Every operation clips to the screen; none reports an error. The drawing state (colour,
// fill, line style, font, justification) carries over from one call to the next.
#pragma once

// Drivers and modes.
enum { DETECT = 0 };
enum { MODE_800x600x256 = 3 };

// Fill patterns.
enum { EMPTY_FILL = 0, SOLID_FILL = 1, LINE_FILL = 2 };

// Line styles and thicknesses.
enum { SOLID_LINE = 0 };
enum { NORM_WIDTH = 1, THICK_WIDTH = 3 };

// Fonts and text directions. A font number above 10 gives the 8 x 8 font at size 1.
enum { DEFAULT_FONT = 0, TRIPLEX_FONT = 1, SMALL_FONT = 2 };
enum { HORIZ_DIR = 0, VERT_DIR = 1 };

// Text justification: horizontal LEFT/CENTER/RIGHT, vertical BOTTOM/CENTER/TOP.
enum { LEFT_TEXT = 0, CENTER_TEXT = 1, RIGHT_TEXT = 2 };
enum { BOTTOM_TEXT = 0, TOP_TEXT = 2 };

// putimage operations.
enum { COPY_PUT = 0 };

struct fillsettingstype {
    int pattern;
    int color;
};
struct linesettingstype {
    int linestyle;
    unsigned upattern;
    int thickness;
};
struct textsettingstype {
    int font;
    int direction;
    int charsize;
    int horiz;
    int vert;
};

// Mode control. initgraph runs the registered detect routine when *graphdriver is DETECT,
// enters the mode it answers, blanks the screen, loads the mode's default palette and resets
// every drawing setting. pathtodriver names the directory of the font files; the system's own
// directory name is mapped to the program's data directory.
int installuserdriver(const char* name, int (*detect)());
void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
void closegraph();
void cleardevice();
int getmaxx();
int getmaxy();

// Drawing state.
void setcolor(int color);
int getcolor();
void setfillstyle(int pattern, int color);
void getfillsettings(fillsettingstype* fillinfo);
void setlinestyle(int linestyle, unsigned upattern, int thickness);
void getlinesettings(linesettingstype* lineinfo);

// Drawing.
void putpixel(int x, int y, int color);
unsigned getpixel(int x, int y);
void line(int x1, int y1, int x2, int y2);
void rectangle(int left, int top, int right, int bottom);
void bar(int left, int top, int right, int bottom);
void bar3d(int left, int top, int right, int bottom, int depth, int topflag);
void circle(int x, int y, int radius);
void fillpoly(int numpoints, const int* polypoints);
void floodfill(int x, int y, int border);

// Text.
void settextstyle(int font, int direction, int charsize);
void settextjustify(int horiz, int vert);
void gettextsettings(textsettingstype* texttypeinfo);
void outtextxy(int x, int y, const char* textstring);
int textwidth(const char* textstring);
int textheight(const char* textstring);

// Pictures. A picture buffer holds its width and height (two 16-bit little-endian words)
// followed by one byte per pixel, row by row; imagesize gives its size in bytes.
unsigned imagesize(int left, int top, int right, int bottom);
void getimage(int left, int top, int right, int bottom, void* bitmap);
void putimage(int left, int top, const void* bitmap, int op);
