// Whole-program runs of the torvi executable: a fresh root holding the
// sample data, torvi started in it headless with arguments and extra
// environment, its standard input on a pipe the test may write to, and its
// exit code, standard output and standard error once it ended.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/sample_data.h"

// Script lines: a device key pressed or let go at a device second, and a
// press of a tenth of a second.
inline std::string ScriptKey(double at, int vk, bool down) {
    return std::to_string(at) + " key " + std::to_string(vk) + (down ? " down\n" : " up\n");
}
inline std::string ScriptTap(double at, int vk) { return ScriptKey(at, vk, true) + ScriptKey(at + 0.1, vk, false); }

inline std::string ScriptHold(double from, double to, int vk) {
    return ScriptKey(from, vk, true) + ScriptKey(to, vk, false);
}

inline std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) lines.push_back(line);
    return lines;
}

// The blocks of "edict" and "edicts" prints: each from an occurrence of
// `start` up to the next "EDICT".
inline std::vector<std::string> EdictBlocks(const std::string& out, const std::string& start) {
    std::vector<std::string> blocks;
    for (size_t at = out.find(start); at != std::string::npos; at = out.find(start, at + 1)) {
        const size_t end = out.find("EDICT", at + start.size());
        blocks.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return blocks;
}

// The number after a field's name in an edict block; the print leaves out
// the fields that are 0.
inline float EdictNumber(const std::string& block, const char* field) {
    float value = 0;
    const std::string line = std::string("\n") + field + " ";
    const size_t at = block.find(line);
    if (at != std::string::npos) sscanf(block.c_str() + at + line.size(), "%f", &value);
    return value;
}

// A vector field of an edict block ('x y z'); left as it is when absent.
inline void EdictVector(const std::string& block, const char* field, float v[3]) {
    const size_t at = block.find(std::string("\n") + field);
    if (at == std::string::npos) return;
    const size_t quote = block.find('\'', at);
    if (quote != std::string::npos) sscanf(block.c_str() + quote + 1, "%f %f %f", &v[0], &v[1], &v[2]);
}

struct PlayerPlace {
    float origin[3] = {0, 0, 0};
    float yaw = 0;
};

// The player's origin and yaw from each "edict 1" print of a run, in order.
inline std::vector<PlayerPlace> PlayerPlaces(const std::string& out) {
    std::vector<PlayerPlace> places;
    for (const std::string& block : EdictBlocks(out, "EDICT 1:\n")) {
        PlayerPlace p;
        EdictVector(block, "origin", p.origin);
        float angles[3] = {0, 0, 0};
        EdictVector(block, "angles", angles);
        p.yaw = angles[1];
        places.push_back(p);
    }
    return places;
}


struct ProgramRun {
    int exit_code = -1;
    std::string out, err;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// How often `what` stands in the text, not overlapping.
inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

// Success when every text stands in `text`, each after the one before.
inline ::testing::AssertionResult InOrder(const std::string& text, std::initializer_list<const char*> texts) {
    size_t at = 0;
    for (const char* what : texts) {
        const size_t found = text.find(what, at);
        if (found == std::string::npos) return ::testing::AssertionFailure() << what << " in " << text;
        at = found;
    }
    return ::testing::AssertionSuccess();
}

inline const char* const PROGRAM_BANNER = "======== Torvi II Initialized =========\n";

// What the test does while torvi runs: called with the standard output so
// far, the write end of torvi's standard input (-1 once closed) and its
// process; gives true once it has done its part.
using ProgramDriver = std::function<bool(const std::string& out, int* input, pid_t pid)>;

// Stops torvi with SIGTERM, the way a terminal does, once the text is on its standard output.
inline ProgramDriver StopWhen(const std::string& text) {
    return [text](const std::string& out, int*, pid_t pid) {
        if (out.find(text) == std::string::npos) return false;
        kill(pid, SIGTERM);
        return true;
    };
}

// Runs torvi headless in `root` (its device root) and waits for its end,
// killing it after `timeout_s`. Without a driver its standard input ends at
// once, so nothing from the terminal reaches it.
inline ProgramRun Program_Run(const std::string& root, const std::vector<std::string>& args,
                              const std::vector<std::string>& env, const ProgramDriver& drive = {},
                              int timeout_s = 120) {
    const std::string out_path = root + "/.out", err_path = root + "/.err";
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(root.c_str()) != 0) _exit(127);
        int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fds[0], 0);
        dup2(o, 1);
        dup2(e, 2);
        close(fds[0]);
        close(fds[1]);
        setenv("TORVI_ROOT", root.c_str(), 1);
        setenv("TORVI_VIDEO", "headless", 1);
        for (const std::string& kv : env) putenv(strdup(kv.c_str()));
        std::vector<char*> argv;
        argv.push_back(strdup(TORVI_EXE));
        for (const std::string& a : args) argv.push_back(strdup(a.c_str()));
        // Programs run side by side: each listens on a port of its own.
        bool port_given = false;
        for (const std::string& a : args) port_given |= a == "-port" || a == "-udpport" || a == "-noudp";
        if (!port_given) {
            argv.push_back(strdup("-port"));
            argv.push_back(strdup(std::to_string(20000 + getpid() % 30000).c_str()));
        }
        argv.push_back(nullptr);
        execv(TORVI_EXE, argv.data());
        _exit(127);
    }
    close(fds[0]);
    int input = fds[1];
    if (!drive) {
        close(input);
        input = -1;
    }
    // A write after torvi ended must fail, not end the test.
    signal(SIGPIPE, SIG_IGN);
    ProgramRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    bool driven = !drive;
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (!driven) driven = drive(ReadAll(out_path), &input, pid);
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "torvi did not end in time";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (input >= 0) close(input);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadAll(out_path);
    run.err = ReadAll(err_path);
    return run;
}

