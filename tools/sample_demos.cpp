// Recording the sample demos: one headless run of the program per demo.
#include "tools/sample_demos.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

// Device keys: Up 38 walks on, Left 37 and Right 39 turn, Space 32 jumps.
// Each walk ends with "stop" typed at the console (F5, 197): closing the
// program writes no end block, and a demo that runs off its file's end
// leaves the demo loop where it is.
const SampleDemo SAMPLE_DEMOS[2] = {
    {"t9", "start",
     "1.0 key 38 down\n2.6 key 38 up\n"
     "2.6 key 39 down\n3.0 key 39 up\n"
     "3.0 key 38 down\n4.5 key 38 up\n"
     "4.5 key 37 down\n5.3 key 37 up\n"
     "5.3 key 38 down\n5.8 key 32 down\n5.9 key 32 up\n7.5 key 38 up\n"
     "7.5 key 39 down\n8.7 key 39 up\n"
     "8.7 key 38 down\n10.5 key 38 up\n"
     "10.6 key 197 down\n10.7 key 197 up\n10.8 type stop\n11.0 key 13 down\n11.1 key 13 up\n"
     "11.5 quit\n"},
    {"tour", "court",
     "1.0 key 38 down\n3.0 key 38 up\n"
     "3.0 key 37 down\n3.6 key 37 up\n"
     "3.6 key 38 down\n5.5 key 38 up\n"
     "5.5 key 39 down\n6.8 key 39 up\n"
     "6.8 key 38 down\n9.0 key 38 up\n"
     "9.1 key 197 down\n9.2 key 197 up\n9.3 type stop\n9.5 key 13 down\n9.6 key 13 up\n"
     "10.0 quit\n"},
};

namespace {

bool ReadFile(const std::string& path, std::string* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::stringstream s;
    s << f.rdbuf();
    *out = s.str();
    return true;
}

// The last block is the one-byte disconnect message the stop writes.
bool EndsWithDisconnect(const std::string& demo) {
    constexpr size_t BLOCK = 4 + 12 + 1;
    if (demo.size() < BLOCK) return false;
    const std::string end = demo.substr(demo.size() - BLOCK);
    return end.compare(0, 4, std::string("\x01\0\0\0", 4)) == 0 && end.back() == '\x02';
}

// Runs torvi in `root` with the script; its output goes to `log`.
int RunTorvi(const std::string& torvi, const std::string& root, const std::string& script_path,
             const SampleDemo& demo, const std::string& log) {
    std::vector<std::string> env_text = {"TORVI_ROOT=" + root, "TORVI_VIDEO=headless", "TORVI_CLOCK=virtual",
                                         "TORVI_SCRIPT=" + script_path};
    for (char** e = environ; *e; e++) {
        const std::string kv = *e;
        if (kv.rfind("TORVI_", 0) != 0) env_text.push_back(kv);
    }
    std::vector<char*> env;
    for (std::string& kv : env_text) env.push_back(kv.data());
    env.push_back(nullptr);
    std::string args_text[] = {torvi, "-heapsize", "16000", "-noudp", "+record", demo.name, demo.map};
    std::vector<char*> argv;
    for (std::string& a : args_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, torvi.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool SampleDemos_Record(const std::string& torvi, const std::string& root, std::string* error) {
    const std::string data = root + "/Torvi II/data1";
    const std::string config = data + "/config.cfg";
    std::string kept_config;
    const bool had_config = ReadFile(config, &kept_config);
    bool ok = true;
    for (const SampleDemo& demo : SAMPLE_DEMOS) {
        const std::string script_path = root + "/.demo_" + demo.name + ".txt";
        const std::string log = root + "/.demo_" + demo.name + ".log";
        std::ofstream(script_path) << demo.script;
        const int code = RunTorvi(torvi, root, script_path, demo, log);
        std::string recorded;
        if (code != 0 || !ReadFile(data + "/" + demo.name + ".dem", &recorded) || recorded.empty()) {
            if (error) *error = std::string("recording ") + demo.name + ".dem failed (exit " + std::to_string(code) + "; see " + log + ")";
            ok = false;
            break;
        }
        if (!EndsWithDisconnect(recorded)) {
            if (error) *error = std::string(demo.name) + ".dem lacks its end block (see " + log + ")";
            ok = false;
            break;
        }
        unlink(script_path.c_str());
        unlink(log.c_str());
    }
    // The runs write the settings they ended with; the player's stay.
    if (had_config) std::ofstream(config, std::ios::binary) << kept_config;
    else unlink(config.c_str());
    return ok;
}
