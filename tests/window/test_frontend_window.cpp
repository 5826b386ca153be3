// The frontend on a real window (run under Xvfb with Mesa, or with SDL's
// dummy video driver for the renderer path): start-up, hotkeys through
// real SDL events, the window picture, and the program itself showing the
// test cartridge and quitting on the window's close event.
#include <gtest/gtest.h>
#include <SDL.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "cmdline.h"
#include "compositor.h"
#include "frontend.h"
#include "platform/platform.h"
#include "runtime.h"
#include "settings.h"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

bool have_display() { return getenv("DISPLAY") != nullptr; }

// The frontend opened once for the tests of this program (SDL has one
// video subsystem per process).
class FrontendWindow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!have_display() && !getenv("SDL_VIDEODRIVER")) return;
        main_ram = arena_main_ram();
        control_mode = 1;  // nothing read from or written to settings.ini
        frontend_init(0);
    }
    void SetUp() override {
        if (!have_display() && !getenv("SDL_VIDEODRIVER")) GTEST_SKIP() << "skipped: no display";
        ASSERT_EQ(headless, 0);
        ASSERT_NE(frontend_window, nullptr);
    }
    // One host frame with the keys pushed as SDL events.
    void press(const char *name) {
        host_key_push(name, 1);
        host_key_push(name, 0);
        frontend_frame();
    }
    // The window's picture through a window shot taken at the next frame
    // (RGBA, freed with stbi_image_free), or null; QM_KEEPSHOT keeps the
    // file for looking at.
    u8 *window_picture(const char *name, int *w, int *h) {
        const std::string shot = testing::TempDir() + name + std::to_string(getpid()) + ".png";
        remove(shot.c_str());
        window_shot_request(shot.c_str());
        frontend_frame();
        int n = 0;
        u8 *px = stbi_load(shot.c_str(), w, h, &n, 4);
        if (!getenv("QM_KEEPSHOT")) remove(shot.c_str());
        return px;
    }
    // The Single screen layout in a window of 1024 x 576, whatever earlier
    // tests' full-screen switches left; a few frames let it settle and size
    // the canvas to it.
    void single_screen_window() {
        settings_values = SettingsValues{};
        settings_values.layout = LAYOUT_SINGLE;
        SDL_SetWindowFullscreen(frontend_window, 0);
        SDL_SetWindowSize(frontend_window, 1024, 576);
        for (int i = 0; i < 3; i++) {
            SDL_Delay(20);
            frontend_frame();
        }
    }
};

TEST_F(FrontendWindow, OpensWithThePresenterTheEnvironmentAsks) {
    const char *gl = getenv("QM_GLSHOW");
    EXPECT_EQ(gl_presentation, gl && strcmp(gl, "0") == 0 ? 0 : 1);
    char title[64];
    snprintf(title, sizeof title, "%s", SDL_GetWindowTitle(frontend_window));
    EXPECT_STREQ(title, "Quellmere (native)");
    int w, h;
    SDL_GetWindowSize(frontend_window, &w, &h);
    EXPECT_GE(w, 320);
    EXPECT_GE(h, 240);
}

TEST_F(FrontendWindow, HotkeysArriveAsSdlEvents) {
    settings_values = SettingsValues{};
    settings_values.layout = LAYOUT_STACKED;
    const int fps = settings_values.show_fps, smooth = settings_values.smooth;
    press("F10");
    EXPECT_EQ(settings_values.show_fps, !fps);
    press("F4");
    EXPECT_EQ(settings_values.smooth, !smooth);
    press("F1");
    EXPECT_EQ(settings_values.layout, LAYOUT_SIDE);
    press("F3");
    EXPECT_EQ(focus_corner, 2);
    press("-");
    EXPECT_EQ(settings_values.volume, 95);
    // The on-screen text goes to the title too outside the single-screen layout.
    EXPECT_STREQ(SDL_GetWindowTitle(frontend_window), "Quellmere (native) - Volume 95%");
    press("F7");
    EXPECT_STREQ(SDL_GetWindowTitle(frontend_window), "Quellmere (native) - State slot 2: empty");
    press("F9");
    EXPECT_EQ(settings_values.muted, 1);
    press("F9");
    // A bound key reaches the keyboard's console keys; its release too.
    host_key_push("X", 1);
    frontend_frame();
    EXPECT_EQ(keyboard_state.keys & 1, 0);
    host_key_push("X", 0);
    frontend_frame();
    EXPECT_EQ(keyboard_state.keys & 1, 1);
    // F11 switches full screen on and off.
    press("F11");
    EXPECT_NE(SDL_GetWindowFlags(frontend_window) & SDL_WINDOW_FULLSCREEN, 0u);
    press("F11");
    EXPECT_EQ(SDL_GetWindowFlags(frontend_window) & SDL_WINDOW_FULLSCREEN, 0u);
    settings_values.vsync = 1;
    vsync_apply();  // control mode: off whatever the setting says
    if (gl_presentation) {
        EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
    }
}

