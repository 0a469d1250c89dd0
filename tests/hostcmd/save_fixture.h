// A running single-player game for the saved-game tests: the sample program
// with a re-entry probe, two one-room levels, one connected client and the
// save, load and changelevel2 commands; helpers to read and write the
// working files and to answer the retry prompt.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/host_save.h"
#include "core/keys.h"
#include "game/sv_effects.h"
#include "net/net.h"
#include "tests/server/server_fixture.h"
#include "tests/test_support.h"

namespace save_test {

inline std::deque<bsocket*> pending;
inline bsocket* NextPending() {
    if (pending.empty()) return nullptr;
    bsocket* s = pending.front();
    pending.pop_front();
    return s;
}

// What the retry prompt was asked, and what it answers.
struct Prompt {
    std::vector<std::string> asked;
    std::vector<int32_t> last_press_seen;
    std::vector<int> answers;  // one per question; yes once they run out when `then_yes`
    bool then_yes = false;
};
inline Prompt prompt;
inline int AnswerPrompt(const char* message) {
    prompt.asked.push_back(message);
    prompt.last_press_seen.push_back(Key_LastPress);
    Key_LastPress = 'x';  // a key the next question must not take as its answer
    const size_t n = prompt.asked.size() - 1;
    return n < prompt.answers.size() ? prompt.answers[n] : prompt.then_yes ? 1 : 0;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) lines.push_back(line);
    return lines;
}

// The names in a host folder, sorted.
inline std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The first level's entities: a start, a light and two figures (models).
constexpr const char* FIRST_ENTITIES =
    "{\n\"class_name\" \"worldspawn\"\n}\n"
    "{\n\"class_name\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n}\n"
    "{\n\"class_name\" \"light\"\n\"origin\" \"0 0 160\"\n\"light\" \"250\"\n}\n"
    "{\n\"class_name\" \"misc_figure\"\n\"origin\" \"64 0 24\"\n}\n"
    "{\n\"class_name\" \"misc_figure\"\n\"origin\" \"-64 0 24\"\n}\n";
constexpr const char* SECOND_ENTITIES =
    "{\n\"class_name\" \"worldspawn\"\n}\n"
    "{\n\"class_name\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n}\n";

}  // namespace save_test

class SaveTest : public ServerTest {
protected:
    bsocket socket = {};

    void SetUp() override {
        ServerTest::SetUp();
        // A dedicated server unless a test says otherwise: the prompt answers at once.
        cls.state = CS_DEDICATED;
        save_test::prompt = save_test::Prompt();
        save_test::pending.clear();
        Host_SaveAskYesNo = save_test::AnswerPrompt;
        NET_NewConnectionSource = save_test::NextPending;
        snprintf(socket.address_text, sizeof socket.address_text, "10.0.0.1:26000");
        // The probe stands in for the re-entry function: it keeps the elapsed
        // time it is given in word 4 and counts its runs.
        WriteProgs([](ProgsAsm* as) {
            const int32_t elapsed = ProgsAsm_Global(as, "reenter_elapsed", EV_FLOAT);
            const int32_t calls = ProgsAsm_Global(as, "reenter_calls", EV_FLOAT);
            ProgsAsm_BeginFunction(as, "ReEnterProbe");
            ProgsAsm_Op(as, OP_STORE_F, OFS_PARM0, elapsed);
            ProgsAsm_Op(as, OP_ADD_F, calls, ProgsAsm_Float(as, 1), calls);
            ProgsAsm_EndFunction(as);
            ProgsAsm_SetInt(as, ProgsAsm_SystemGlobal(as, "on_client_reenter"),
                            ProgsAsm_FunctionIndex(as, "ReEnterProbe"));
        });
        WriteRoom("first", save_test::FIRST_ENTITIES);
        WriteRoom("second", save_test::SECOND_ENTITIES);
        struct {
            const char* name;
            xcommand_t handler;
        } commands[] = {{"save", Host_Save_f}, {"load", Host_Load_f}, {"changelevel2", Host_Changelevel2_f}};
        for (const auto& c : commands)
            if (!Cmd_IsCommand(c.name)) Cmd_AddCommand(c.name, c.handler);
    }
    void TearDown() override {
        NET_NewConnectionSource = nullptr;
        save_test::pending.clear();
        ServerTest::TearDown();
    }

    // The first level running with one client in slot 0, alive.
    void StartGame() {
        SpawnServer("first", nullptr);
        ASSERT_TRUE(SV_State.active) << Output();
        save_test::pending = {&socket};
        Host_CheckForNewClients();
        ASSERT_TRUE(SV_Persistent.clients[0].active);
        ED_Vars(EDICT_NUM(1))->health = 100;
    }

    static void Run(const char* line) { Cmd_ExecuteLine(line, CMDSRC_LOCAL); }

    // Host path of a working file (the save directory is the game directory).
    std::string Working(const std::string& name = "") { return DataPath(name); }

    // Edict numbers of the entities of a class, in number order.
    static std::vector<int32_t> OfClass(const char* class_name) {
        std::vector<int32_t> found;
        for (int32_t i = 1; i < SV_State.num_edicts; i++) {
            Edict* e = EDICT_NUM(i);
            const char* text = PR_StringTextOrNull(ED_Vars(e)->class_name);
            if (!e->free && text && !strcmp(text, class_name)) found.push_back(i);
        }
        return found;
    }
};
