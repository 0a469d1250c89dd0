// Device layer, SDL backend: a host window showing the 240 x 320 display
// memory at an integer scale, the keyboard as the device's keys, the mouse as
// the stylus, queued audio for the wave-out blocks, message boxes, and one
// running copy per device root.
#include "platform/dev_sdl.h"

#include <SDL.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dev_box.h"
#include "platform/dev_fs.h"
#include "platform/dev_gx.h"
#include "platform/dev_internal.h"
#include "platform/dev_wave.h"

// --- pure helpers ------------------------------------------------------------------

int DevSdl_VirtualKey(int sdl_keycode) {
    if (sdl_keycode >= SDLK_a && sdl_keycode <= SDLK_z) return 'A' + (sdl_keycode - SDLK_a);
    if (sdl_keycode >= SDLK_0 && sdl_keycode <= SDLK_9) return '0' + (sdl_keycode - SDLK_0);
    switch (sdl_keycode) {
    case SDLK_LEFT: return DEV_VK_LEFT;
    case SDLK_UP: return DEV_VK_UP;
    case SDLK_RIGHT: return DEV_VK_RIGHT;
    case SDLK_DOWN: return DEV_VK_DOWN;
    case SDLK_RETURN: return DEV_VK_RETURN;
    case SDLK_ESCAPE: return DEV_VK_ESCAPE;
    case SDLK_TAB: return DEV_VK_TAB;
    case SDLK_BACKSPACE: return DEV_VK_BACK;
    case SDLK_SPACE: return DEV_VK_SPACE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return DEV_VK_SHIFT;
    // Right Ctrl is the action key, so only the left one is Ctrl.
    case SDLK_LCTRL: return DEV_VK_CONTROL;
    case SDLK_CAPSLOCK: return DEV_VK_CAPITAL;
    case SDLK_SEMICOLON: return DEV_VK_SEMICOLON;
    case SDLK_EQUALS: return DEV_VK_EQUALS;
    case SDLK_COMMA: return DEV_VK_COMMA;
    case SDLK_MINUS: return DEV_VK_MINUS;
    case SDLK_PERIOD: return DEV_VK_PERIOD;
    case SDLK_SLASH: return DEV_VK_SLASH;
    case SDLK_BACKQUOTE: return DEV_VK_BACKQUOTE;
    case SDLK_LEFTBRACKET: return DEV_VK_LBRACKET;
    case SDLK_BACKSLASH: return DEV_VK_BACKSLASH;
    case SDLK_RIGHTBRACKET: return DEV_VK_RBRACKET;
    case SDLK_QUOTE: return DEV_VK_QUOTE;
    case SDLK_RCTRL:
    case SDLK_KP_ENTER: return DEV_VK_ACTION;
    case SDLK_F1: return DEV_VK_APP1;
    case SDLK_F2: return DEV_VK_APP2;
    case SDLK_F3: return DEV_VK_APP3;
    case SDLK_F4: return DEV_VK_APP4;
    case SDLK_F5: return DEV_VK_APP5;
    default: return 0;
    }
}

static constexpr int kMaxAutoScale = 3;
static constexpr int kMaxScale = 8;

int DevSdl_BestScale(int desktop_w, int desktop_h) {
    int scale = kMaxAutoScale;
    while (scale > 1 && ((int64_t)DEV_DISPLAY_WIDTH * scale > desktop_w ||
                         (int64_t)DEV_DISPLAY_HEIGHT * scale > desktop_h))
        scale--;
    return scale;
}

int DevSdl_ChooseScale(const char* scale_text, int desktop_w, int desktop_h) {
    if (scale_text && *scale_text) {
        char* end = nullptr;
        errno = 0;
        long v = strtol(scale_text, &end, 10);
        if (errno == 0 && end != scale_text && *end == '\0' && v >= 1 && v <= kMaxScale) return (int)v;
    }
    return DevSdl_BestScale(desktop_w, desktop_h);
}

