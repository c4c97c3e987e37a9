// The window back end: where the screen sits in the window, which screen pixel is under the
// host pointer, and the back end itself with SDL's offscreen video driver.
#include "platform/machine/host.h"
#include "platform/machine/keyboard_buffer.h"
#include "platform/machine/mouse_driver.h"
#include "platform/machine/pc.h"
#include "platform/machine/screen.h"
#include "platform/window/window_geometry.h"
#include "platform/window/window_backend.h"
#include "station_pointer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using platform::letterbox;
using platform::rect;
using platform::window_to_screen;

TEST(WindowGeometry, WholeScaleFitsTheDesktop) {
    EXPECT_EQ(platform::whole_scale(1920, 1050), 1);
    EXPECT_EQ(platform::whole_scale(1920, 1200), 2);
    EXPECT_EQ(platform::whole_scale(3840, 2100), 3);
    EXPECT_EQ(platform::whole_scale(640, 480), 1);
}

TEST(WindowGeometry, LetterboxKeepsTheProportion) {
    struct row {
        int w, h;
        rect r;
    } rows[] = {{800, 600, {0, 0, 800, 600}},    {1600, 1200, {0, 0, 1600, 1200}},
                {1000, 600, {100, 0, 800, 600}}, {800, 700, {0, 50, 800, 600}},
                {1001, 600, {100, 0, 800, 600}}, {0, 0, {0, 0, 1, 0}}};
    for (const row& r : rows) {
        rect v = letterbox(r.w, r.h);
        EXPECT_EQ(v.x, r.r.x) << r.w << "x" << r.h;
        EXPECT_EQ(v.y, r.r.y) << r.w << "x" << r.h;
        EXPECT_EQ(v.w, r.r.w) << r.w << "x" << r.h;
        EXPECT_EQ(v.h, r.r.h) << r.w << "x" << r.h;
    }
}

TEST(WindowGeometry, PointerMapsToTheScreenPixelShownUnderIt) {
    struct row {
        int win_w, win_h, wx, wy, sx, sy;
    } rows[] = {
        {800, 600, 0, 0, 0, 0},          {800, 600, 799, 599, 799, 599},
        {800, 600, 400, 300, 400, 300},  {1600, 1200, 1, 1, 0, 0},
        {1600, 1200, 201, 101, 100, 50}, {1600, 1200, 1599, 1199, 799, 599},
        {1000, 600, 99, 10, 0, 10},      {1000, 600, 950, 10, 799, 10},  // in the black bars
        {800, 600, -30, 900, 0, 599},    {1600, 1200, 5000, -1, 799, 0}, // outside the window
    };
    for (const row& r : rows) {
        auto p = window_to_screen(r.wx, r.wy, letterbox(r.win_w, r.win_h));
        EXPECT_EQ(p.x, r.sx) << r.win_w << "x" << r.win_h << " at " << r.wx << "," << r.wy;
        EXPECT_EQ(p.y, r.sy) << r.win_w << "x" << r.win_h << " at " << r.wx << "," << r.wy;
    }
}

// The station's arrow: whatever the window size, its tip must be the screen pixel that the
// window shows under the host pointer.
TEST(WindowGeometry, ArrowSitsUnderTheHostPointerAtAnyScale) {
    for (auto [w, h] : {std::pair{800, 600}, std::pair{1600, 1200}, std::pair{1234, 777}}) {
        platform::mouse_driver::install(true);
        pc::mouse_reset();
        pc::mouse_set_handler(31, station_pointer::handler);
        station_pointer::reset();
        rect v = letterbox(w, h);
        // A path that wanders out of the window and back in.
        for (int i = 0; i < 400; ++i) {
            int wx = (i * 37) % (w + 200) - 100;
            int wy = (i * 53) % (h + 200) - 100;
            auto p = window_to_screen(wx, wy, v);
            platform::mouse_driver::pointer_at(p.x, p.y);
            ASSERT_EQ(station_pointer::x, p.x);
            ASSERT_EQ(station_pointer::y, p.y);
            if (wx >= v.x && wx < v.x + v.w && wy >= v.y && wy < v.y + v.h) {
                // The window pixels that show screen pixel x hold the host pointer.
                ASSERT_LE(v.x + station_pointer::x * v.w / 800, wx);
                ASSERT_LT(wx, v.x + (station_pointer::x + 1) * v.w / 800 + 1);
                ASSERT_LE(v.y + station_pointer::y * v.h / 600, wy);
                ASSERT_LT(wy, v.y + (station_pointer::y + 1) * v.h / 600 + 1);
            }
        }
        pc::mouse_set_handler(0, nullptr);
    }
}

// ---- The back end with SDL's offscreen driver -------------------------------------------------

class Window : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // Plain software drawing: without a display SDL would otherwise load a GL stack, whose
        // own allocations outlive SDL_Quit.
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        platform::set_current_host(nullptr); // the window
    }
    static void TearDownTestSuite() { platform::window_host().shutdown(); }
    void SetUp() override {
        platform::current_host().graphics_on();
        platform::clear_keys();
    }
    static SDL_Window* window() { return platform::window_handle(); }
    static void push(SDL_Event e) {
        e.key.windowID = SDL_GetWindowID(window());
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
};

TEST_F(Window, PresentsWhenTheScreenChanges) {
    ASSERT_NE(window(), nullptr);
    pc::service();
    auto frames = platform::frames_presented();
    pc::service(); // nothing changed: nothing to present
    EXPECT_EQ(platform::frames_presented(), frames);
    platform::screen().pixels[0] = 7;
    ++platform::screen().generation;
    for (int i = 0; i < 3 && platform::frames_presented() == frames; ++i) pc::service();
    EXPECT_EQ(platform::frames_presented(), frames + 1);
}

