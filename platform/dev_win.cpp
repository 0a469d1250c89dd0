// Device layer: windows, the message queue and pump, input entering the
// device, message boxes, dialogs, shell calls and the cursor.
#include "platform/dev_win.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/dev_internal.h"

// Keeps the windows, dialogs and message queue of one process in memory. Input calls update the
// key and stylus state and post to the game window; DevWin_PeekMessage pumps the host, then takes
// a queued message or makes a paint message, and DevWin_DispatchMessage passes it to the window's
// procedure through DevWin_SendMessage. Handles are pointers to window records, which Live checks
// before use. Destroying a window only marks its record dead, and Dev_ResetWin frees it. A class
// must be registered before a window of it is created.
struct DevWindowClassRecord {
    std::u16string name;
    DevWndClass cls;
};

// One record serves ordinary windows, dialogs and windows of other processes. The `dialog` flag
// decides whether messages go to `dialog_proc` or to `proc`, whose return values mean different
// things.
struct DevWindow {
    uint32_t magic;
    bool alive;
    bool foreign;          // a window of another process
    bool dialog;
    std::u16string class_name;
    std::u16string title;
    DevWndProc proc;
    DevDlgProc dialog_proc;
    int resource;
    DevWnd owner;
    DevRect rect;
    bool visible;
    bool minimised;
    bool invalid;
    bool dialog_ended;
    intptr_t dialog_result;
    // Pairs of item number and text, in the order DevWin_DialogBox shows them. Number 0 holds the
    // text from the dialog resource.
    std::vector<std::pair<int, std::u16string>> items;
};
static constexpr uint32_t WINDOW_MAGIC = 0x57494E44;

static std::vector<DevWindowClassRecord> classes;
// Kept until reset, so stale handles stay readable; held through pointers
// that stay reachable for the life of the process.
static std::vector<DevWindow*>& windows = *new std::vector<DevWindow*>;
static std::vector<DevWindow*>& foreign_windows = *new std::vector<DevWindow*>;
// Raw handle values, kept with their low bit and even when the request fails.
static std::vector<uintptr_t> foreground_requests;
static std::deque<DevMsg> queue;
// The first live window created without a parent; input is posted to it.
static DevWnd game_window = nullptr;
static DevWnd foreground = nullptr;
static DevWnd capture = nullptr;
// Bit 15 says the key is down and bit 0 is the toggle, which changes only for DEV_VK_CAPITAL.
static int16_t key_state[256];
static bool stylus_pressed = false;
static bool taskbar_hidden = false;
static bool sip_up = false;
static int cursor_count = 0;
static int mouse_parameters[3] = {6, 10, 1};
static const DevResources* resources = nullptr;
static volatile sig_atomic_t quit_signalled = 0;
// Its `alive` flag is never set, so Live refuses it. DevWin_SetForegroundWindow recognises it by
// address instead.
static DevWindow other_process_window;

// Odd values are refused before being read, since bit 0 can be a tag rather than part of the
// address. A destroyed window also gives null, which works because its record stays allocated
// until the reset; a handle from before a reset must not be passed in.
static DevWindow* Live(DevWnd w) {
    if (!w || (reinterpret_cast<uintptr_t>(w) & 1)) return nullptr;
    return (w->magic == WINDOW_MAGIC && w->alive) ? w : nullptr;
}

DevWnd Dev_GameWindow() { return Live(game_window); }

void Dev_ResetWin() {
    for (DevWindow* w : windows) delete w;
    for (DevWindow* w : foreign_windows) delete w;
    windows.clear();
    foreign_windows.clear();
    classes.clear();
    foreground_requests.clear();
    queue.clear();
    // These would otherwise point at the records just freed.
    game_window = foreground = capture = nullptr;
    memset(key_state, 0, sizeof key_state);
    stylus_pressed = false;
    taskbar_hidden = false;
    sip_up = false;
    cursor_count = 0;
    resources = nullptr;
    quit_signalled = 0;
}

// --- classes and windows ---------------------------------------------------------

uint16_t DevWin_RegisterClass(const DevWndClass* window_class) {
    if (!window_class || !window_class->class_name) return 0;
    std::u16string name(window_class->class_name);
    for (auto& c : classes)
        if (c.name == name) return 0;  // already registered
    classes.push_back({name, *window_class});
    // The first class gives 0xC001, the second 0xC002, which keeps 0 free to mean failure.
    return (uint16_t)(0xC000 + classes.size());
}