bool DevSdl_ToDevicePixel(int wx, int wy, int scale, int* x, int* y) {
    if (scale < 1) scale = 1;
    // Floor division, so a point just left of or above the window clamps to 0.
    int dx = wx >= 0 ? wx / scale : -1;
    int dy = wy >= 0 ? wy / scale : -1;
    bool inside = dx >= 0 && dx < DEV_DISPLAY_WIDTH && dy >= 0 && dy < DEV_DISPLAY_HEIGHT;
    *x = dx < 0 ? 0 : dx >= DEV_DISPLAY_WIDTH ? DEV_DISPLAY_WIDTH - 1 : dx;
    *y = dy < 0 ? 0 : dy >= DEV_DISPLAY_HEIGHT ? DEV_DISPLAY_HEIGHT - 1 : dy;
    return inside;
}

bool DevSdl_KeyCarriesText(int sdl_keycode) {
    // Printable keys have their unshifted character as their code.
    if (sdl_keycode >= 0x20 && sdl_keycode < 0x7F) return true;
    return (sdl_keycode >= SDLK_KP_DIVIDE && sdl_keycode <= SDLK_KP_PERIOD && sdl_keycode != SDLK_KP_ENTER) ||
           sdl_keycode == SDLK_KP_EQUALS || sdl_keycode == SDLK_KP_COMMA;
}

int DevSdl_ChangedRows(const uint16_t* display, const uint16_t* shown, int* first, int* last) {
    const size_t row_bytes = DEV_DISPLAY_WIDTH * sizeof(uint16_t);
    int f = 0, l = DEV_DISPLAY_HEIGHT - 1;
    while (f < DEV_DISPLAY_HEIGHT && !memcmp(display + f * DEV_DISPLAY_WIDTH, shown + f * DEV_DISPLAY_WIDTH, row_bytes)) f++;
    if (f == DEV_DISPLAY_HEIGHT) return 0;
    while (l > f && !memcmp(display + l * DEV_DISPLAY_WIDTH, shown + l * DEV_DISPLAY_WIDTH, row_bytes)) l--;
    *first = f;
    *last = l;
    return l - f + 1;
}

void DevSdl_ScaleRows(const uint16_t* display, int first, int last, const uint32_t* table, int scale,
                      void* pixels, int pitch, int bytes_per_pixel, int width, int height) {
    if (scale < 1 || first < 0 || last >= DEV_DISPLAY_HEIGHT) return;
    // Whole device pixels across, then the part of one the surface's edge cuts.
    int whole = width / scale;
    if (whole > DEV_DISPLAY_WIDTH) whole = DEV_DISPLAY_WIDTH;
    int rest = whole < DEV_DISPLAY_WIDTH ? width - whole * scale : 0;
    int drawn = whole * scale + rest;
    size_t row_bytes = (size_t)drawn * (size_t)bytes_per_pixel;
    for (int y = first; y <= last; y++) {
        int top = y * scale;
        if (top >= height) break;
        uint8_t* line = static_cast<uint8_t*>(pixels) + (size_t)top * (size_t)pitch;
        const uint16_t* src = display + y * DEV_DISPLAY_WIDTH;
        if (bytes_per_pixel == 4) {
            uint32_t* d = reinterpret_cast<uint32_t*>(line);
            for (int x = 0; x < whole; x++) {
                uint32_t v = table[src[x]];
                for (int k = 0; k < scale; k++) *d++ = v;
            }
            for (int k = 0; k < rest; k++) *d++ = table[src[whole]];
        } else {
            uint16_t* d = reinterpret_cast<uint16_t*>(line);
            for (int x = 0; x < whole; x++) {
                uint16_t v = (uint16_t)table[src[x]];
                for (int k = 0; k < scale; k++) *d++ = v;
            }
            for (int k = 0; k < rest; k++) *d++ = (uint16_t)table[src[whole]];
        }
        for (int k = 1; k < scale && top + k < height; k++) memcpy(line + (size_t)k * (size_t)pitch, line, row_bytes);
    }
}

