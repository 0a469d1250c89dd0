// Two programs on this machine: a dedicated server on the sample level and a
// headless client that connects to it over UDP on 127.0.0.1, walks the
// signon to its end and hears of the server's shutdown.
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

TEST_F(NetworkPlayTest, AClientOfAnotherProcessEntersTheLevelAndHearsTheServerGo) {
    char templ[] = "/tmp/torvi-client-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(templ));
    const std::string client_root = templ;
    std::string error;
    ASSERT_TRUE(SampleData_Write(client_root, false, &error)) << error;
    // The client sends to the port it was given itself.
    const std::string port = std::to_string(30000 + getpid() % 20000);

    std::atomic<bool> client_in{false};
    ProgramRun server;
    std::thread server_thread([&] {
        server = Start({"-dedicated", "-port", port, "+map", "start"}, {},
                       [&](const std::string&, int* input, pid_t) {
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
    client_in = true;
    server_thread.join();
    std::system(("rm -rf '" + client_root + "'").c_str());

    EXPECT_TRUE(InOrder(client.out, {"Connection accepted", "CL_EstablishConnection: connected to 127.0.0.1",
                                     "Serverinfo packet received.", "CL_SignonReply: 1", "CL_SignonReply: 2",
                                     "CL_SignonReply: 3", "CL_SignonReply: 4", "Host_EndGame: Server disconnected"}));
    EXPECT_EQ(0, server.exit_code) << server.err;
    EXPECT_TRUE(InOrder(server.out, {"Server spawned.", "Client 127.0.0.1:", " connected", "entered the game"}));
}

}  // namespace