TEST_F(FrontendWindow, ScreenshotAndWindowShot) {
    settings_values.layout = LAYOUT_STACKED;
    const std::string folder = std::string(exe_dir()) + "screenshots";
    std::string cmd = "rm -rf '" + folder + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    press("F12");
    cmd = "ls '" + folder + "' | grep -c '^qm-[0-9]\\{8\\}-[0-9]\\{6\\}\\.png$'";
    FILE *p = popen(cmd.c_str(), "r");
    char line[16] = {};
    ASSERT_TRUE(fgets(line, sizeof line, p));
    pclose(p);
    EXPECT_EQ(atoi(line), 1);
    cmd = "rm -rf '" + folder + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);

    int w = 0, h = 0;
    u8 *px = window_picture("qm-winshot-", &w, &h);
    ASSERT_NE(px, nullptr);
    int ww, wh;
    SDL_GetWindowSize(frontend_window, &ww, &wh);
    EXPECT_EQ(w, ww);
    EXPECT_EQ(h, wh);
    stbi_image_free(px);
}

TEST_F(FrontendWindow, QuitEventAsksForTheQuitRequestOnce) {
    const int before = quit_count;
    SDL_Event e{};
    e.type = SDL_QUIT;
    frontend_event(&e);
    EXPECT_EQ(quit_count, before + 1);
    // The window's own close notice is not a second request.
    e = SDL_Event{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    frontend_event(&e);
    EXPECT_EQ(quit_count, before + 1);
}

// Split presentation: the presenter draws the pending background itself and
// lays the premultiplied canvas over it; the window must show what
// canvas_over_background composes.
TEST_F(FrontendWindow, SplitPresentationShowsTheCanvasOverItsBackground) {
    if (!split_presentation) GTEST_SKIP() << "skipped: this presenter has no split presentation";
    single_screen_window();
    int cw = 0, ch = 0;
    ASSERT_TRUE(canvas_size_get(&cw, &ch));
    // Background: four flat quarters. Canvas: transparent, with an opaque
    // bar, a half-covering bar and a faint one.
    static u32 bg[64 * 48];
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++)
            bg[y * 64 + x] = y < 24 ? (x < 32 ? 0xFFC03020u : 0xFF2040C0u) : (x < 32 ? 0xFF20A040u : 0xFFE0E0E0u);
    canvas_clear(1);
    pending_background = {};
    background_or_blit(bg, 64, 48, 0, 0, (float)cw, (float)ch);
    ASSERT_TRUE(pending_background.pending);
    fill_rect(0, ch * 0.1f, (float)cw, ch * 0.1f, 0xFFFFD040u, 256, 0);
    fill_rect(0, ch * 0.45f, (float)cw, ch * 0.1f, 0xFF000000u, 128, 0);
    fill_rect(0, ch * 0.75f, (float)cw, ch * 0.1f, 0xFFFFFFFFu, 60, 0);
    dirty_whole_now = 1;
    std::vector<u32> want(canvas_over_background(), canvas_over_background() + (size_t)cw * ch);
    ASSERT_NE(want.data(), nullptr);

    int w = 0, h = 0;
    u8 *px = window_picture("qm-split-", &w, &h);
    ASSERT_NE(px, nullptr);
    // The canvas is letterboxed into the window: compare inside flat areas.
    const double s = std::min((double)w / cw, (double)h / ch);
    const double ox = (w - cw * s) / 2, oy = (h - ch * s) / 2;
    int compared = 0;
    for (double fy : {0.05, 0.15, 0.3, 0.47, 0.53, 0.65, 0.8, 0.9})
        for (double fx : {0.1, 0.3, 0.7, 0.9}) {
            const int cx = (int)(fx * cw), cy = (int)(fy * ch);
            const int wx = (int)(ox + (cx + 0.5) * s), wy = (int)(oy + (cy + 0.5) * s);
            const u8 *q = px + ((size_t)wy * w + wx) * 4;
            const u32 c = want[(size_t)cy * cw + cx];
            EXPECT_NEAR(q[0], (int)(c >> 16 & 0xFF), 3) << fx << "," << fy;
            EXPECT_NEAR(q[1], (int)(c >> 8 & 0xFF), 3) << fx << "," << fy;
            EXPECT_NEAR(q[2], (int)(c & 0xFF), 3) << fx << "," << fy;
            compared++;
        }
    EXPECT_EQ(compared, 32);
    stbi_image_free(px);
    pending_background = {};
    settings_values = SettingsValues{};
}