// --- state ---------------------------------------------------------------------------

static SDL_Window* sdl_window = nullptr;
// The picture goes to the window surface, converted through a table of
// every 16-bit pixel; the renderer and a streaming texture only when the
// window has no surface of 2 or 4 bytes a pixel.
static SDL_Surface* sdl_surface = nullptr;     // the surface last drawn on
static uint32_t* sdl_pixel_table = nullptr;    // 65536 entries, for sdl_table_format
static uint32_t sdl_table_format = 0;
static SDL_Renderer* sdl_renderer = nullptr;
static SDL_Texture* sdl_texture = nullptr;
static int sdl_scale = 1;
static bool sdl_window_visible = false;
static bool sdl_stylus_down = false;
// What the window shows, so a present that changes nothing shows nothing.
static uint16_t sdl_shown[DEV_DISPLAY_WIDTH * DEV_DISPLAY_HEIGHT];
static bool sdl_shown_valid = false;
// A key-down's own text follows it as a text event; the key message carries it.
static bool sdl_key_text_pending = false;
// A key or click that closed a box or restored the window is not the game's.
static SDL_Scancode sdl_swallow_key = SDL_SCANCODE_UNKNOWN;
static bool sdl_audio_ready = false;   // the audio subsystem came up

static SDL_AudioDeviceID audio_device = 0;
static uint64_t audio_total_queued = 0;
// Once the host device is lost, the rest plays by the clock from this point.
static bool audio_lost = false;
static uint64_t audio_lost_played = 0;
static double audio_lost_time = 0;
static uint32_t audio_bytes_per_sec = 0;

static int lock_fd = -1;        // held: this process is the one under the root
static pid_t other_pid = 0;     // the holder, as last seen by other_instance
static volatile sig_atomic_t raise_requested = 0;
static bool raise_handler_installed = false;

// --- single instance ----------------------------------------------------------------------

static bool LockPath(char* out, size_t size) {
    const char* root = DevFs_Root();
    if (!root || !*root) root = ".";
    int n = snprintf(out, size, "%s/.torvi.lock", root);
    return n > 0 && (size_t)n < size;
}

static pid_t ReadLockPid(int fd) {
    char text[32];
    ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
    if (n <= 0) return 0;
    text[n] = '\0';
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (end == text || v <= 0 || v > 0x7FFFFFFFL) return 0;
    return (pid_t)v;
}

// Takes the lock when free and writes our pid into it. False when another
// process holds it (other_pid then names it when it could be read).
static bool TakeInstanceLock() {
    if (lock_fd >= 0) return true;
    char path[1024];
    if (!LockPath(path, sizeof(path))) return true;  // cannot tell: run alone
    int fd = -1;
    bool locked = false;
    // The holder removes the file as it ends: a lock won on a file that is no
    // longer the one at the path guards nothing, so open the path afresh.
    for (int tries = 0; tries < 10; tries++) {
        fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return true;
        locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!locked) break;
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(path, &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            break;
        close(fd);
        fd = -1;
        locked = false;
    }
    if (fd < 0) return true;
    if (locked) {
        char text[32];
        int n = snprintf(text, sizeof(text), "%ld\n", (long)getpid());
        if (ftruncate(fd, 0) == 0 && n > 0) {
            ssize_t written = pwrite(fd, text, (size_t)n, 0);
            (void)written;
        }
        lock_fd = fd;
        other_pid = 0;
        return true;
    }
    bool held = errno == EWOULDBLOCK || errno == EAGAIN;
    pid_t pid = 0;
    if (held) {
        // The holder writes its pid just after locking; give it a moment.
        for (int tries = 0; tries < 10 && !pid; tries++) {
            pid = ReadLockPid(fd);
            if (!pid) {
                struct timespec wait = {0, 10 * 1000 * 1000};
                nanosleep(&wait, nullptr);
            }
        }
        if (pid && kill(pid, 0) != 0 && errno == ESRCH) pid = 0;
    }
    close(fd);
    other_pid = pid;
    return !held;
}

