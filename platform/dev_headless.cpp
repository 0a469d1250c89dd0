// Device layer: the headless backend. Display memory stays in RAM (dumped as
// PNG on request), input comes from a script of timed events, message boxes
// answer from the script or take their first button, and audio is discarded
// or written to a WAV file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dev_fs.h"
#include "platform/dev_internal.h"

namespace {

// Runs the device without a screen by replaying a script. DevHeadless_Configure loads the events
// and opens the outputs; each HeadlessPump then first sends one waiting typed key, and otherwise
// plays the events whose time has come through the DevInput_* calls. Answers are queued on their
// own until HeadlessMessageBox takes them. HeadlessStop has to run at the end, as it writes the
// last picture and completes the WAV header.
enum EventKind { EV_KEY, EV_ACTION, EV_CHAR, EV_STYLUS, EV_ACTIVATE, EV_CLOSE, EV_QUIT, EV_DUMP, EV_ANSWER, EV_TYPE };
// What a, b and c hold depends on the kind: a key has its code in a and down in b, an action key
// uses b alone, and a stylus event has its kind in a and its position in b and c. A dump keeps its
// file name in name, typing its text.
struct ScriptEvent {
    double time;
    EventKind kind;
    int a, b, c;
    std::string name;
};

std::vector<ScriptEvent> script;
size_t script_next = 0;
// Device time at which the script was given: event times count from here.
double script_origin = 0;
std::string dump_folder;
std::string audio_path;
FILE* audio_file = nullptr;
// Counts the sample bytes written, since the WAV header needs the total that is known only at the
// end.
uint32_t audio_bytes = 0;
std::vector<int> scripted_answers;

// The key presses of a `type` event still to send. The window procedure reads
// Shift's state when it takes a key message, so one message goes out per pump
// and each is taken before the next changes that state.
struct TypedKey {
    int code;  // a virtual key; negative: a character message of -code
    bool down;
};
std::vector<TypedKey> typed_keys;
size_t typed_next = 0;

constexpr int VK_SHIFT_KEY = 16;

// The device key that types `c` and whether it needs Shift; false when no key
// carries it.
bool KeyForCharacter(unsigned char c, int* vk, bool* shift) {
    // The plain and shifted strings run in parallel, so one index names one key: '?' is at index
    // 5, which gives key 186 + 5 = 191 with Shift, and '/' gives 191 without.
    static const char plain_punct[] = ";=,-./";
    static const char shifted_punct[] = ":+<_>?";
    static const char plain_brackets[] = "[\\]'";
    static const char shifted_brackets[] = "{|}\"";
    // The index is the digit on the same key: '%' is at index 5, so it is typed as '5' with Shift.
    static const char shifted_digits[] = ")!@#$%^&*(";
    *shift = false;
    // Letter keys carry the code of the capital: 'a' is 97, less 32 gives 65. Shift alone tells
    // the two cases apart.
    if (c >= 'a' && c <= 'z') {
        *vk = c - 32;
        return true;
    }
    if ((c >= 'A' && c <= 'Z')) {
        *vk = c;
        *shift = true;
        return true;
    }
    if ((c >= '0' && c <= '9') || c == ' ') {
        *vk = c;
        return true;
    }
    for (int i = 0; i < 10; i++)
        if (c == (unsigned char)shifted_digits[i]) {
            *vk = '0' + i;
            *shift = true;
            return true;
        }
    for (int i = 0; i < 6; i++) {
        if (c == (unsigned char)plain_punct[i] || c == (unsigned char)shifted_punct[i]) {
            *vk = 186 + i;
            *shift = c == (unsigned char)shifted_punct[i];
            return true;
        }
    }
    for (int i = 0; i < 4; i++) {
        if (c == (unsigned char)plain_brackets[i] || c == (unsigned char)shifted_brackets[i]) {
            *vk = 219 + i;
            *shift = c == (unsigned char)shifted_brackets[i];
            return true;
        }
    }
    return false;
}

// Spells each character out as key steps. 'A' becomes Shift down, 65 down, 65 up, Shift up, so it
// takes four pumps, while 'a' takes two.
void QueueTyping(const std::string& text) {
    for (unsigned char c : text) {
        int vk = 0;
        bool shift = false;
        if (!KeyForCharacter(c, &vk, &shift)) {
            // With no key to press, the character goes as a single message, marked by its negative
            // code: '~' is stored as -126.
            typed_keys.push_back({-(int)c, true});
            continue;
        }
        if (shift) typed_keys.push_back({VK_SHIFT_KEY, true});
        typed_keys.push_back({vk, true});
        typed_keys.push_back({vk, false});
        if (shift) typed_keys.push_back({VK_SHIFT_KEY, false});
    }
}

// Sends the next typed key once the one before it was taken; false when
// none waits.
bool SendTypedKey() {
    // True without sending anything: the queue still holds a message, and the caller must keep
    // later events back.
    if (typed_next < typed_keys.size() && Dev_QueuedMessageCount() > 0) return true;
    // Once the last key has been sent the list is emptied, and the same pump may go on to the
    // script.
    if (typed_next >= typed_keys.size()) {
        typed_keys.clear();
        typed_next = 0;
        return false;
    }
    const TypedKey k = typed_keys[typed_next++];
    if (k.code < 0) DevInput_Char(-k.code);
    else DevInput_Key(k.code, k.down);
    return true;
}

// Other words are read as a number. One that is not a number gives 0, which leaves the message box
// at its default answer.
int ParseAnswer(const char* word) {
    if (!strcmp(word, "ok")) return DEV_IDOK;
    if (!strcmp(word, "cancel")) return DEV_IDCANCEL;
    if (!strcmp(word, "retry")) return DEV_IDRETRY;
    if (!strcmp(word, "yes")) return DEV_IDYES;
    if (!strcmp(word, "no")) return DEV_IDNO;
    return atoi(word);
}

// One event a line: "<seconds> <kind> <arguments>"; '#' starts a comment.
bool ParseLine(const char* line, ScriptEvent* ev) {
    char kind[32] = "", w1[64] = "", w2[64] = "", w3[64] = "";
    double t;
    // n counts the time and the kind as well, so n >= 4 below means at least two arguments. The
    // widths in the format leave room for each buffer's closing zero.
    int n = sscanf(line, "%lf %31s %63s %63s %63s", &t, kind, w1, w2, w3);
    if (n < 2) return false;
    ev->time = t;
    ev->a = ev->b = ev->c = 0;
    std::string k = kind;
    if (k == "key" && n >= 4) {
        ev->kind = EV_KEY;
        ev->a = atoi(w1);
        // Any word but "up" counts as down.
        ev->b = strcmp(w2, "up") != 0;
    } else if (k == "action" && n >= 3) {
        ev->kind = EV_ACTION;
        ev->b = strcmp(w1, "up") != 0;
    } else if (k == "char" && n >= 3) {
        ev->kind = EV_CHAR;
        // A single character that is no digit stands for itself, anything else is a number: "A"
        // and "65" both give 65, but "7" gives code 7 and not the digit's 55.
        ev->a = (strlen(w1) == 1 && (w1[0] < '0' || w1[0] > '9')) ? (unsigned char)w1[0] : atoi(w1);
    } else if (k == "stylus" && n >= 5) {
        ev->kind = EV_STYLUS;
        ev->a = !strcmp(w1, "down") ? DEV_STYLUS_DOWN : !strcmp(w1, "up") ? DEV_STYLUS_UP : DEV_STYLUS_MOVE;
        ev->b = atoi(w2);
        ev->c = atoi(w3);
    } else if (k == "activate" || k == "deactivate") {
        ev->kind = EV_ACTIVATE;
        ev->a = k == "activate";
    } else if (k == "close") {
        ev->kind = EV_CLOSE;
    } else if (k == "quit") {
        ev->kind = EV_QUIT;
    } else if (k == "dump" && n >= 3) {
        ev->kind = EV_DUMP;
        ev->name = w1;
    } else if (k == "answer" && n >= 3) {
        ev->kind = EV_ANSWER;
        ev->a = ParseAnswer(w1);
    } else if (k == "type" && n >= 3) {
        // The text is the rest of the line after one blank, as written.
        const char* at = strstr(line, "type");
        // The text is taken from the line itself, as sscanf would have split it at blanks. Just
        // one blank is skipped, so further leading blanks are typed.
        at += 4;
        if (*at == ' ' || *at == '\t') at++;
        ev->kind = EV_TYPE;
        ev->name = at;
        while (!ev->name.empty() && (ev->name.back() == '\n' || ev->name.back() == '\r')) ev->name.pop_back();
    } else {
        return false;
    }
    return true;
}

// The script is test input: one that cannot be read in full ends the run
// (code 2) once every fault in it is reported, rather than running on
// without the events it meant.
void LoadScript(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "TORVI_SCRIPT: cannot open %s: %s\n", path, strerror(errno));
        DevSys_ExitProcess(2, "TORVI_SCRIPT: cannot open the script");
    }
    int faults = 0;
    char line[512];
    int number = 0;
    while (fgets(line, sizeof line, f)) {
        number++;
        char* hash = strchr(line, '#');
        // The cut comes before parsing and applies to every kind, so the text of a type event also
        // ends at a '#'.
        if (hash) *hash = 0;
        bool blank = true;
        for (char* p = line; *p; p++)
            if (*p > ' ') blank = false;
        if (blank) continue;
        ScriptEvent ev;
        if (ParseLine(line, &ev)) {
            script.push_back(ev);
        } else {
            fprintf(stderr, "TORVI_SCRIPT: %s:%d: not an event\n", path, number);
            faults++;
        }
    }
    fclose(f);
    // Left until the whole file is read, so that each bad line has been reported by then.
    if (faults) DevSys_ExitProcess(2, "TORVI_SCRIPT: not an event");
}