static DevWindow* NewWindow() {
    DevWindow* w = new DevWindow();
    w->magic = WINDOW_MAGIC;
    w->alive = true;
    // The window joins the list before its procedure first runs, so it can already be found and
    // counted from inside that call.
    windows.push_back(w);
    return w;
}

DevWnd DevWin_CreateWindow(uint32_t ex_style, const DevWChar* class_name, const DevWChar* title,
                           uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                           DevWnd parent, void* menu, DevInstance instance, void* param) {
    if (!class_name) return nullptr;
    const DevWindowClassRecord* rec = nullptr;
    for (auto& c : classes)
        if (c.name == class_name) rec = &c;
    if (!rec) return nullptr;
    DevWindow* w = NewWindow();
    w->class_name = class_name;
    w->title = title ? title : u"";
    w->proc = rec->cls.window_proc;
    w->owner = parent;
    // Top-level windows of the device cover the screen unless placed.
    int32_t cx = (width == DEV_CW_USEDEFAULT) ? DEV_DISPLAY_WIDTH : width;
    int32_t cy = (height == DEV_CW_USEDEFAULT) ? DEV_DISPLAY_HEIGHT : height;
    int32_t px = (x == DEV_CW_USEDEFAULT) ? 0 : x;
    int32_t py = (y == DEV_CW_USEDEFAULT) ? 0 : y;
    // The rectangle stores edges, not sizes: x 10 with width 100 gives left 10 and right 110.
    w->rect = {px, py, px + cx, py + cy};
    w->visible = (style & DEV_WS_VISIBLE) != 0;
    w->invalid = true;
    // Set before the create message, so input posted while the procedure handles it already has a
    // target. A later window without a parent takes the role only once the earlier one is dead.
    if (!parent && !Live(game_window)) game_window = w;
    // A procedure refuses creation by returning -1. The window is then marked dead without a
    // destroy message.
    if (w->proc && w->proc(w, DEV_WM_CREATE, 0, 0) == -1) {
        w->alive = false;
        if (game_window == w) game_window = nullptr;
        return nullptr;
    }
    return w;
}

bool DevWin_DestroyWindow(DevWnd window) {
    DevWindow* w = Live(window);
    if (!w) return false;
    // The destroy message is sent while the window is still alive, so the procedure can go on
    // using its handle.
    if (w->dialog) {
        if (w->dialog_proc) w->dialog_proc(w, DEV_WM_DESTROY, 0, 0);
    } else if (w->proc) {
        w->proc(w, DEV_WM_DESTROY, 0, 0);
    }
    w->alive = false;
    // Clearing this lets the next window without a parent become the game window. Messages still
    // queued for the dead one are not removed; DevWin_SendMessage ignores them on dispatch.
    if (game_window == w) game_window = nullptr;
    if (foreground == w) foreground = nullptr;
    if (capture == w) capture = nullptr;
    return true;
}

DevWnd DevWin_FindWindow(const DevWChar* class_name, const DevWChar* title) {
    auto matches = [&](DevWindow* w) {
        // A null name or title matches everything; otherwise the texts are compared, not the
        // pointers.
        return (!class_name || w->class_name == class_name) && (!title || w->title == title);
    };
    // Windows of this process win over foreign ones, and dialogs are passed over.
    for (DevWindow* w : windows)
        if (w->alive && !w->dialog && matches(w)) return w;
    for (DevWindow* w : foreign_windows)
        if (matches(w)) return w;
    // On the SDL backend a game already running under this root stands for
    // the game window of another process.
    const DevBackendOps* b = Dev_Backend();
    if (class_name && b->other_instance && b->other_instance()) {
        other_process_window.magic = WINDOW_MAGIC;
        other_process_window.foreign = true;
        return &other_process_window;
    }
    return nullptr;
}

void DevTest_AddForeignWindow(const DevWChar* class_name, const DevWChar* title) {
    DevWindow* w = new DevWindow();
    w->magic = WINDOW_MAGIC;
    w->alive = true;
    w->foreign = true;
    w->class_name = class_name ? class_name : u"";
    w->title = title ? title : u"";
    // The separate list keeps these windows out of DevTest_WindowCount and away from painting.
    foreign_windows.push_back(w);
}