// Drops the lock; `remove` also takes the file away (a clean end), which is
// done while still holding it, so no other copy's fresh lock is removed.
static void ReleaseInstanceLock(bool remove) {
    if (lock_fd < 0) return;
    if (remove) {
        char path[1024];
        if (LockPath(path, sizeof(path))) unlink(path);
    }
    close(lock_fd);
    lock_fd = -1;
}

void DevSdl_ResetInstance() {
    ReleaseInstanceLock(false);
    other_pid = 0;
}

static bool SdlOtherInstance() { return !TakeInstanceLock(); }

static void SdlRaiseOtherInstance() {
    const char* root = DevFs_Root();
    if (!root || !*root) root = ".";
    if (other_pid > 0 && other_pid != getpid() && kill(other_pid, SIGUSR1) == 0)
        fprintf(stderr, "Torvi II is already running in %s (process %ld): its window was brought to the front.\n",
                root, (long)other_pid);
    else
        fprintf(stderr, "Torvi II is already running in %s.\n", root);
}

static void OnRaiseSignal(int) { raise_requested = 1; }

static void InstallRaiseHandler() {
    if (raise_handler_installed) return;
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = OnRaiseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Kept for the life of the process: a late request must not end it.
    if (sigaction(SIGUSR1, &action, nullptr) == 0) raise_handler_installed = true;
}

// --- window -------------------------------------------------------------------------------

static void ShowHostWindow() {
    if (!sdl_window) return;
    if (!sdl_window_visible) {
        SDL_ShowWindow(sdl_window);
        sdl_window_visible = true;
    }
}

static void DestroyVideo() {
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
    if (sdl_window) SDL_DestroyWindow(sdl_window);
    sdl_texture = nullptr;
    sdl_renderer = nullptr;
    sdl_window = nullptr;
    sdl_surface = nullptr;
    sdl_window_visible = false;
    sdl_shown_valid = false;
    free(sdl_pixel_table);
    sdl_pixel_table = nullptr;
    sdl_table_format = 0;
}

// The table from each 16-bit display pixel to the surface's pixel, made by
// SDL's own conversion, so the window shows what a converting copy would.
static bool MakePixelTable(const SDL_PixelFormat* format) {
    if (sdl_pixel_table && sdl_table_format == format->format) return true;
    if (format->BytesPerPixel != 2 && format->BytesPerPixel != 4) return false;
    uint16_t* every = static_cast<uint16_t*>(malloc(65536 * sizeof(uint16_t)));
    uint32_t* table = static_cast<uint32_t*>(malloc(65536 * sizeof(uint32_t)));
    bool made = every && table;
    if (made) {
        for (uint32_t v = 0; v < 65536; v++) every[v] = (uint16_t)v;
        made = SDL_ConvertPixels(256, 256, SDL_PIXELFORMAT_RGB565, every, 256 * 2, format->format, table,
                                 256 * format->BytesPerPixel) == 0;
    }
    if (made && format->BytesPerPixel == 2) {
        // Converted as 16-bit pixels into the first half: widen in place, from the end.
        const uint16_t* narrow = reinterpret_cast<const uint16_t*>(table);
        for (int v = 65535; v >= 0; v--) table[v] = narrow[v];
    }
    free(every);
    if (!made) {
        free(table);
        return false;
    }
    free(sdl_pixel_table);
    sdl_pixel_table = table;
    sdl_table_format = format->format;
    return true;
}

static void CloseAudio();