// Writes 44 bytes whatever the length, so the header can be rewritten in place. The first size
// counts what follows it: 4 for "WAVE", 24 for the format chunk and 8 for the data chunk's head
// make 36, plus the samples. The format is 16-bit stereo PCM at 11025 Hz, 4 bytes a frame and
// 44100 a second.
void WriteWavHeader(FILE* f, uint32_t data_bytes) {
    auto u32 = [&](uint32_t v) { uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; fwrite(b, 1, 4, f); };
    auto u16 = [&](uint16_t v) { uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)}; fwrite(b, 1, 2, f); };
    fwrite("RIFF", 1, 4, f);
    u32(36 + data_bytes);
    fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(2);
    u32(11025);
    u32(11025 * 4);
    u16(4);
    u16(16);
    fwrite("data", 1, 4, f);
    u32(data_bytes);
}

bool HeadlessStart() { return true; }

void HeadlessStop() {
    if (!dump_folder.empty()) DevHeadless_DumpNamed("exit");
    if (audio_file) {
        // The header written at the start gave a length of 0; the true one now goes over it.
        fseek(audio_file, 0, SEEK_SET);
        WriteWavHeader(audio_file, audio_bytes);
        fclose(audio_file);
        audio_file = nullptr;
    }
}

void HeadlessPump() {
    // Typing runs to its end before later events, so they keep their order.
    if (SendTypedKey()) return;
    if (script_next >= script.size()) return;
    double now = Dev_DeviceSeconds() - script_origin;
    // Events play in file order, and one pump plays all that are due. A line with an earlier time
    // than the line above it still waits for that line.
    while (script_next < script.size() && script[script_next].time <= now) {
        const ScriptEvent ev = script[script_next++];
        switch (ev.kind) {
        case EV_KEY: DevInput_Key(ev.a, ev.b != 0); break;
        case EV_ACTION: DevInput_ActionKey(ev.b != 0); break;
        case EV_CHAR: DevInput_Char(ev.a); break;
        case EV_STYLUS: DevInput_Stylus((DevTestStylus)ev.a, ev.b, ev.c); break;
        case EV_ACTIVATE: DevInput_Activate(ev.a != 0); break;
        case EV_CLOSE: DevInput_Close(); break;
        case EV_QUIT: DevInput_Quit(); break;
        case EV_DUMP: DevHeadless_DumpNamed(ev.name.c_str()); break;
        // Only boxes opened after this event can take the answer, so its time must come before the
        // box appears.
        case EV_ANSWER: scripted_answers.push_back(ev.a); break;
        case EV_TYPE:
            QueueTyping(ev.name);
            SendTypedKey();
            // Leaves the remaining events, even those already due, until the typing is through.
            return;
        }
    }
}

