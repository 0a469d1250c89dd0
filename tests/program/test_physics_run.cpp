// A whole-program run of a dedicated server whose level has a crate in mid-air:
// the sample data with a second pack holding a program and a level of our
// own, so the server steps show physics at work (the crate falls, lands once
// and keeps thinking).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program/program_support.h"
#include "tools/box_compiler.h"
#include "tools/pak_writer.h"
#include "tools/progs_asm.h"
#include "tools/sample_progs.h"

namespace {

constexpr int32_t kDebugPrintSlot = 25;
constexpr float kToss = 6;
constexpr float kBox = 2;

void StoreSelf(ProgsAsm* as, const char* field, uint16_t store, int32_t value) {
    const int32_t pointer = ProgsAsm_Local(as, (std::string("p_") + field).c_str(), EV_POINTER);
    ProgsAsm_Op(as, OP_ADDRESS, ProgsAsm_Sym(as, "subject_entity"), ProgsAsm_FieldRef(as, field), pointer);
    ProgsAsm_Op(as, store, value, pointer);
}

// self.next_think = time + 0.5
void ThinkAgain(ProgsAsm* as) {
    const int32_t when = ProgsAsm_Local(as, "when", EV_FLOAT);
    ProgsAsm_Op(as, OP_ADD_F, ProgsAsm_Sym(as, "level_time"), ProgsAsm_Float(as, 0.5f), when);
    StoreSelf(as, "next_think", OP_STOREP_F, when);
}

// The sample program with a falling crate: it says when it lands and thinks
// twice a second.
std::vector<uint8_t> CrateProgs() {
    ProgsAsm as;
    SampleProgs_Begin(&as);
    ProgsAsm_Builtin(&as, "dprint", kDebugPrintSlot, 1);

    ProgsAsm_BeginFunction(&as, "crate_touch");
    ProgsAsm_Call(&as, "dprint", {ProgsAsm_String(&as, "crate landed\n")});
    ProgsAsm_EndFunction(&as);

    ProgsAsm_BeginFunction(&as, "crate_think");
    ProgsAsm_Call(&as, "dprint", {ProgsAsm_String(&as, "crate thinks\n")});
    ThinkAgain(&as);
    ProgsAsm_EndFunction(&as);

    ProgsAsm_BeginFunction(&as, "misc_crate");
    StoreSelf(&as, "movetype", OP_STOREP_F, ProgsAsm_Float(&as, kToss));
    StoreSelf(&as, "solid", OP_STOREP_F, ProgsAsm_Float(&as, kBox));
    StoreSelf(&as, "on_touch", OP_STOREP_FNC, ProgsAsm_FunctionRef(&as, "crate_touch"));
    StoreSelf(&as, "on_think", OP_STOREP_FNC, ProgsAsm_FunctionRef(&as, "crate_think"));
    ThinkAgain(&as);
    ProgsAsm_EndFunction(&as);
    return ProgsAsm_Write(&as);
}

std::vector<uint8_t> CrateLevel() {
    BoxLevel level = BoxCompiler_OneRoom();
    level.entities =
        "{\n\"class_name\" \"worldspawn\"\n\"net_name\" \"Crate Room\"\n}\n"
        "{\n\"class_name\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n}\n"
        "{\n\"class_name\" \"misc_crate\"\n\"origin\" \"64 0 100\"\n}\n";
    return BoxCompiler_Compile(level);
}

using PhysicsProgramTest = ProgramFixture;

TEST_F(PhysicsProgramTest, ACrateFallsLandsOnceAndKeepsThinking) {
    const std::vector<uint8_t> progs = CrateProgs();
    const std::vector<uint8_t> bsp = CrateLevel();
    ASSERT_FALSE(progs.empty());
    ASSERT_FALSE(bsp.empty());
    ASSERT_TRUE(PakWriter_WriteFile(root + "/Torvi II/data1/pak1.pak",
                                    {{"progs.dat", progs}, {"maps/crate.bsp", bsp}}, false, nullptr));

    std::vector<std::string> args = {"-dedicated", "+map", "crate"};
    // 30 frames (the argument table holds 50 words in all).
    for (int i = 0; i < 30; i++) args.push_back("+wait");
    args.push_back("+quit");
    const ProgramRun r = Program_Run(root, args, {"TORVI_CLOCK=virtual"});
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Server spawned.\n")) << r.out;
    // A fall of 100 units takes half a second: the settle frames do not land it.
    const size_t spawned = r.out.find("Server spawned.\n");
    EXPECT_EQ(std::string::npos, r.out.substr(0, spawned).find("crate landed")) << r.out;
    EXPECT_EQ(1u, Count(r.out, "crate landed\n")) << r.out;
    EXPECT_GE(Count(r.out, "crate thinks\n"), 2u) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("rror")) << r.out;
}

}  // namespace