bool DevWin_ShowWindow(DevWnd window, int show_command) {
    DevWindow* w = Live(window);
    if (!w) return false;
    // The result is the earlier visibility, not success, so false can also mean the window was
    // hidden.
    bool was_visible = w->visible;
    switch (show_command) {
    case DEV_SW_HIDE: w->visible = false; break;
    // Minimising leaves `visible` set; TakePaint holds painting back through the `minimised` flag.
    case DEV_SW_MINIMIZE:
        w->minimised = true;
        if (foreground == w) foreground = nullptr;
        break;
    default:
        // Commands other than hide and minimise show and restore the window and ask for a repaint.
        // Dialogs and owned windows do not take the foreground.
        w->visible = true;
        w->minimised = false;
        w->invalid = true;
        if (!w->dialog && !w->owner) foreground = w;
        break;
    }
    if (w == game_window && Dev_Backend()->window_shown) Dev_Backend()->window_shown(w->minimised);
    return was_visible;
}

bool DevWin_UpdateWindow(DevWnd window) {
    DevWindow* w = Live(window);
    if (!w) return false;
    // The paint message goes straight to the procedure, ahead of whatever is queued.
    if (w->invalid && w->visible) DevWin_SendMessage(w, DEV_WM_PAINT, 0, 0);
    return true;
}

bool DevWin_SetForegroundWindow(DevWnd window) {
    uintptr_t raw = reinterpret_cast<uintptr_t>(window);
    foreground_requests.push_back(raw);
    // The low bit is a tag, not part of the address: 0x1001 means the window at 0x1000. Live would
    // refuse the tagged value, so it is removed before the checks.
    DevWnd target = reinterpret_cast<DevWnd>(raw & ~(uintptr_t)1);
    // This must come before the test of `alive`, which would reject the record.
    if (target == &other_process_window) {
        if (Dev_Backend()->raise_other_instance) Dev_Backend()->raise_other_instance();
        return true;
    }
    if (!target || target->magic != WINDOW_MAGIC || !target->alive) return false;
    // Success is reported, but the foreground of this process stays as it was.
    if (target->foreign) return true;
    foreground = target;
    if (target->minimised) {
        target->minimised = false;
        if (target == game_window && Dev_Backend()->window_shown) Dev_Backend()->window_shown(false);
    }
    return true;
}

const std::vector<uintptr_t>& DevTest_ForegroundRequests() { return foreground_requests; }

int DevTest_WindowCount() {
    int n = 0;
    // Destroyed windows remain in the list, so its size would count too many.
    for (DevWindow* w : windows) n += w->alive ? 1 : 0;
    return n;
}
int DevTest_RegisteredClassCount() { return (int)classes.size(); }

DevWnd DevTest_FindDialog(int resource) {
    for (DevWindow* w : windows)
        if (w->alive && w->dialog && w->resource == resource) return w;
    return nullptr;
}

bool DevWin_MoveWindow(DevWnd window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) {
    DevWindow* w = Live(window);
    if (!w) return false;
    w->rect = {x, y, x + width, y + height};
    if (repaint) w->invalid = true;
    return true;
}

bool DevWin_SetWindowPos(DevWnd window, DevWnd after, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags) {
    DevWindow* w = Live(window);
    if (!w) return false;
    // The size is taken before the left and top edges move. A window from 10 to 110 moved to x 50
    // then ends at 150 and keeps its width of 100.
    int32_t width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    if (!(flags & DEV_SWP_NOMOVE)) { w->rect.left = x; w->rect.top = y; }
    if (!(flags & DEV_SWP_NOSIZE)) { width = cx; height = cy; }
    w->rect.right = w->rect.left + width;
    w->rect.bottom = w->rect.top + height;
    if (!(flags & DEV_SWP_NOREDRAW)) w->invalid = true;
    return true;
}

bool DevWin_GetWindowRect(DevWnd window, DevRect* rect) {
    DevWindow* w = Live(window);
    if (!w || !rect) return false;
    *rect = w->rect;
    return true;
}

bool DevWin_InvalidateRect(DevWnd window, const DevRect* rect, bool erase) {
    DevWindow* w = Live(window);
    if (!w) return false;
    // No partial areas are tracked: the whole window is marked, whatever `rect` says.
    w->invalid = true;
    return true;
}