static bool SdlStart() {
    // SIGINT and SIGTERM are the device layer's (they post a quit message).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Closing the window is the device's close message, not a second quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        fprintf(stderr, "SDL: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }
    // Without a display SDL settles for a driver that shows nothing; that is
    // no display unless asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = getenv("SDL_VIDEODRIVER");
    if (driver && (!asked || !*asked) &&
        (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy") || !strcmp(driver, "evdev"))) {
        fprintf(stderr, "SDL: no display (only the %s driver)\n", driver);
        SDL_Quit();
        return false;
    }
    // A host without sound still runs the game; the wave-out device then
    // reports that it cannot open.
    sdl_audio_ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!sdl_audio_ready) fprintf(stderr, "SDL audio: %s\n", SDL_GetError());

    SDL_Rect area;
    if (SDL_GetDisplayUsableBounds(0, &area) != 0) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            area.w = mode.w;
            area.h = mode.h;
        } else {
            area.w = DEV_DISPLAY_WIDTH;
            area.h = DEV_DISPLAY_HEIGHT;
        }
    }
    sdl_scale = DevSdl_ChooseScale(getenv("TORVI_SCALE"), area.w, area.h);

    // Hidden until the game shows its window, so a second copy that only
    // brings the first forward never flashes one up.
    sdl_window = SDL_CreateWindow("Torvi II", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  DEV_DISPLAY_WIDTH * sdl_scale, DEV_DISPLAY_HEIGHT * sdl_scale,
                                  SDL_WINDOW_HIDDEN);
    // The window's own surface shows the picture through X's shared memory;
    // going through a texture instead costs a whole GL pass each frame on a
    // host without a GPU. SDL_FRAMEBUFFER_ACCELERATION in the environment wins.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    bool shown = false;
    if (sdl_window) {
        SDL_Surface* surface = SDL_GetWindowSurface(sdl_window);
        shown = surface && MakePixelTable(surface->format);
        if (!shown) {
            // No vsync: presents are already paced, and the game must not wait on them.
            sdl_renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_ACCELERATED);
            if (!sdl_renderer) sdl_renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_SOFTWARE);
            if (sdl_renderer)
                sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                                DEV_DISPLAY_WIDTH, DEV_DISPLAY_HEIGHT);
            shown = sdl_texture != nullptr;
        }
    }
    if (!shown) {
        fprintf(stderr, "SDL: %s\n", SDL_GetError());
        DestroyVideo();
        SDL_Quit();
        sdl_audio_ready = false;
        return false;
    }
    SDL_StartTextInput();
    sdl_stylus_down = false;
    sdl_key_text_pending = false;
    sdl_swallow_key = SDL_SCANCODE_UNKNOWN;
    raise_requested = 0;
    InstallRaiseHandler();
    TakeInstanceLock();  // best effort; the game's own check asks again
    return true;
}

static void SdlStop() {
    CloseAudio();
    ReleaseInstanceLock(true);
    if (!sdl_window) return;
    SDL_StopTextInput();
    DestroyVideo();
    SDL_Quit();
    sdl_audio_ready = false;
}

