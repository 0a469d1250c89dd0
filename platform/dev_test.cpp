// Device layer: test hooks and the state they set.
#include "platform/dev_test.h"

#include <cstring>

#include "platform/dev_internal.h"

// Holds the switches, scripted answers and recordings through which a test steers the device layer
// and sees what it did. Tests set and read them through the DevTest_ functions, and the device
// code reaches the same variables through the Dev_ ones. DevTest_Reset clears them, so it goes
// before a test's other hooks, whose settings it would wipe.
static DevTestFlags flags;
static std::vector<DevTestMessageBox> message_boxes;
static std::vector<int> answers;
static std::function<void(const DevTestMessageBox&)> box_callback;
static std::vector<uint8_t> captured_audio;
static std::string captured_console;

DevTestFlags& Dev_TestFlags() { return flags; }

bool Dev_Failing(DevTestPiece piece) {
    // The unsigned cast turns a negative piece into a huge index, so one comparison rejects both
    // ends and an unknown piece counts as not failing.
    return (unsigned)piece < sizeof flags.failing / sizeof flags.failing[0] && flags.failing[piece];
}

void DevTest_Reset(const char* root) {
    // The running backend stops before the modules lose their state, and the headless one starts
    // only once the resets and the new root are in place.
    DevSys_StopBackend();
    Dev_ResetWave();
    Dev_ResetNet();
    Dev_ResetWin();
    Dev_ResetGdi();
    Dev_ResetGx();
    Dev_ResetFs();
    Dev_ResetSys();
    Dev_ResetHeadless();
    flags = DevTestFlags();
    flags.exit_throws = true;
    message_boxes.clear();
    answers.clear();
    box_callback = nullptr;
    captured_audio.clear();
    captured_console.clear();
    if (root) DevFs_SetRoot(root);
    DevSys_StartBackend(false);
}

void DevTest_SetExitThrows(bool throws) { flags.exit_throws = throws; }
void DevTest_SetFailing(DevTestPiece piece, bool failing) {
    if ((unsigned)piece < sizeof flags.failing / sizeof flags.failing[0]) flags.failing[piece] = failing;
}

void Dev_RecordMessageBox(const DevTestMessageBox& box) {
    // The box is stored first, so the callback already finds it in the list. The callback can also
    // queue an answer, since DevWin_MessageBox asks for one afterwards.
    message_boxes.push_back(box);
    if (box_callback) box_callback(box);
}
const std::vector<DevTestMessageBox>& DevTest_MessageBoxes() { return message_boxes; }
void DevTest_QueueMessageBoxAnswer(int answer) { answers.push_back(answer); }
void DevTest_OnMessageBox(std::function<void(const DevTestMessageBox&)> callback) { box_callback = std::move(callback); }

int Dev_NextScriptedAnswer() {
    // Zero stands for no scripted answer, which sends DevWin_MessageBox on to the backend or the
    // default.
    if (answers.empty()) return 0;
    int a = answers.front();
    answers.erase(answers.begin());
    return a;
}

bool DevTest_DumpDisplay(const char* host_path) {
    return Dev_WritePng565(host_path, DevGx_DisplayMemory(), DEV_DISPLAY_WIDTH, DEV_DISPLAY_HEIGHT);
}

void DevTest_CaptureAudio(bool capture) { flags.capture_audio = capture; }
const std::vector<uint8_t>& DevTest_CapturedAudio() { return captured_audio; }
void Dev_CaptureAudioBytes(const void* data, uint32_t bytes) {
    if (flags.capture_audio) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        captured_audio.insert(captured_audio.end(), p, p + bytes);
    }
    // The bytes are passed on whether or not a copy is kept.
    Dev_HeadlessAudio(data, bytes);
}

void DevTest_CaptureConsole(bool capture) { flags.capture_console = capture; }
std::string DevTest_ConsoleText() { return captured_console; }
void Dev_CaptureConsole(const char* text, size_t length) {
    if (flags.capture_console) captured_console.append(text, length);
}

void DevTest_RedirectBroadcastToLoopback(bool redirect) { flags.redirect_broadcast = redirect; }
bool DevTest_BroadcastRedirected() { return flags.redirect_broadcast; }
