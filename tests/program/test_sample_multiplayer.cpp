// A deathmatch of two headless clients on a dedicated server on this
// machine: one holds fire and its bolts strike the other down; the frag
// counts on the server's status and the obituary reaches both clients;
// each client's entity list shows the other player's model going through
// its frames (the shooter's attack, the victim's fall).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/program_support.h"
#include "tools/box_compiler.h"
#include "tools/pak_writer.h"
#include "tools/sample_world.h"

namespace {

constexpr int VK_E = 'E';  // "entities": the client's own list

// A room with exactly two deathmatch starts 200 apart on one line, each
// facing the other, so whichever start a player gets the other is ahead.
std::vector<uint8_t> DuelRoom() {
    const float mins[3] = {-320, -128, 0}, maxs[3] = {320, 128, 192};
    BoxLevel level = BoxCompiler_Room(mins, maxs, "plaster", "floor", "plaster");
    level.textures = SampleWorld_Textures();
    level.light_level = 60;
    level.vis = BOX_VIS_ALL;
    level.lights.push_back(BoxCompiler_Light(0, 0, 160, 300, 0));
    level.entities = "{\n\"class_name\" \"worldspawn\"\n\"net_name\" \"The Duel\"\n}\n";
    for (const char* spot : {"\"origin\" \"-100 0 24\"\n\"angle\" \"0\"", "\"origin\" \"100 0 24\"\n\"angle\" \"180\""})
        level.entities += std::string("{\n\"class_name\" \"info_player_deathmatch\"\n") + spot + "\n}\n";
    level.entities += "{\n\"class_name\" \"info_player_start\"\n\"origin\" \"-250 0 24\"\n\"angle\" \"0\"\n}\n";
    return BoxCompiler_Compile(level);
}

// Every frame each entity showing the player's model had in a client's
// "entities" listings, by entity number.
std::map<int, std::set<int>> PlayerFrames(const std::string& out) {
    std::map<int, std::set<int>> frames;
    const std::string model = ":models/player.mdl:";
    for (size_t at = out.find(model); at != std::string::npos; at = out.find(model, at + 1)) {
        const size_t line = out.rfind('\n', at) + 1;
        int number = -1, frame = -1;
        if (sscanf(out.c_str() + line, "%d:", &number) == 1 &&
            sscanf(out.c_str() + at + model.size(), "%d", &frame) == 1)
            frames[number].insert(frame);
    }
    return frames;
}

// The entity whose frames include one in [first, last], or -1.
int ShowingFrames(const std::map<int, std::set<int>>& frames, int first, int last) {
    for (const auto& [number, seen] : frames)
        if (seen.lower_bound(first) != seen.end() && *seen.lower_bound(first) <= last) return number;
    return -1;
}

// The frags of a player on a status listing, or -100 when not listed.
int Frags(const std::string& status, const std::string& name) {
    for (size_t at = status.find("\n#"); at != std::string::npos; at = status.find("\n#", at + 1)) {
        unsigned slot = 0;
        char listed[32] = {};
        int frags = 0;
        if (sscanf(status.c_str() + at + 1, "#%u %31s %d", &slot, listed, &frags) == 3 && name == listed) return frags;
    }
    return -100;
}

using SampleMultiplayerTest = ProgramFixture;

TEST_F(SampleMultiplayerTest, InDeathmatchOnePlayersBoltsKillTheOtherAndTheFragCountsOnTheServer) {
    const std::vector<uint8_t> bsp = DuelRoom();
    ASSERT_FALSE(bsp.empty());
    // The victim joins first and stands still; the shooter holds fire from
    // its start. Both list their entities four times a second.
    enum { VICTIM, SHOOTER };
    const char* names[2] = {"beta", "alpha"};
    const char* autoexec[2] = {"bind e entities\n", "bind e entities\n+attack\n"};
    std::string script;
    for (double t = 0.5; t < 100; t += 0.25)
        script += std::to_string(t) + " key " + std::to_string(VK_E) + " down\n" + std::to_string(t + 0.1) + " key " +
                  std::to_string(VK_E) + " up\n";
    std::string roots[2];
    for (int i = 0; i < 2; i++) {
        char templ[] = "/tmp/torvi-client-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        roots[i] = templ;
        std::string error;
        ASSERT_TRUE(SampleData_Write(roots[i], false, &error)) << error;
        WriteText(roots[i] + "/Torvi II/data1/autoexec.cfg", autoexec[i]);
        WriteText(roots[i] + "/input.txt", script);
    }
    for (const std::string& r : {root, roots[0], roots[1]})
        ASSERT_TRUE(PakWriter_WriteFile(r + "/Torvi II/data1/pak1.pak", {{"maps/start.bsp", bsp}}, false, nullptr));

    const std::string port = std::to_string(30000 + getpid() % 20000);
    const std::string server_out = root + "/.out";
    const auto wait_for = [&](const std::string& text, size_t times) {
        for (int i = 0; i < 6000 && Count(ReadAll(server_out), text) < times; i++) usleep(10000);
    };
    const std::string obituary = "beta was struck down by alpha\n";

    // Once the shooter has heard of the kill (the server prints it only to
    // the clients) and seen its victim lie dead, the server tells its state
    // and ends the game, before the victim comes back.
    std::atomic<bool> server_done{false};
    ProgramRun server;
    std::thread server_thread([&] {
        server = Start(
            {"-dedicated", "-port", port, "+deathmatch", "1", "+map", "start"}, {},
            [&](const std::string& out, int* input, pid_t) {
                if (Count(out, "entered the game") < 2) return false;
                const std::string seen = ReadAll(roots[SHOOTER] + "/.out");
                const size_t death = seen.find(obituary);
                if (death == std::string::npos || seen.find(":models/player.mdl:16", death) == std::string::npos)
                    return false;
                const std::string lines = "status\nquit\n";
                EXPECT_EQ((ssize_t)lines.size(), write(*input, lines.data(), lines.size()));
                return true;
            },
            120);
        server_done = true;
    });
    ProgramRun clients[2];
    std::thread client_threads[2];
    wait_for("Server spawned.", 1);
    for (int i : {VICTIM, SHOOTER}) {
        if (i == SHOOTER) wait_for("entered the game", 1);
        client_threads[i] = std::thread([&, i] {
            clients[i] = Program_Run(
                roots[i], {"-port", port, "+name", names[i], "+connect", "127.0.0.1"},
                {"TORVI_SCRIPT=" + roots[i] + "/input.txt"},
                [&](const std::string& out, int*, pid_t pid) {
                    if (out.find("Server disconnected") == std::string::npos && !server_done) return false;
                    kill(pid, SIGTERM);
                    return true;
                },
                120);
        });
    }
    for (std::thread& t : client_threads) t.join();
    server_done = true;
    server_thread.join();
    for (const std::string& r : roots) std::system(("rm -rf '" + r + "'").c_str());

    EXPECT_EQ(0, server.exit_code) << server.err;
    EXPECT_EQ(std::string::npos, server.out.find("rror")) << server.out;
    const size_t at = server.out.find("players: ");
    ASSERT_NE(std::string::npos, at) << server.out;
    const std::string status = server.out.substr(at);
    EXPECT_EQ(0u, status.find("players: 2 active")) << status;
    EXPECT_EQ(1, Frags(status, "alpha")) << status;
    EXPECT_EQ(0, Frags(status, "beta")) << status;

    for (const ProgramRun& c : clients) EXPECT_EQ(1u, Count(c.out, obituary)) << c.out;
    // The victim saw the shooter's model go through its attack frames; the
    // shooter saw the other player fall to lying dead.
    const std::map<int, std::set<int>> seen_by_victim = PlayerFrames(clients[VICTIM].out);
    const std::map<int, std::set<int>> seen_by_shooter = PlayerFrames(clients[SHOOTER].out);
    EXPECT_EQ(2u, seen_by_victim.size()) << clients[VICTIM].out;
    EXPECT_EQ(2u, seen_by_shooter.size()) << clients[SHOOTER].out;
    const int shooter = ShowingFrames(seen_by_victim, 7, 10), victim = ShowingFrames(seen_by_shooter, 16, 16);
    ASSERT_NE(-1, shooter) << clients[VICTIM].out;
    ASSERT_NE(-1, victim) << clients[SHOOTER].out;
    EXPECT_NE(shooter, victim);
    EXPECT_GE(seen_by_victim.at(shooter).size(), 2u);
    EXPECT_GE(seen_by_shooter.at(victim).size(), 2u);
    // The victim never fired.
    const std::set<int>& victim_frames = seen_by_shooter.at(victim);
    EXPECT_EQ(victim_frames.lower_bound(7), victim_frames.lower_bound(11));
}

}  // namespace