// Shows the picture, only the rows that changed since the last one shown.
static void SdlPresent(const uint16_t* display) {
    if (!sdl_window || !display) return;
    ShowHostWindow();
    if (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_MINIMIZED) return;
    int first = 0, last = DEV_DISPLAY_HEIGHT - 1;
    if (sdl_shown_valid && !DevSdl_ChangedRows(display, sdl_shown, &first, &last)) return;
    const int rows = last - first + 1;
    if (sdl_texture) {
        SDL_Rect changed = {0, first, DEV_DISPLAY_WIDTH, rows};
        SDL_UpdateTexture(sdl_texture, &changed, display + first * DEV_DISPLAY_WIDTH,
                          DEV_DISPLAY_WIDTH * (int)sizeof(uint16_t));
        SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
        SDL_RenderClear(sdl_renderer);
        // Drawn at exactly the scale, so stylus positions map by the same factor
        // even when a window manager sizes the window otherwise.
        SDL_Rect dest = {0, 0, DEV_DISPLAY_WIDTH * sdl_scale, DEV_DISPLAY_HEIGHT * sdl_scale};
        SDL_RenderCopy(sdl_renderer, sdl_texture, nullptr, &dest);
        SDL_RenderPresent(sdl_renderer);
    } else {
        SDL_Surface* surface = SDL_GetWindowSurface(sdl_window);
        if (!surface || !MakePixelTable(surface->format)) return;
        if (surface != sdl_surface) {
            // A new surface (first present, or the window was sized): all of it.
            sdl_surface = surface;
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
            first = 0, last = DEV_DISPLAY_HEIGHT - 1;
        }
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        DevSdl_ScaleRows(display, first, last, sdl_pixel_table, sdl_scale, surface->pixels, surface->pitch,
                         surface->format->BytesPerPixel, surface->w, surface->h);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        if (first == 0 && last == DEV_DISPLAY_HEIGHT - 1) {
            SDL_UpdateWindowSurface(sdl_window);
        } else {
            SDL_Rect changed = {0, first * sdl_scale, surface->w, (last - first + 1) * sdl_scale};
            if (changed.y + changed.h > surface->h) changed.h = surface->h - changed.y;
            if (changed.h > 0) SDL_UpdateWindowSurfaceRects(sdl_window, &changed, 1);
        }
    }
    memcpy(sdl_shown + first * DEV_DISPLAY_WIDTH, display + first * DEV_DISPLAY_WIDTH,
           (size_t)(last - first + 1) * DEV_DISPLAY_WIDTH * sizeof(uint16_t));
    sdl_shown_valid = true;
}

// The window must be drawn whole at the next present (it was uncovered,
// sized or shown again).
static void RepaintAll() {
    sdl_shown_valid = false;
    sdl_surface = nullptr;
}

static void SdlWindowShown(bool minimised) {
    if (!sdl_window) return;
    if (minimised) {
        SDL_MinimizeWindow(sdl_window);
    } else {
        ShowHostWindow();
        SDL_RestoreWindow(sdl_window);
    }
}

static void Stylus(DevTestStylus kind, int wx, int wy) {
    int x, y;
    DevSdl_ToDevicePixel(wx, wy, sdl_scale, &x, &y);
    DevInput_Stylus(kind, x, y);
}

// The user wants the minimised game back: a host restore, the focus, or
// (with no window manager to restore it) a key or a click on the window.
static void RestoreMinimised() {
    DevInput_Activate(true);
    ShowHostWindow();
    RepaintAll();
}

static void SdlPump() {
    if (!sdl_window) return;
    if (raise_requested) {
        raise_requested = 0;
        ShowHostWindow();
        if (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(sdl_window);
        SDL_RaiseWindow(sdl_window);
        if (Dev_GameWindowMinimised()) RestoreMinimised();
    }
    bool closed = false;  // one close per batch, however the host says it
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            bool down = event.type == SDL_KEYDOWN;  // repeats are further downs, as on the device
            // The key's own text, when it has one, comes next: the key message
            // carries it, so it is no character message.
            sdl_key_text_pending = down && DevSdl_KeyCarriesText(event.key.keysym.sym);
            if (sdl_swallow_key != SDL_SCANCODE_UNKNOWN && event.key.keysym.scancode == sdl_swallow_key) {
                if (!down) sdl_swallow_key = SDL_SCANCODE_UNKNOWN;
                break;
            }
            if (down && Dev_GameWindowMinimised()) {
                RestoreMinimised();
                sdl_swallow_key = event.key.keysym.scancode;
                break;
            }
            int vk = DevSdl_VirtualKey(event.key.keysym.sym);
            if (vk == DEV_VK_ACTION) DevInput_ActionKey(down);
            else if (vk) DevInput_Key(vk, down);
            break;
        }
        case SDL_TEXTINPUT:
            if (sdl_key_text_pending) {
                sdl_key_text_pending = false;
                break;
            }
            // Composed by the host's input method: no key message carries it.
            for (const char* c = event.text.text; *c; c++) {
                unsigned char ch = (unsigned char)*c;
                if (ch >= 0x20 && ch < 0x7F) DevInput_Char(ch);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) {
                if (Dev_GameWindowMinimised()) {
                    RestoreMinimised();  // and the click is not a tap
                    break;
                }
                sdl_stylus_down = true;
                Stylus(DEV_STYLUS_DOWN, event.button.x, event.button.y);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT && sdl_stylus_down) {
                sdl_stylus_down = false;
                Stylus(DEV_STYLUS_UP, event.button.x, event.button.y);
            }
            break;
        case SDL_MOUSEMOTION:
            if (sdl_stylus_down) Stylus(DEV_STYLUS_MOVE, event.motion.x, event.motion.y);
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                DevInput_Activate(true);
                RepaintAll();
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST: DevInput_Activate(false); break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SHOWN:
                RepaintAll();
                if (Dev_GameWindowMinimised()) RestoreMinimised();
                break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED: RepaintAll(); break;
            case SDL_WINDOWEVENT_CLOSE:
                if (!closed) DevInput_Close();
                closed = true;
                break;
            default: break;
            }
            break;
        case SDL_QUIT:
            // The game asks before it quits, as for the close button.
            if (!closed) DevInput_Close();
            closed = true;
            break;
        default: break;
        }
    }
}

