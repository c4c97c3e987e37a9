// Mode control and the drawing state.
#include "platform/machine/graphics.h"

#include "platform/machine/host.h"
#include "platform/machine/raster.h"
#include "platform/machine/screen.h"
#include "platform/machine/text.h"

#include <filesystem>
#include <string>
#include <vector>

using platform::screen;

namespace {

struct user_driver {
    std::string name;
    int (*detect)();
};

std::vector<user_driver>& user_drivers() {
    static std::vector<user_driver> drivers;
    return drivers;
}

// Driver numbers handed out by installuserdriver start at 11, above any built-in driver's
// number, so a caller can tell them apart.
constexpr int first_user_driver = 11;

// The station names a DOS directory ("c:\gfx") that cannot exist here. Any name that is not an
// existing directory on this host means the program's data directory, where the font files
// are installed; an existing directory is used as given.
std::string driver_directory(const char* path) {
    if (path != nullptr && *path != '\0') {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) return path;
    }
    return platform::data_dir();
}

} // namespace

// Registering a name again replaces its detect routine and keeps its driver number.
int installuserdriver(const char* name, int (*detect)()) {
    auto& drivers = user_drivers();
    const std::string key = name != nullptr ? name : "";
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        if (drivers[i].name == key) {
            drivers[i].detect = detect;
            return first_user_driver + static_cast<int>(i);
        }
    }
    drivers.push_back({key, detect});
    return first_user_driver + static_cast<int>(drivers.size()) - 1;
}

// There is one mode, 800 x 600 in 256 colours; whatever a detect routine answers, that mode
// is entered and reported.
void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver) {
    int driver = graphdriver != nullptr ? *graphdriver : DETECT;
    if (driver == DETECT) {
        auto& drivers = user_drivers();
        for (std::size_t i = 0; i < drivers.size(); ++i) {
            if (drivers[i].detect != nullptr) {
                drivers[i].detect();
                driver = first_user_driver + static_cast<int>(i);
                break;
            }
        }
        if (driver == DETECT) driver = first_user_driver;
    }
    if (graphdriver != nullptr) *graphdriver = driver;
    if (graphmode != nullptr) *graphmode = MODE_800x600x256;
    platform::text::set_font_dir(driver_directory(pathtodriver));
    platform::current_host().graphics_on();
    platform::reset_screen();
    screen().graphics_on = true;
}

void closegraph() {
    screen().graphics_on = false;
    platform::current_host().graphics_off();
}

void cleardevice() {
    if (!screen().drawing) return;
    screen().pixels.fill(0);
    platform::raster::touched();
}

int getmaxx() {
    return platform::screen_width - 1;
}
int getmaxy() {
    return platform::screen_height - 1;
}

void setcolor(int color) {
    screen().state.color = color & 0xFF;
}
int getcolor() {
    return screen().state.color;
}

// Patterns other than the empty, solid and line fills are drawn solid.
void setfillstyle(int pattern, int color) {
    auto& st = screen().state;
    st.fill_pattern = pattern;
    st.fill_color = color & 0xFF;
}

void getfillsettings(fillsettingstype* fillinfo) {
    if (fillinfo == nullptr) return;
    fillinfo->pattern = screen().state.fill_pattern;
    fillinfo->color = screen().state.fill_color;
}

// Only solid lines exist; a thickness of 3 or more draws three pixels wide, anything else
// one pixel.
void setlinestyle(int linestyle, unsigned upattern, int thickness) {
    auto& st = screen().state;
    st.line_style = linestyle;
    st.line_pattern = upattern;
    st.line_thickness = thickness >= THICK_WIDTH ? THICK_WIDTH : NORM_WIDTH;
}

void getlinesettings(linesettingstype* lineinfo) {
    if (lineinfo == nullptr) return;
    lineinfo->linestyle = screen().state.line_style;
    lineinfo->upattern = screen().state.line_pattern;
    lineinfo->thickness = screen().state.line_thickness;
}
