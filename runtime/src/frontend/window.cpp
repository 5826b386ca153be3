// The game window, its presentation primitives (SDL's renderer or the
// OpenGL presenter, chosen once at start), audio output and the
// controller slots.
#include <SDL.h>
#include <dlfcn.h>
#include <cstdlib>
#include <cstring>
#include "bindings.h"
#include "cmdline.h"
#include "control.h"
#include "frontend.h"
#include "devices.h"
#include "glshow.h"
#include "log.h"
#include "settings.h"

SDL_Window *frontend_window;
int gl_presentation;
int split_presentation;
u32 audio_device;
u64 pacing_deadline;

void prompt_style_from_controller(SDL_GameController *controller);
extern i32 keyboard_used;
void update_start_at_launch();

namespace {

// Host-only: window, renderer and devices belong to this process, not to
// the emulated machine, so save states never hold them.
SDL_Renderer *renderer;
SDL_BlendMode premultiplied_mode;
int premultiplied_supported;
struct TexSlot {
    SDL_Texture *texture;
    int width, height;
};
TexSlot slots[TEX_SLOTS];
SDL_Joystick *virtual_pad;
SDL_GameController *controllers[CONTROLLER_SLOTS];
float scale_x = 1, scale_y = 1;
u32 title_expiry;

bool quiet() { return log_level < 0; }

}  // namespace

SDL_GameController *controller_slot(int i) { return i >= 0 && i < CONTROLLER_SLOTS ? controllers[i] : nullptr; }
SDL_Joystick *virtual_pad_get() { return virtual_pad; }
SDL_Renderer *frontend_renderer() { return renderer; }
u32 &window_title_expiry() { return title_expiry; }

void window_size_choose(i32 set_width, i32 set_height, const char *layout_name, int extra, int desktop_width,
                        int desktop_height, const char *winsize, int *width, int *height) {
    int w = set_width, h = set_height;
    if (w < 320 || h < 240) {
        if (layout_name && strcmp(layout_name, "Single screen") != 0) {
            w = 1024 + 8 * extra;
            h = 768;
        } else if (desktop_width < 1 || desktop_height < 1 ||
                   ((long long)desktop_width * 9 > 12799 && (long long)desktop_height * 9 > 7199)) {
            w = 1280;
            h = 720;
        } else {
            // A small desktop: the largest 16:9 inside 80 % of it.
            const int w80 = desktop_width * 8 / 10, h80 = desktop_height * 8 / 10;
            w = w80;
            h = w80 * 9 / 16;
            if (h80 < h) {
                w = h80 * 16 / 9;
                h = h80;
            }
        }
    }
    int ww = 0, wh = 0;
    if (winsize && sscanf(winsize, "%dx%d", &ww, &wh) == 2 && ww > 255 && wh >= 192) {
        w = ww;
        h = wh;
    }
    *width = w;
    *height = h;
}

int tex_ensure(int slot, int width, int height) {
    if (gl_presentation) return glshow_tex_ensure(slot, width, height);
    if (slot < 0 || slot >= TEX_SLOTS || !renderer) return 0;
    TexSlot &s = slots[slot];
    if (s.texture && s.width == width && s.height == height) return 0;
    if (s.texture) SDL_DestroyTexture(s.texture);
    s.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    s.width = s.texture ? width : 0;
    s.height = s.texture ? height : 0;
    return 1;
}

void tex_update(int slot, int x, int y, int width, int height, const u32 *pixels, int pitch) {
    if (gl_presentation) {
        glshow_tex_update(slot, x, y, width, height, pixels, pitch);
        return;
    }
    if (slot < 0 || slot >= TEX_SLOTS || !slots[slot].texture) return;
    const SDL_Rect r{x, y, width, height};
    SDL_UpdateTexture(slots[slot].texture, &r, pixels, pitch * 4);
}