TEST_F(Window, PresentedPictureShowsThePaletteColoursInProportion) {
    SDL_SetWindowSize(window(), 1000, 600); // wider than the screen: bars left and right
    auto& s = platform::screen();
    s.pixels.fill(0);
    s.pixels[0] = 1;               // top left corner
    s.pixels[599 * 800 + 799] = 2; // bottom right corner
    s.palette.fill(0);
    s.palette[3] = 63;                                       // 1: red
    s.palette[6] = 32, s.palette[8] = 1;                     // 2: the in-between values
    s.palette[0] = 10, s.palette[1] = 20, s.palette[2] = 30; // 0: not black, unlike the bars
    ++s.generation;
    platform::present_now();
    SDL_Renderer* r = SDL_GetRenderer(window());
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(r, &w, &h);
    ASSERT_EQ(w, 1000);
    ASSERT_EQ(h, 600);
    auto colour = [&](int x, int y) {
        Uint32 argb = 0;
        SDL_Rect one{x, y, 1, 1};
        EXPECT_EQ(SDL_RenderReadPixels(r, &one, SDL_PIXELFORMAT_ARGB8888, &argb, 4), 0);
        return argb & 0xFFFFFF;
    };
    EXPECT_EQ(colour(99, 0), 0x000000u);    // bar
    EXPECT_EQ(colour(100, 0), 0xFF0000u);   // screen (0, 0)
    EXPECT_EQ(colour(101, 0), 0x285179u);   // screen (1, 0): colour 0 as 40, 81, 121
    EXPECT_EQ(colour(899, 599), 0x820004u); // screen (799, 599)
    EXPECT_EQ(colour(900, 599), 0x000000u); // bar
}

TEST_F(Window, GraphicsRestartKeepsTheWindow) {
    SDL_Window* before = window();
    Uint32 id = SDL_GetWindowID(before);
    platform::current_host().graphics_off();
    platform::current_host().graphics_on();
    EXPECT_EQ(window(), before);
    EXPECT_EQ(SDL_GetWindowID(window()), id);
}

TEST_F(Window, KeysFromTheWindowReachTheKeyboard) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, "a ");
    push(e);
    e = SDL_Event{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_RETURN;
    push(e);
    e.key.keysym.sym = SDLK_ESCAPE;
    push(e);
    e.key.keysym.sym = SDLK_RETURN; // Alt+Enter: full screen, not a key
    e.key.keysym.mod = KMOD_LALT;
    push(e);
    e.key.keysym.mod = 0;
    e.key.keysym.sym = SDLK_LSHIFT; // no key of its own
    push(e);
    pc::service();
    EXPECT_NE(pc::kbhit(), 0);
    int keys[4];
    for (int& k : keys) k = pc::getch();
    EXPECT_EQ(keys[0], 'a');
    EXPECT_EQ(keys[1], ' ');
    EXPECT_EQ(keys[2], 13);
    EXPECT_EQ(keys[3], 27);
    EXPECT_FALSE(platform::key_waiting());
}

TEST_F(Window, F12SavesAScreenshotAndIsNotAKey) {
    namespace fs = std::filesystem;
    auto shots = [] {
        int n = 0;
        for (auto& entry : fs::directory_iterator(fs::current_path()))
            if (entry.path().filename().string().rfind("fuelsim-", 0) == 0) ++n;
        return n;
    };
    for (auto& entry : fs::directory_iterator(fs::current_path()))
        if (entry.path().filename().string().rfind("fuelsim-", 0) == 0) fs::remove(entry.path());
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_F12;
    push(e);
    pc::service();
    EXPECT_EQ(shots(), 1);
    EXPECT_FALSE(platform::key_waiting());
    for (auto& entry : fs::directory_iterator(fs::current_path()))
        if (entry.path().filename().string().rfind("fuelsim-", 0) == 0) fs::remove(entry.path());
}

TEST_F(Window, PointerEventsMoveTheDriverThroughTheMapping) {
    SDL_SetWindowSize(window(), 1600, 1200);
    int w = 0, h = 0;
    SDL_GetWindowSize(window(), &w, &h);
    auto expected = window_to_screen(201, 101, letterbox(w, h));
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 201;
    e.motion.y = 101;
    push(e);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 201;
    e.button.y = 101;
    push(e);
    pc::service();
    EXPECT_EQ(platform::mouse_driver::pointer_x(), expected.x);
    EXPECT_EQ(platform::mouse_driver::pointer_y(), expected.y);
    EXPECT_EQ(platform::mouse_driver::buttons(), 1);
    e.type = SDL_MOUSEBUTTONUP;
    push(e);
    pc::service();
    EXPECT_EQ(platform::mouse_driver::buttons(), 0);
}

TEST_F(Window, PassesKeepTheirPace) {
    auto start = SDL_GetTicks64();
    for (int i = 0; i < 60; ++i) pc::kbhit();
    auto elapsed = SDL_GetTicks64() - start;
    // 60 passes at 120 a second: half a second, give or take a pass.
    EXPECT_GE(elapsed, 480u);
}

void close_the_window() {
    platform::set_current_host(nullptr); // the window
    platform::current_host().graphics_on();
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    for (;;) pc::service();
}

TEST_F(Window, ClosingTheWindowEndsTheProgramWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(close_the_window(), testing::ExitedWithCode(0), "");
}

TEST_F(Window, ShutdownClosesTheWindow) {
    platform::window_host().shutdown();
    EXPECT_EQ(window(), nullptr);
}

} // namespace