// --- message boxes ----------------------------------------------------------------------------

// Drawn over the game's picture in its own window, and answered there: the
// box lives and ends with the game.
static uint16_t sdl_box_picture[DEV_DISPLAY_WIDTH * DEV_DISPLAY_HEIGHT];

static int SdlMessageBox(const char* text, const char* caption, uint32_t type) {
    if (!sdl_window) return 0;
    DevBoxLayout box;
    DevBox_Layout(text, caption, type, &box);
    int focus = 0;
    bool draw = true;
    // The stylus is the box's now; the game's contact ends here.
    if (sdl_stylus_down) {
        sdl_stylus_down = false;
        DevInput_Stylus(DEV_STYLUS_UP, 0, 0);
    }
    for (;;) {
        if (Dev_QuitRequested()) return box.escape_answer;
        if (draw) {
            memcpy(sdl_box_picture, DevGx_DisplayMemory(), sizeof sdl_box_picture);
            DevBox_Draw(box, text, caption, focus, sdl_box_picture);
            SdlPresent(sdl_box_picture);
            draw = false;
        }
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, 50)) {
            DevWave_Poll();
            continue;
        }
        int answer = 0;
        switch (event.type) {
        case SDL_KEYDOWN: {
            if (event.key.repeat) break;
            SDL_Keycode k = event.key.keysym.sym;
            if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_SPACE) answer = box.answers[focus];
            else if (k == SDLK_ESCAPE) answer = box.escape_answer;
            else if (k == SDLK_LEFT || k == SDLK_UP) focus = focus > 0 ? focus - 1 : 0, draw = true;
            else if (k == SDLK_RIGHT || k == SDLK_DOWN) focus = focus + 1 < box.button_count ? focus + 1 : focus, draw = true;
            else if (k == SDLK_TAB) focus = (focus + 1) % box.button_count, draw = true;
            else
                for (int i = 0; i < box.button_count; i++)
                    if (k < 0x80 && tolower((int)k) == tolower((unsigned char)box.labels[i][0])) answer = box.answers[i];
            if (answer) {
                // Its release and its text are the box's, not the game's.
                sdl_swallow_key = event.key.keysym.scancode;
                sdl_key_text_pending = DevSdl_KeyCarriesText(k);
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) {
                int x, y;
                if (DevSdl_ToDevicePixel(event.button.x, event.button.y, sdl_scale, &x, &y))
                    answer = DevBox_Tap(box, x, y);
            }
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) answer = box.escape_answer;
            else if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                     event.window.event == SDL_WINDOWEVENT_SHOWN || event.window.event == SDL_WINDOWEVENT_RESTORED) {
                RepaintAll();
                draw = true;
            }
            break;
        case SDL_QUIT: answer = box.escape_answer; break;
        default: break;
        }
        if (answer) {
            // The game's picture again, without the box.
            SdlPresent(DevGx_DisplayMemory());
            return answer;
        }
    }
}