void tex_draw(int slot, float sx, float sy, float sw, float sh, float dx, float dy, float dw, float dh, int blend,
              int alpha, int smooth) {
    sx = (float)(int)sx;
    sy = (float)(int)sy;
    sw = (float)(int)sw;
    sh = (float)(int)sh;
    if (gl_presentation) {
        glshow_tex_draw(slot, sx, sy, sw, sh, dx * scale_x, dy * scale_y, dw * scale_x, dh * scale_y, blend, alpha,
                        smooth);
        return;
    }
    if (slot < 0 || slot >= TEX_SLOTS || !slots[slot].texture || !renderer) return;
    SDL_Texture *t = slots[slot].texture;
    SDL_BlendMode mode = blend == 0   ? SDL_BLENDMODE_NONE
                         : blend == 2 ? (premultiplied_supported ? premultiplied_mode : SDL_BLENDMODE_BLEND)
                                      : SDL_BLENDMODE_BLEND;
    SDL_SetTextureBlendMode(t, mode);
    SDL_SetTextureAlphaMod(t, (u8)alpha);
    SDL_SetTextureScaleMode(t, smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    const SDL_Rect src{(int)sx, (int)sy, (int)sw, (int)sh};
    const SDL_FRect dst{dx, dy, dw, dh};
    SDL_RenderCopyF(renderer, t, &src, &dst);
}

void rect_fill(float x, float y, float width, float height, int r, int g, int b, int a) {
    if (gl_presentation) {
        glshow_rect_fill(x * scale_x, y * scale_y, width * scale_x, height * scale_y,
                         (u32)b | (u32)g << 8 | (u32)r << 16 | (u32)a << 24);
        return;
    }
    if (!renderer) return;
    SDL_SetRenderDrawColor(renderer, (u8)r, (u8)g, (u8)b, (u8)a);
    const SDL_FRect rect{x, y, width, height};
    SDL_RenderFillRectF(renderer, &rect);
}

void present_begin(int window_width, int window_height) {
    if (gl_presentation) {
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(frontend_window, &dw, &dh);
        scale_x = window_width < 1 ? 1.0f : (float)dw / (float)window_width;
        scale_y = window_height < 1 ? 1.0f : (float)dh / (float)window_height;
        glshow_frame_begin(dw, dh);
        return;
    }
    scale_x = scale_y = 1;
    if (!renderer) return;
    SDL_RenderSetLogicalSize(renderer, window_width, window_height);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
}

void vsync_apply() {
    const bool on = settings_values.vsync && !control_mode;
    if (gl_presentation) {
        if (on) {
            if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
        } else {
            SDL_GL_SetSwapInterval(0);
        }
    } else if (renderer) {
        SDL_RenderSetVSync(renderer, on ? 1 : 0);
    }
}

void fullscreen_set(int on) {
    if (!frontend_window) return;
    SDL_SetWindowFullscreen(frontend_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

int window_shape_get(i32 *width, i32 *height, int *full_screen, int *maximised) {
    *width = *height = 0;
    *full_screen = *maximised = 0;
    if (!frontend_window) return 0;
    int w = 0, h = 0;
    SDL_GetWindowSize(frontend_window, &w, &h);
    const u32 flags = SDL_GetWindowFlags(frontend_window);
    *width = w;
    *height = h;
    *full_screen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
    *maximised = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    return 1;
}

void window_message(const char *text, int milliseconds) {
    char title[256];
    buf_printf(title, sizeof title, "%s - %s", game_title(), text);
    if (frontend_window) SDL_SetWindowTitle(frontend_window, title);
    title_expiry = SDL_GetTicks() + (u32)milliseconds;
    if (title_expiry == 0) title_expiry = 1;
}

void controller_open(int index) {
    if (!SDL_IsGameController(index)) {
        const char *name = SDL_JoystickNameForIndex(index);
        char guid[40];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
        if (!quiet()) log_printf("joystick without a controller mapping: %s (GUID %s)\n", name ? name : "?", guid);
        char text[160];
        buf_printf(text, sizeof text, "unsupported joystick: %s", name ? name : "?");
        if (frontend_window) window_message(text, 6000);
        return;
    }
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    for (SDL_GameController *c : controllers)
        if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) return;
    int slot = -1;
    for (int i = 0; i < CONTROLLER_SLOTS && slot < 0; i++)
        if (!controllers[i]) slot = i;
    if (slot < 0) return;
    SDL_GameController *c = SDL_GameControllerOpen(index);
    if (!c) return;
    controllers[slot] = c;
    const char *name = SDL_GameControllerName(c);
    if (!name) name = "?";
    if (!quiet()) log_printf("controller connected: %s\n", name);
    if (!keyboard_used) prompt_style_from_controller(c);
    char text[160];
    buf_printf(text, sizeof text, "controller connected: %s", name);
    if (frontend_window) window_message(text, 5000);
}

void controller_close(int instance_id) {
    for (SDL_GameController *&c : controllers) {
        if (!c || SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) != instance_id) continue;
        SDL_GameControllerClose(c);
        c = nullptr;
        if (frontend_window) window_message("controller disconnected", 3000);
    }
}

void crash_message_box(const char *reason, const char *folder) {
    if (headless || !frontend_window) return;
    char text[1600];
    buf_printf(text, sizeof text,
               "The game stopped: %s\n\nA report and a copy of your save were written to:\n%s\n\nPlease send the "
               "report (and say what you were doing).",
               reason, folder);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, game_title(), text, frontend_window);
}