bool DevWin_IsIconic(DevWnd window) {
    DevWindow* w = Live(window);
    return w && w->minimised;
}

int DevWin_GetSystemMetrics(int index) {
    if (index == DEV_SM_CXSCREEN) return DEV_DISPLAY_WIDTH;
    if (index == DEV_SM_CYSCREEN) return DEV_DISPLAY_HEIGHT;
    return 0;
}

intptr_t DevWin_DefWindowProc(DevWnd window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    DevWindow* w = Live(window);
    switch (message) {
    case DEV_WM_PAINT:
        // Nothing else clears this flag. A procedure that handles painting without passing the
        // message on here would be given another paint message whenever the queue has nothing to
        // offer.
        if (w) w->invalid = false;
        return 0;
    case DEV_WM_CLOSE:
        // A procedure that handles the close message itself can keep its window open.
        DevWin_DestroyWindow(window);
        return 0;
    default:
        return 0;
    }
}

// --- messages ------------------------------------------------------------------

static bool Matches(const DevMsg& m, DevWnd window, uint32_t first, uint32_t last) {
    if (window && m.window != window) return false;
    // A range of 0 to 0 means no filter on the message number.
    if (first == 0 && last == 0) return true;
    return m.message >= first && m.message <= last;
}

// Painting is the lowest-priority message: made only when nothing else waits.
static bool TakePaint(DevMsg* msg, DevWnd window, uint32_t first, uint32_t last) {
    if (!(first == 0 && last == 0) && !(DEV_WM_PAINT >= first && DEV_WM_PAINT <= last)) return false;
    // The oldest matching window paints first. Hidden and minimised windows keep their mark, so
    // their paint message comes once they are shown again.
    for (DevWindow* w : windows) {
        if (!w->alive || !w->visible || !w->invalid || w->minimised) continue;
        if (window && w != window) continue;
        *msg = DevMsg{w, DEV_WM_PAINT, 0, 0, DevSys_TickCount(), {0, 0}};
        return true;
    }
    return false;
}

void Dev_PumpHost() {
    if (quit_signalled) {
        // The flag is cleared before the message is posted, so a signal arriving after that is
        // kept for the next pump.
        quit_signalled = 0;
        DevWin_PostQuitMessage(0);
    }
    const DevBackendOps* b = Dev_Backend();
    // Host input is collected before the queue is searched, so a peek can return what has just
    // arrived.
    if (b->pump) b->pump();
    DevWave_Poll();
}

bool DevWin_PeekMessage(DevMsg* msg, DevWnd window, uint32_t first, uint32_t last, uint32_t remove) {
    Dev_PumpHost();
    Dev_MaybePresent();
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        // A quit message passes whatever the message range is, but the next line holds it back
        // when a particular window is asked for.
        if (it->message != DEV_WM_QUIT && !Matches(*it, window, first, last)) continue;
        if (it->message == DEV_WM_QUIT && window) continue;
        *msg = *it;
        // Erasing makes the iterator unusable, so the message has already been copied and the loop
        // is left at once.
        if (remove & DEV_PM_REMOVE) queue.erase(it);
        return true;
    }
    return TakePaint(msg, window, first, last);
}

size_t Dev_QueuedMessageCount() { return queue.size(); }

// Waits by sleeping 5 milliseconds between peeks, and each peek pumps the host again. False means
// the quit message was taken, which ends the usual message loop.
bool DevWin_GetMessage(DevMsg* msg, DevWnd window, uint32_t first, uint32_t last) {
    while (!DevWin_PeekMessage(msg, window, first, last, DEV_PM_REMOVE)) DevSys_Sleep(5);
    return msg->message != DEV_WM_QUIT;
}

// Characters come from the host directly as character messages, so there is
// nothing to translate.
bool DevWin_TranslateMessage(const DevMsg*) { return false; }

intptr_t DevWin_DispatchMessage(const DevMsg* msg) {
    if (!msg) return 0;
    // A message with no window, such as quit, reaches no procedure and gives 0.
    return DevWin_SendMessage(msg->window, msg->message, msg->wparam, msg->lparam);
}