// --- audio ------------------------------------------------------------------------------------

static void CloseAudio() {
    if (audio_device) SDL_CloseAudioDevice(audio_device);
    audio_device = 0;
    audio_total_queued = 0;
    audio_lost = false;
}

static bool SdlAudioOpen(const DevWaveFormat* format) {
    CloseAudio();
    if (!sdl_audio_ready || !format) return false;
    if (format->format_tag != DEV_WAVE_FORMAT_PCM || format->bits_per_sample != 16) return false;
    if (format->channels < 1 || format->channels > 2) return false;
    if (format->samples_per_sec < 4000 || format->samples_per_sec > 192000) return false;
    SDL_AudioSpec want;
    memset(&want, 0, sizeof(want));
    want.freq = (int)format->samples_per_sec;
    want.format = AUDIO_S16LSB;  // wave data is little-endian on the device
    want.channels = (Uint8)format->channels;
    // About 25 ms per host buffer, so the played count moves in small steps.
    uint16_t frames = 256;
    while (frames < 4096 && frames < format->samples_per_sec / 40) frames = (uint16_t)(frames * 2);
    want.samples = frames;
    want.callback = nullptr;  // queued audio
    SDL_AudioSpec have;
    audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!audio_device) {
        fprintf(stderr, "SDL audio: %s\n", SDL_GetError());
        return false;
    }
    audio_bytes_per_sec = format->samples_per_sec * format->channels * 2u;
    audio_total_queued = 0;
    audio_lost = false;
    SDL_PauseAudioDevice(audio_device, 0);
    return true;
}

static void SdlAudioQueue(const void* data, uint32_t bytes) {
    if (!audio_device || !data || !bytes) return;
    // Counted even when the host refuses it, so the block still gets done.
    audio_total_queued += bytes;
    if (!audio_lost) SDL_QueueAudio(audio_device, data, bytes);
}

static uint64_t SdlAudioPlayed() {
    if (!audio_device) return 0;
    if (!audio_lost && SDL_GetAudioDeviceStatus(audio_device) == SDL_AUDIO_STOPPED) {
        // The host device went away: what it held never drains, so the rest
        // plays by the clock and the game's blocks keep coming back.
        audio_lost_played = audio_total_queued - SDL_GetQueuedAudioSize(audio_device);
        SDL_ClearQueuedAudio(audio_device);
        audio_lost_time = Dev_DeviceSeconds();
        audio_lost = true;
    }
    if (audio_lost) {
        double elapsed = Dev_DeviceSeconds() - audio_lost_time;
        double played = (double)audio_lost_played + (elapsed > 0 ? elapsed : 0) * audio_bytes_per_sec;
        return played >= (double)audio_total_queued ? audio_total_queued : (uint64_t)played;
    }
    uint64_t queued = SDL_GetQueuedAudioSize(audio_device);
    return queued > audio_total_queued ? 0 : audio_total_queued - queued;
}

static void SdlAudioReset() {
    if (!audio_device) return;
    // Dropped bytes count as played: played = queued in total - still waiting.
    if (audio_lost) {
        audio_lost_played = audio_total_queued;
        audio_lost_time = Dev_DeviceSeconds();
    } else {
        SDL_ClearQueuedAudio(audio_device);
    }
}

static void SdlAudioClose() { CloseAudio(); }

extern const DevBackendOps dev_sdl_backend = {
    "sdl",
    SdlStart,
    SdlStop,
    SdlPump,
    SdlPresent,
    SdlMessageBox,
    SdlAudioOpen,
    SdlAudioQueue,
    SdlAudioPlayed,
    SdlAudioReset,
    SdlAudioClose,
    SdlOtherInstance,
    SdlRaiseOtherInstance,
    SdlWindowShown,
};