int HeadlessMessageBox(const char* text, const char* caption, uint32_t type) {
    fprintf(stderr, "[%s] %s\n", caption, text);
    if (!scripted_answers.empty()) {
        int a = scripted_answers.front();
        // Answers are used up in script order, one a box.
        scripted_answers.erase(scripted_answers.begin());
        return a;
    }
    return 0;
}

}  // namespace

// The null present makes Dev_MaybePresent return at once, so pictures come only from dumps.
const DevBackendOps dev_headless_backend = {
    "headless", HeadlessStart, HeadlessStop, HeadlessPump, nullptr, HeadlessMessageBox,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

void DevHeadless_Configure(const char* script_path, const char* dump, const char* audio) {
    script.clear();
    script_next = 0;
    typed_keys.clear();
    typed_next = 0;
    // With an origin of 3.0, an event at 1.5 plays once the device clock reaches 4.5.
    script_origin = Dev_DeviceSeconds();
    if (script_path && *script_path) LoadScript(script_path);
    dump_folder = dump ? dump : "";
    if (audio && *audio) {
        audio_path = audio;
        audio_file = fopen(audio, "wb");
        if (audio_file) {
            WriteWavHeader(audio_file, 0);
        } else {
            fprintf(stderr, "TORVI_AUDIO_OUT: cannot create %s: %s\n", audio, strerror(errno));
        }
        audio_bytes = 0;
    }
}

void DevHeadless_DumpNamed(const char* name) {
    if (dump_folder.empty()) return;
    std::string path = dump_folder + "/" + name + ".png";
    if (!Dev_WritePng565(path.c_str(), DevGx_DisplayMemory(), DEV_DISPLAY_WIDTH, DEV_DISPLAY_HEIGHT))
        fprintf(stderr, "TORVI_DUMP: cannot write %s\n", path.c_str());
}

// HeadlessStop must come first when the WAV file is to be kept, because closing it here leaves the
// header's length as it stands.
void Dev_ResetHeadless() {
    script.clear();
    script_next = 0;
    script_origin = 0;
    dump_folder.clear();
    if (audio_file) fclose(audio_file);
    audio_file = nullptr;
    audio_bytes = 0;
    scripted_answers.clear();
    typed_keys.clear();
    typed_next = 0;
}

// Audio written by the wave-out device goes to the test capture and the WAV file.
void Dev_HeadlessAudio(const void* data, uint32_t bytes) {
    if (!audio_file) return;
    fwrite(data, 1, bytes, audio_file);
    audio_bytes += bytes;
}

// Expands the pixels to 8-bit RGB rows, compresses them as one block and wraps that in the three
// chunks a PNG needs. Compression comes before the file is opened, so a failure there leaves an
// existing file alone.
bool Dev_WritePng565(const char* host_path, const uint16_t* pixels, int width, int height) {
    std::vector<uint8_t> raw;
    raw.reserve((size_t)(width * 3 + 1) * height);
    for (int y = 0; y < height; y++) {
        // Each PNG row starts with its filter type; 0 means the bytes follow unfiltered.
        raw.push_back(0);
        for (int x = 0; x < width; x++) {
            uint16_t p = pixels[y * width + x];
            uint8_t r = (uint8_t)((p >> 11) & 31), g = (uint8_t)((p >> 5) & 63), b = (uint8_t)(p & 31);
            // Repeating the top bits below fills the full range: 31 becomes 248 | 7 = 255, where a
            // plain shift would stop at 248, and 0 stays 0.
            raw.push_back((uint8_t)((r << 3) | (r >> 2)));
            raw.push_back((uint8_t)((g << 2) | (g >> 4)));
            raw.push_back((uint8_t)((b << 3) | (b >> 2)));
        }
    }
    // Starts as the worst case for the buffer; compress2 then lowers it to the real size, which is
    // the length the IDAT chunk must use.
    uLongf packed_size = compressBound((uLong)raw.size());
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), (uLong)raw.size(), 6) != Z_OK) return false;
    FILE* f = fopen(host_path, "wb");
    if (!f) return false;
    // PNG stores its numbers with the high byte first, unlike the WAV header above.
    auto be32 = [](uint8_t* b, uint32_t v) { b[0] = (uint8_t)(v >> 24); b[1] = (uint8_t)(v >> 16); b[2] = (uint8_t)(v >> 8); b[3] = (uint8_t)v; };
    auto chunk = [&](const char* type, const uint8_t* data, uint32_t length) {
        uint8_t head[8];
        be32(head, length);
        memcpy(head + 4, type, 4);
        fwrite(head, 1, 8, f);
        if (length) fwrite(data, 1, length, f);
        // The checksum covers the chunk's type and data but not its length.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        if (length) crc = crc32(crc, data, length);
        uint8_t tail[4];
        be32(tail, (uint32_t)crc);
        fwrite(tail, 1, 4, f);
    };
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    fwrite(signature, 1, 8, f);
    uint8_t ihdr[13];
    be32(ihdr, (uint32_t)width);
    be32(ihdr + 4, (uint32_t)height);
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // truecolour
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    chunk("IHDR", ihdr, 13);
    chunk("IDAT", packed.data(), (uint32_t)packed_size);
    chunk("IEND", nullptr, 0);
    // Closing flushes what is still buffered, so a write that fails only then is reported as well.
    return fclose(f) == 0;
}