bool DevWin_PostMessage(DevWnd window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // A null window is accepted and queues a message that belongs to no window; a dead one is
    // refused.
    if (window && !Live(window)) return false;
    queue.push_back(DevMsg{window, message, wparam, lparam, DevSys_TickCount(), {0, 0}});
    return true;
}

intptr_t DevWin_SendMessage(DevWnd window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    DevWindow* w = Live(window);
    if (!w) return 0;
    if (w->dialog) {
        // A dialog procedure answers nonzero when it has handled the message. On 0 the default
        // handling runs here, whereas an ordinary window procedure has to call it itself.
        intptr_t handled = w->dialog_proc ? w->dialog_proc(w, message, wparam, lparam) : 0;
        if (!handled) DevWin_DefWindowProc(w, message, wparam, lparam);
        return handled;
    }
    if (w->proc) return w->proc(w, message, wparam, lparam);
    return DevWin_DefWindowProc(w, message, wparam, lparam);
}

void DevWin_PostQuitMessage(int exit_code) {
    // Quit joins the end of the queue, so messages posted earlier are still found first. The exit
    // code travels in `wparam`.
    queue.push_back(DevMsg{nullptr, DEV_WM_QUIT, (uintptr_t)exit_code, 0, DevSys_TickCount(), {0, 0}});
}

// --- input entering the device ---------------------------------------------------

static void PostToGame(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    DevWnd g = Dev_GameWindow();
    // Without a live game window the input is dropped, though the callers have already updated
    // their key or stylus state.
    if (g) DevWin_PostMessage(g, message, wparam, lparam);
}

void DevInput_Key(int virtual_key, bool down) {
    int vk = virtual_key & 0xFF;
    bool was_down = (key_state[vk] & 0x8000) != 0;
    if (down) {
        // Only a fresh press flips the toggle, not a repeat while held. Starting from 0, a press
        // gives 0x8001, the release 1, the next press 0x8000 and its release 0.
        if (!was_down && vk == DEV_VK_CAPITAL) key_state[vk] ^= 1;
        key_state[vk] = (int16_t)(key_state[vk] | 0x8000);
    } else {
        key_state[vk] = (int16_t)(key_state[vk] & 1);
    }
    // lparam: repeat count 1; bit 30 previous state, bit 31 transition.
    intptr_t lparam = 1 | (was_down ? (1 << 30) : 0) | (down ? 0 : (intptr_t)0x80000000u);
    // In the low 32 bits `lparam` is 1 for a first press, 0x40000001 for a repeat and 0xC0000001
    // for the release of a held key.
    PostToGame(down ? DEV_WM_KEYDOWN : DEV_WM_KEYUP, (uintptr_t)vk, lparam);
}

void DevInput_ActionKey(bool down) {
    if (down) {
        DevInput_Key(DEV_VK_ACTION, true);
    } else {
        DevInput_Key(DEV_VK_ACTION, false);
        // The whole Enter press follows the release of the action key, so nothing of it is seen
        // while the action key is held.
        DevInput_Key(DEV_VK_RETURN, true);
        DevInput_Key(DEV_VK_RETURN, false);
    }
}

void DevInput_Char(int code) { PostToGame(DEV_WM_CHAR, (uintptr_t)(code & 0xFFFF), 1); }

void DevInput_Stylus(DevTestStylus kind, int x, int y) {
    intptr_t pos = DevWin_MakePosition(x, y);
    switch (kind) {
    case DEV_STYLUS_DOWN:
        stylus_pressed = true;
        PostToGame(DEV_WM_LBUTTONDOWN, DEV_MK_LBUTTON, pos);
        break;
    case DEV_STYLUS_MOVE:
        // A move counts only while the stylus is down, as there is no hovering pointer.
        if (stylus_pressed) PostToGame(DEV_WM_MOUSEMOVE, DEV_MK_LBUTTON, pos);
        break;
    case DEV_STYLUS_UP:
        // An up without a down is ignored, so the game never gets an unmatched release.
        if (!stylus_pressed) break;
        stylus_pressed = false;
        PostToGame(DEV_WM_LBUTTONUP, 0, pos);
        break;
    }
}