// A test on a fresh root holding the sample data, removed afterwards.
struct ProgramFixture : ::testing::Test {
    std::string root;
    void SetUp() override {
        char templ[] = "/tmp/torvi-prog-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        root = templ;
        std::string error;
        ASSERT_TRUE(SampleData_Write(root, false, &error)) << error;
    }
    void TearDown() override {
        if (!root.empty()) std::system(("rm -rf '" + root + "'").c_str());
    }

    ProgramRun Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                     const ProgramDriver& drive = {}, int timeout_s = 120) {
        return Program_Run(root, args, env, drive, timeout_s);
    }
    // Writes the input script and gives the environment entry that names it.
    std::string Script(const std::string& text) {
        const std::string path = root + "/input.txt";
        WriteText(path, text);
        return "TORVI_SCRIPT=" + path;
    }
    // Removes the data folder: the run finds no game data.
    void RemoveData() { std::system(("rm -rf '" + root + "/Torvi II'").c_str()); }
};

// ---- Display dumps ----------------------------------------------------------------------------

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The pixels of a display dump (a PNG of 8-bit RGB rows, filter 0).
// A frame the program dumped.
struct FrameDump {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb At(int x, int y) const { return pixels[(size_t)(y * width + x)]; }
};

inline bool ReadDump(const std::string& bytes, int* width, int* height, std::vector<Rgb>* pixels) {
    auto be32 = [&](size_t at) {
        return (uint32_t)(uint8_t)bytes[at] << 24 | (uint32_t)(uint8_t)bytes[at + 1] << 16 |
               (uint32_t)(uint8_t)bytes[at + 2] << 8 | (uint32_t)(uint8_t)bytes[at + 3];
    };
    std::vector<uint8_t> packed;
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = be32(at);
        if (at + 12 + length > bytes.size()) return false;
        const std::string type = bytes.substr(at + 4, 4);
        if (type == "IHDR") {
            *width = (int)be32(at + 8);
            *height = (int)be32(at + 12);
        } else if (type == "IDAT") {
            packed.insert(packed.end(), bytes.begin() + (long)at + 8, bytes.begin() + (long)(at + 8 + length));
        }
        at += 12 + length;
    }
    if (*width <= 0 || *height <= 0) return false;
    std::vector<uint8_t> raw((size_t)(*width * 3 + 1) * (size_t)*height);
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, packed.data(), packed.size()) != Z_OK || size != raw.size()) return false;
    pixels->clear();
    for (int y = 0; y < *height; y++) {
        const uint8_t* row = raw.data() + (size_t)y * (size_t)(*width * 3 + 1) + 1;
        for (int x = 0; x < *width; x++) pixels->push_back({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
    }
    return true;
}

// A dumped frame read from its PNG file; empty (0 x 0) when it cannot be read.
inline bool ReadFrameDump(const std::string& path, FrameDump* d) {
    const bool ok = ReadDump(ReadAll(path), &d->width, &d->height, &d->pixels);
    if (d->pixels.empty()) d->width = d->height = 0;
    return ok;
}