// A canvas a little wider than the window (1026 x 576 with the widescreen
// extra width 43, in a 1024 x 576 window) is shown shrunk and letterboxed.
// The picture the presenter draws under it must cover exactly the rows and
// columns the canvas covers: no strip of it below or beside the canvas.
TEST_F(FrontendWindow, PictureUnderTheCanvasCoversExactlyTheCanvasRectangle) {
    if (!split_presentation) GTEST_SKIP() << "skipped: this presenter has no split presentation";
    wide_override_set(-1);
    const int extra_was = wide_extra_get();
    wide_extra_set(43);
    single_screen_window();
    int cw = 0, ch = 0;
    ASSERT_TRUE(canvas_size_get(&cw, &ch));
    ASSERT_EQ(cw, 1026);
    ASSERT_EQ(ch, 576);
    static u32 bg[64 * 48];
    for (int i = 0; i < 64 * 48; i++) bg[i] = 0xFF000000u | (u32)(0x406080 + (i % 64) * 0x010101 + (i / 64) * 0x020000);
    canvas_clear(1);
    pending_background = {};
    background_or_blit(bg, 64, 48, 0, 0, (float)cw, (float)ch);
    ASSERT_TRUE(pending_background.pending);
    dirty_whole_now = 1;
    int w = 0, h = 0;
    u8 *px = window_picture("qm-cover-", &w, &h);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 576);
    const LayoutRect r = canvas_rect;
    auto lit = [&](int x, int y) {
        const u8 *q = px + ((size_t)y * w + x) * 4;
        return q[0] + q[1] + q[2] > 0;
    };
    for (int y = 0; y < h; y++) EXPECT_EQ(lit(w / 2, y), y >= r.y && y < r.y + r.h) << "row " << y;
    for (int x = 0; x < w; x++) EXPECT_EQ(lit(x, h / 2), x >= r.x && x < r.x + r.w) << "column " << x;
    stbi_image_free(px);
    pending_background = {};
    settings_values = SettingsValues{};
    wide_extra_set(extra_was);
}

// ---- The program itself -------------------------------------------------------

// The window of a process: the test's own window has the same title, so
// the window is found by the process id SDL stores on it.
::Window find_window(Display *d, ::Window root, long pid) {
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
    if (pid_atom != 0) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(d, root, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
            const bool hit = count == 1 && *(long *)data == pid;
            XFree(data);
            if (hit) return root;
        }
    }
    ::Window r, parent, *children = nullptr;
    unsigned n = 0;
    ::Window found = 0;
    if (XQueryTree(d, root, &r, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; i++) found = find_window(d, children[i], pid);
        if (children) XFree(children);
    }
    return found;
}

// Sends the window manager's close request, as the close button does.
bool close_window(long pid) {
    Display *d = XOpenDisplay(nullptr);
    if (!d) return false;
    const ::Window w = find_window(d, DefaultRootWindow(d), pid);
    if (w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
    }
    XCloseDisplay(d);
    return w != 0;
}