void DevInput_Activate(bool active) {
    DevWnd g = Dev_GameWindow();
    if (!g) return;
    if (active) {
        foreground = g;
        if (g->minimised) {
            g->minimised = false;
            // A window coming back from minimised has to paint again.
            g->invalid = true;
        }
    } else if (foreground == g) {
        foreground = nullptr;
    }
    DevWin_PostMessage(g, DEV_WM_ACTIVATE, active ? DEV_WA_ACTIVE : DEV_WA_INACTIVE, 0);
}

bool Dev_GameWindowMinimised() {
    DevWindow* g = Live(game_window);
    return g && g->minimised;
}

// Looks without pumping the host or removing anything. Both places are checked because a signal
// becomes a queued message only at the next Dev_PumpHost; a quit already taken from the queue no
// longer counts.
bool Dev_QuitRequested() {
    if (quit_signalled) return true;
    for (const DevMsg& m : queue)
        if (m.message == DEV_WM_QUIT) return true;
    return false;
}

void DevInput_Close() { PostToGame(DEV_WM_CLOSE, 0, 0); }
void DevInput_Quit() { DevWin_PostQuitMessage(0); }
// Only sets the flag, since a signal handler must not touch the queue, which may be in the middle
// of a change.
void DevInput_QuitFromSignal() { quit_signalled = 1; }

// The test hooks use the same entry points as other input, so key state and routing to the game
// window are exercised too.
void DevTest_QueueKey(int virtual_key, bool down) { DevInput_Key(virtual_key, down); }
void DevTest_QueueActionKey(bool down) { DevInput_ActionKey(down); }
void DevTest_QueueChar(int code) { DevInput_Char(code); }
void DevTest_QueueStylus(DevTestStylus kind, int x, int y) { DevInput_Stylus(kind, x, y); }
void DevTest_QueueActivate(bool active) { DevInput_Activate(active); }
void DevTest_QueueClose() { DevInput_Close(); }
void DevTest_QueueQuit() { DevInput_Quit(); }

// --- keyboard and stylus ---------------------------------------------------------

int16_t DevWin_GetKeyState(int virtual_key) { return key_state[virtual_key & 0xFF]; }

DevWnd DevWin_SetCapture(DevWnd window) {
    DevWnd previous = capture;
    // A null or dead window clears the capture. It is only remembered: PostToGame sends stylus
    // input to the game window regardless.
    capture = Live(window) ? window : nullptr;
    return previous;
}
bool DevWin_ReleaseCapture() {
    capture = nullptr;
    return true;
}
DevWnd DevWin_GetCapture() { return capture; }

// --- message boxes and dialogs ---------------------------------------------------

static int DefaultAnswer(uint32_t type) {
    // The low four bits choose the set of buttons; the other bits do not affect the answer.
    switch (type & 0xF) {
    case DEV_MB_YESNO: return DEV_IDYES;
    case DEV_MB_RETRYCANCEL: return DEV_IDRETRY;
    default: return DEV_IDOK;
    }
}

int DevWin_MessageBox(DevWnd owner, const DevWChar* text, const DevWChar* caption, uint32_t type) {
    DevTestMessageBox box;
    char buf[4096];
    // Text that does not fit the buffer is cut, and the cut text is what gets recorded and shown.
    DevSys_WideToMulti(text, buf, sizeof buf);
    box.text = buf;
    DevSys_WideToMulti(caption, buf, sizeof buf);
    box.caption = buf;
    box.type = type;
    box.owner = owner;
    Dev_RecordMessageBox(box);
    int answer = Dev_NextScriptedAnswer();
    // A scripted answer comes first, then the backend's, then the default; 0 at either step passes
    // the choice on.
    if (!answer && Dev_Backend()->message_box) answer = Dev_Backend()->message_box(box.text.c_str(), box.caption.c_str(), type);
    return answer ? answer : DefaultAnswer(type);
}

static const DevDialogResource* FindDialogResource(int id) {
    // Until DevWin_SetResources has been called no dialog can be made, and DevWin_DialogBox gives
    // -1.
    if (!resources) return nullptr;
    for (int i = 0; i < resources->dialog_count; i++)
        if (resources->dialogs[i].id == id) return &resources->dialogs[i];
    return nullptr;
}

void DevWin_SetResources(const DevResources* r) { resources = r; }
const DevResources* Dev_Resources() { return resources; }