namespace {

bool open_window_gl(int w, int h) {
    SDL_Window *win = SDL_CreateWindow(game_title(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!win) {
        if (!quiet()) log_printf("[show] not drawn with OpenGL (%s): using SDL's renderer\n", SDL_GetError());
        return false;
    }
    if (!glshow_init(win)) {
        if (!quiet()) log_printf("[show] not drawn with OpenGL (%s): using SDL's renderer\n", glshow_reason());
        SDL_DestroyWindow(win);
        return false;
    }
    frontend_window = win;
    gl_presentation = 1;
    split_presentation = getenv("QM_NOSPLIT") == nullptr;
    return true;
}

bool open_window_sdl(int w, int h) {
    frontend_window = SDL_CreateWindow(game_title(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!frontend_window) {
        log_printf("SDL_CreateWindow: %s\n", SDL_GetError());
        return false;
    }
    renderer = SDL_CreateRenderer(frontend_window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(frontend_window, -1, 0);
    if (!renderer) {
        log_printf("SDL_CreateRenderer: %s\n", SDL_GetError());
        SDL_DestroyWindow(frontend_window);
        frontend_window = nullptr;
        return false;
    }
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    premultiplied_mode =
        SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD,
                                   SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
    SDL_Texture *probe = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 8, 8);
    premultiplied_supported = probe && SDL_SetTextureBlendMode(probe, premultiplied_mode) == 0;
    if (probe) SDL_DestroyTexture(probe);
    split_presentation = premultiplied_supported && getenv("QM_NOSPLIT") == nullptr;
    return true;
}

}  // namespace

int audio_output_open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (!quiet()) log_printf("audio: %s\n", SDL_GetError());
        return 0;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = AUDIO_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 512;
    audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!audio_device) {
        if (!quiet()) log_printf("audio: %s\n", SDL_GetError());
        return 0;
    }
    SDL_PauseAudioDevice(audio_device, 0);
    return 1;
}

void frontend_init(int headless_flag) {
    headless = headless_flag;
    if (headless) return;
    // 1.
    SDL_SetMainReady();
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_STEAM", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS4_RUMBLE", "1");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    // 2. Millisecond sleeps: Linux timers already have that resolution, so
    // the Windows timer library is only asked for where it exists.
    if (void *winmm = dlopen("winmm.dll", RTLD_LAZY)) {
        if (auto begin = (unsigned (*)(unsigned))dlsym(winmm, "timeBeginPeriod")) begin(1);
    }
    // 3.
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        if (!quiet()) log_printf("SDL_Init: %s\n", SDL_GetError());
        headless = 1;
        return;
    }
    // 4.
    SDL_DisplayMode mode{};
    const bool desktop = SDL_GetDesktopDisplayMode(0, &mode) == 0;
    const char *layout = settings_get("layout", nullptr);
    int w = 0, h = 0;
    window_size_choose(settings_get_int("window_width", 0), settings_get_int("window_height", 0), layout,
                       wide_extra_get(), desktop ? mode.w : 0, desktop ? mode.h : 0, getenv("QM_WINSIZE"), &w, &h);
    // 5.
    settings_values.picture_shown_by_gpu = settings_get_int("picture_shown_by_gpu", 1);
    const char *glenv = getenv("QM_GLSHOW");
    bool opened = false;
    if ((settings_values.picture_shown_by_gpu || control_mode) && !(glenv && strcmp(glenv, "0") == 0))
        opened = open_window_gl(w, h);
    // 6.
    if (!opened && !open_window_sdl(w, h)) {
        headless = 1;
        return;
    }
    // 7.
    tex_ensure(0, 512, 192);
    tex_ensure(1, 512, 192);
    // 8.
    audio_output_open();
    // 9.
    if (getenv("QM_VPAD")) {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
        virtual_pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        if (!virtual_pad) log_printf("vpad: %s\n", SDL_GetError());
    }
    // 10.
    for (int i = 0; i < SDL_NumJoysticks(); i++) controller_open(i);
    // 11.
    pacing_deadline = SDL_GetPerformanceCounter();
    // 12.
    if (const char *l = getenv("QM_LAYOUT")) {
        settings_values.layout = ((atoi(l) % 4) + 4) % 4;
        single_screen = settings_values.layout == LAYOUT_SINGLE;
    }
    // 13.
    settings_apply();
    // 14.
    update_start_at_launch();
}

void frontend_shutdown() {
    for (SDL_GameController *&c : controllers)
        if (c) {
            SDL_GameControllerClose(c);
            c = nullptr;
        }
    if (virtual_pad) {
        SDL_JoystickClose(virtual_pad);
        virtual_pad = nullptr;
    }
    if (audio_device) SDL_CloseAudioDevice(audio_device);
    audio_device = 0;
    for (TexSlot &s : slots) {
        if (s.texture) SDL_DestroyTexture(s.texture);
        s = TexSlot{};
    }
    if (gl_presentation) glshow_shutdown();
    gl_presentation = 0;
    if (renderer) SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    if (frontend_window) SDL_DestroyWindow(frontend_window);
    frontend_window = nullptr;
}
