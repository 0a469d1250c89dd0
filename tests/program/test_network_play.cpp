// Programs on this machine: a dedicated server on the sample level and
// headless clients that connect to it over UDP on 127.0.0.1, walk the
// signon to its end and hear of the server's shutdown.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/program/program_support.h"
#include "tools/sample_data.h"

namespace {

using NetworkPlayTest = ProgramFixture;

// Two blocking Program_Run calls overlap, one on a thread of its own, and the drivers hand over to
// each other: the client's last signon line releases the server's quit, and the server's goodbye
// releases the client's SIGTERM.
TEST_F(NetworkPlayTest, AClientOfAnotherProcessEntersTheLevelAndHearsTheServerGo) {
    char templ[] = "/tmp/torvi-client-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(templ));
    // The client needs a root apart from the server's, because Program_Run keeps .out and .err in
    // the root and a shared one would mix the two outputs.
    const std::string client_root = templ;
    std::string error;
    ASSERT_TRUE(SampleData_Write(client_root, false, &error)) << error;
    // The client sends to the port it was given itself.
    const std::string port = std::to_string(30000 + getpid() % 20000);

    // Set by the client's driver on the test's thread and read by the server's driver on
    // server_thread, hence atomic.
    std::atomic<bool> client_in{false};
    ProgramRun server;
    std::thread server_thread([&] {
        server = Start({"-dedicated", "-port", port, "+map", "start"}, {},
                       [&](const std::string&, int* input, pid_t) {
                           // False makes Program_Run ask again after about 10 ms, so the server
                           // keeps running until the client is in.
                           if (!client_in) return false;
                           // quit tells the clients before the server goes
                           EXPECT_EQ(5, write(*input, "quit\n", 5));
                           return true;
                       });
    });
    // The client starts once the server has its level.
    for (int i = 0; i < 3000 && ReadAll(root + "/.out").find("Server spawned.") == std::string::npos; i++)
        usleep(10000);
    const ProgramRun client = Program_Run(client_root, {"-port", port, "+developer", "1", "+connect", "127.0.0.1"},
                                          {}, [&](const std::string& out, int*, pid_t pid) {
                                              if (out.find("CL_SignonReply: 4") != std::string::npos) client_in = true;
                                              if (out.find("Server disconnected") == std::string::npos) return false;
                                              kill(pid, SIGTERM);
                                              return true;
                                          }, 60);
    // If the client ended before its last signon reply, the flag is still false; setting it here
    // lets the server quit at once instead of running into its 120 s timeout.
    client_in = true;
    // The thread assigns `server`, so it may be read only after this join.
    server_thread.join();
    std::system(("rm -rf '" + client_root + "'").c_str());

    EXPECT_TRUE(InOrder(client.out, {"Connection accepted", "CL_EstablishConnection: connected to 127.0.0.1",
                                     "Serverinfo packet received.", "CL_SignonReply: 1", "CL_SignonReply: 2",
                                     "CL_SignonReply: 3", "CL_SignonReply: 4", "Host_EndGame: Server disconnected"}));
    // A server killed at the timeout would give 128 + 9 = 137 here. The client's code is not
    // checked, since a signal ends that run.
    EXPECT_EQ(0, server.exit_code) << server.err;
    EXPECT_TRUE(InOrder(server.out, {"Server spawned.", "Client 127.0.0.1:", " connected", "entered the game"}));
}

// Two clients on this machine, each on a port of its own, share one server:
// the second one's connect leaves the first one playing.
TEST_F(NetworkPlayTest, TwoClientsOfOneHostBothPlay) {
    std::string roots[2];
    for (std::string& r : roots) {
        char templ[] = "/tmp/torvi-client-XXXXXX";
        // mkdtemp writes the name into the array itself, so each round needs a fresh template.
        ASSERT_NE(nullptr, mkdtemp(templ));
        r = templ;
        std::string error;
        ASSERT_TRUE(SampleData_Write(r, false, &error)) << error;
    }
    // Gives 30000 to 49999: process 41234 takes 31234. Both clients are passed the same number, as
    // it is also where they look for the server.
    const std::string port = std::to_string(30000 + getpid() % 20000);
    const std::string server_out = root + "/.out";
    const auto wait_for = [&](const std::string& text, size_t times) {
        // Gives up silently after 6000 waits of 10 ms, about a minute; the checks at the end then
        // show what is absent.
        for (int i = 0; i < 6000 && Count(ReadAll(server_out), text) < times; i++) usleep(10000);
    };

    // Lets a client stop even when the server's goodbye never showed in its output.
    std::atomic<bool> server_done{false};
    ProgramRun server;
    std::thread server_thread([&] {
        server = Start({"-dedicated", "-port", port, "+map", "start"}, {},
                       [&](const std::string& out, int* input, pid_t) {
                           // Both players must be in before status is asked for, and status stands
                           // ahead of quit so that its list is printed while they are still
                           // connected.
                           if (Count(out, "entered the game") < 2) return false;
                           const std::string lines = "status\nquit\n";
                           EXPECT_EQ((ssize_t)lines.size(), write(*input, lines.data(), lines.size()));
                           return true;
                       }, 120);
        server_done = true;
    });
    ProgramRun clients[2];
    std::thread client_threads[2];
    const char* names[2] = {"alpha", "beta"};
    wait_for("Server spawned.", 1);
    for (int i = 0; i < 2; i++) {
        // The second one comes while the first one plays.
        if (i == 1) wait_for("entered the game", 1);
        // `i` is captured by value because the loop changes it while the thread runs; each thread
        // writes only its own element of `clients`.
        client_threads[i] = std::thread([&, i] {
            clients[i] = Program_Run(roots[i], {"-port", port, "+name", names[i], "+connect", "127.0.0.1"}, {},
                                     [&](const std::string& out, int*, pid_t pid) {
                                         if (out.find("Server disconnected") == std::string::npos && !server_done)
                                             return false;
                                         kill(pid, SIGTERM);
                                         return true;
                                     }, 120);
        });
    }
    for (std::thread& t : client_threads) t.join();
    server_done = true;
    server_thread.join();
    for (const std::string& r : roots) std::system(("rm -rf '" + r + "'").c_str());

    EXPECT_EQ(0, server.exit_code) << server.err;
    const size_t at = server.out.find("players: ");
    ASSERT_NE(std::string::npos, at) << server.out;
    const std::string status = server.out.substr(at);
    // Position 0 means the first player count printed is the one that reads 2.
    EXPECT_EQ(0u, status.find("players: 2 active")) << status;
    EXPECT_NE(std::string::npos, status.find(" alpha ")) << status;
    EXPECT_NE(std::string::npos, status.find(" beta ")) << status;
    // Both clients share one address, so two entries show that the second connect did not take
    // over the first one's place.
    EXPECT_EQ(2u, Count(status, "   127.0.0.1:")) << status;
    // A client that was dropped and connected again would count 2.
    for (const ProgramRun& c : clients) EXPECT_EQ(1u, Count(c.out, "Connection accepted")) << c.out;
}

}  // namespace