static DevWindow* MakeDialog(int resource, DevWnd owner, DevDlgProc proc) {
    const DevDialogResource* res = FindDialogResource(resource);
    if (!res) return nullptr;
    DevWindow* w = NewWindow();
    w->dialog = true;
    w->resource = resource;
    w->dialog_proc = proc;
    w->owner = owner;
    w->title = res->caption ? res->caption : u"";
    w->rect = {0, 0, res->width, res->height};
    if (res->text) w->items.push_back({0, res->text});
    // The procedure can fill in item texts here, before DevWin_DialogBox gathers them for display.
    // Its return value is not used.
    if (proc) proc(w, DEV_WM_INITDIALOG, 0, 0);
    return w;
}

DevWnd DevWin_CreateDialog(DevInstance instance, int resource, DevWnd owner, DevDlgProc proc) {
    // The dialog starts out hidden and gets no paint message until it is shown.
    return MakeDialog(resource, owner, proc);
}

// A modal dialog shows as a message box of its caption and text, then gets
// the command of its first button.
intptr_t DevWin_DialogBox(DevInstance instance, int resource, DevWnd owner, DevDlgProc proc) {
    DevWindow* w = MakeDialog(resource, owner, proc);
    if (!w) return -1;
    w->visible = true;
    std::u16string text;
    for (auto& item : w->items) {
        // The break goes between items only: "A" and "B" become "A", a line break, then "B".
        if (!text.empty()) text += u"\n";
        text += item.second;
    }
    DevWin_MessageBox(owner, text.c_str(), w->title.c_str(), DEV_MB_OK);
    DevWin_SendMessage(w, DEV_WM_COMMAND, DEV_IDOK, 0);
    // The flag tells a result set through DevWin_EndDialog, which may be 0, from no result at all.
    if (!w->dialog_ended) w->dialog_result = DEV_IDOK;
    intptr_t result = w->dialog_result;
    // The record stays readable until the reset, and no destroy message is sent.
    w->alive = false;
    return result;
}

bool DevWin_EndDialog(DevWnd dialog, intptr_t result) {
    DevWindow* w = Live(dialog);
    if (!w || !w->dialog) return false;
    // Only the result is noted here; DevWin_DialogBox retires the window once its command has been
    // handled.
    w->dialog_ended = true;
    w->dialog_result = result;
    return true;
}

bool DevWin_SetDlgItemText(DevWnd dialog, int item, const DevWChar* text) {
    DevWindow* w = Live(dialog);
    if (!w) return false;
    for (auto& it : w->items)
        if (it.first == item) {
            it.second = text ? text : u"";
            return true;
        }
    // An item not seen before is added at the end, so the order of first setting is the order of
    // display.
    w->items.push_back({item, text ? text : u""});
    return true;
}

// --- shell, cursor ------------------------------------------------------------------

bool DevWin_SHFullScreen(DevWnd window, uint32_t state) {
    if (state & DEV_SHFS_HIDETASKBAR) taskbar_hidden = true;
    // With both bits given, showing wins because it is tested last.
    if (state & DEV_SHFS_SHOWTASKBAR) taskbar_hidden = false;
    return true;
}

bool DevWin_SHSipPreference(DevWnd window, int request) {
    sip_up = (request == DEV_SIP_UP);
    return true;
}

// The count can go below zero, and hides and shows must balance to bring it back.
int DevWin_ShowCursor(bool show) { return show ? ++cursor_count : --cursor_count; }
bool DevWin_SetCursorPos(int, int) { return true; }
bool DevWin_ClipCursor(const DevRect*) { return true; }
bool DevWin_GetMouseParameters(int out[3]) {
    // The size comes from the static array, because `out` is really a pointer and its own size
    // would be wrong.
    memcpy(out, mouse_parameters, sizeof mouse_parameters);
    return true;
}
bool DevWin_SetMouseParameters(const int in[3]) {
    memcpy(mouse_parameters, in, sizeof mouse_parameters);
    return true;
}

DevTestState DevTest_State() {
    DevTestState s;
    // Passing through Live reports a dead window as null.
    s.foreground = Live(foreground);
    DevWindow* g = Live(game_window);
    s.minimised = g && g->minimised;
    s.capture = capture;
    s.taskbar_hidden = taskbar_hidden;
    s.sip_up = sip_up;
    s.cursor_count = cursor_count;
    return s;
}