TEST(Program, ShowsTheTestCartridgeAndQuitsOnClose) {
    if (!have_display()) GTEST_SKIP() << "skipped: no display";
    const std::string dir = testing::TempDir() + "qm-window-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir + "/build").c_str(), 0777), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(99);
        setenv("QM_SNAP", "30", 1);
        setenv("QM_LAYOUT", "1", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_VIDEODRIVER");
        freopen("log.txt", "w", stderr);
        execl(QM_NATIVE_PATH, QM_NATIVE_PATH, TESTCART_IMAGE, TESTCART_BIOS7, "--window", (char *)nullptr);
        _exit(98);
    }
    const std::string snap = dir + "/build/snap.png";
    struct stat st;
    bool shot = false;
    for (int i = 0; i < 600 && !shot; i++) {
        usleep(50000);
        shot = stat(snap.c_str(), &st) == 0 && st.st_size > 0;
    }
    usleep(200000);  // the picture is written completely
    bool closed = false;
    for (int i = 0; i < 50 && !closed; i++) {
        closed = close_window(pid);
        if (!closed) usleep(100000);
    }
    int status = -1;
    for (int i = 0; i < 100; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        usleep(100000);
        status = -1;
    }
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(shot);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    int w = 0, h = 0, n = 0;
    u8 *px = stbi_load(snap.c_str(), &w, &h, &n, 4);
    ASSERT_NE(px, nullptr);
    // The test program's red triangle and green quad are on engine A's screen.
    int red = 0, green = 0;
    for (int i = 0; i < w * h; i++) {
        const u8 *p = px + 4 * i;
        if (p[0] > 200 && p[1] < 40 && p[2] < 40) red++;
        if (p[1] > 200 && p[0] < 40 && p[2] < 40) green++;
    }
    EXPECT_GT(red, 1000);
    EXPECT_GT(green, 1000);
    stbi_image_free(px);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace

namespace {

// A controller scripted by QM_VPAD: its Start button (bound to the
// console's Start) reaches the key register the test program reads, on the
// script's frames (the program's key word is peeked at 0x0210001C every
// frame). A and the sticks go to the game layer's assists instead.
TEST(Program, VirtualPadReachesTheLatchedKeys) {
    if (!have_display()) GTEST_SKIP() << "skipped: no display";
    std::string cmd = std::string("QM_VPAD=START@10-11,LX=0.5@1-30 QM_LAYOUT=1 SDL_AUDIODRIVER=dummy QM_PEEK=210001C@1-30 ") +
                      QM_NATIVE_PATH + " " + TESTCART_IMAGE + " " + TESTCART_BIOS7 + " --window --frames 30 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    int pressed = 0, frames = 0;
    std::string log;
    while (fgets(line, sizeof line, p)) {
        log += line;
        unsigned long long f;
        unsigned vc, word;
        if (sscanf(line, "peek f%llu vc %u: %x", &f, &vc, &word) == 3) {
            frames++;
            if (word == 0x3F7) pressed++;
        }
    }
    EXPECT_EQ(pclose(p), 0) << log;
    EXPECT_EQ(frames, 30) << log;
    EXPECT_EQ(pressed, 2) << log;
}

}  // namespace

namespace {

// The program on the test cartridge in control mode with a window, env
// added to its environment and script on its standard input: its reply
// lines, and its exit status in status (-1 when it could not be started).
std::vector<std::string> control_replies(const char *env, const char *script, int *status) {
    const std::string in = testing::TempDir() + "qm-control-" + std::to_string(getpid()) + ".txt";
    FILE *f = fopen(in.c_str(), "w");
    fputs(script, f);
    fclose(f);
    const std::string cmd = std::string("QM_CONTROL_WINDOW=1 SDL_AUDIODRIVER=dummy ") + env + " " + QM_NATIVE_PATH +
                            " " + TESTCART_IMAGE + " " + TESTCART_BIOS7 + " --control < " + in + " 2>/dev/null";
    std::vector<std::string> replies;
    *status = -1;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, p)) replies.push_back(line);
        *status = pclose(p);
    }
    remove(in.c_str());
    return replies;
}

// The control command "hostkey" pushes real SDL key events: with a window
// in control mode, X (the console's A) reaches the key word the test
// program reads, and its release clears it.
TEST(Program, HostkeyCommandPressesABoundKey) {
    if (!have_display()) GTEST_SKIP() << "skipped: no display";
    int status;
    const std::vector<std::string> replies = control_replies(
        "QM_LAYOUT=1", "run 3\nhostkey X 1\nrun 3\npeek 210001C 2\nhostkey X 0\nrun 3\npeek 210001C 2\nquit\n",
        &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(replies.size(), 9u);
    EXPECT_EQ(replies[2], "ok\n");
    EXPECT_EQ(replies[4], "hex fe03\n");
    EXPECT_EQ(replies[7], "hex ff03\n");
}

}  // namespace

namespace {

// "menutest" runs the menu loop in the window on the Game page and writes
// its settled picture.
TEST(Program, MenutestWritesTheMenuPicture) {
    if (!have_display()) GTEST_SKIP() << "skipped: no display";
    const std::string png = testing::TempDir() + "qm-menutest-" + std::to_string(getpid()) + ".png";
    int status;
    const std::vector<std::string> replies =
        control_replies("", ("run 3\nmenutest " + png + " 4\nquit\n").c_str(), &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[2], "ok\n");
    int w = 0, h = 0, n = 0;
    stbi_uc *pixels = stbi_load(png.c_str(), &w, &h, &n, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_GE(h, 360);
    EXPECT_LE(h, 1080);
    stbi_image_free(pixels);
    remove(png.c_str());
}

}  // namespace
