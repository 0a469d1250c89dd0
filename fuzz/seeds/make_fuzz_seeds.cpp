// Writes a few valid files per fuzz target, made with the toolkit, into
// <folder>/<target>/, so that short fuzzing runs start from inputs the loaders
// accept and explore what lies behind their header checks. The level and model
// targets write their own seeds into the folders they are given.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/msg.h"
#include "game/progs.h"
#include "tools/pak_writer.h"
#include "tools/progs_asm.h"
#include "tools/sample_data.h"
#include "tools/wad_writer.h"
#include "tools/wav_writer.h"

namespace {

std::filesystem::path out_root;
bool failed;

void Seed(const char* target, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path dir = out_root / target;
    std::filesystem::create_directories(dir);
    FILE* f = fopen((dir / name).c_str(), "wb");
    if (!f || (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) || fclose(f) != 0) {
        fprintf(stderr, "make_fuzz_seeds: cannot write %s/%s\n", target, name.c_str());
        failed = true;
    }
    if (bytes.empty()) {
        fprintf(stderr, "make_fuzz_seeds: %s/%s came out empty\n", target, name.c_str());
        failed = true;
    }
}
void Seed(const char* target, const std::string& name, const std::string& text) {
    Seed(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}

// A program with a loop, a call with parameters, a field store and a builtin call.
std::vector<uint8_t> LoopProgram(ProgsLayout layout) {
    ProgsAsm as;
    ProgsAsm_Init(&as, layout);
    ProgsAsm_Field(&as, "light_lev", EV_FLOAT);
    ProgsAsm_Global(&as, "total", EV_FLOAT, true);
    ProgsAsm_Builtin(&as, "show", 1, 1);
    ProgsAsm_BeginFunction(&as, "twice", {{"n", EV_FLOAT}});
    const int32_t sum = ProgsAsm_Local(&as, "sum", EV_FLOAT);
    ProgsAsm_Op(&as, OP_ADD_F, ProgsAsm_Sym(&as, "n"), ProgsAsm_Sym(&as, "n"), sum);
    ProgsAsm_Return(&as, sum);
    ProgsAsm_EndFunction(&as);
    ProgsAsm_BeginFunction(&as, "main");
    const int32_t i = ProgsAsm_Local(&as, "i", EV_FLOAT);
    const int32_t more = ProgsAsm_Local(&as, "more", EV_FLOAT);
    const int32_t ptr = ProgsAsm_Local(&as, "p", EV_POINTER);
    ProgsAsm_Op(&as, OP_STORE_F, ProgsAsm_Float(&as, 3), i);
    ProgsAsm_Label(&as, "top");
    ProgsAsm_Call(&as, "twice", {i});
    ProgsAsm_Op(&as, OP_ADD_F, ProgsAsm_Sym(&as, "total"), OFS_RETURN, ProgsAsm_Sym(&as, "total"));
    ProgsAsm_Op(&as, OP_SUB_F, i, ProgsAsm_Float(&as, 1), i);
    ProgsAsm_Op(&as, OP_GT, i, ProgsAsm_Float(&as, 0), more);
    ProgsAsm_If(&as, more, "top");
    ProgsAsm_Op(&as, OP_ADDRESS, ProgsAsm_Sym(&as, "subject_entity"), ProgsAsm_FieldRef(&as, "light_lev"), ptr);
    ProgsAsm_Op(&as, OP_STOREP_F, ProgsAsm_Sym(&as, "total"), ptr);
    ProgsAsm_Call(&as, "show", {ProgsAsm_String(&as, "done")});
    ProgsAsm_EndFunction(&as);
    return ProgsAsm_Write(&as);
}

void ProgsSeeds() {
    Seed("fuzz_progs", "loop_111.dat", LoopProgram(PROGS_LAYOUT_111));
    Seed("fuzz_progs", "loop_112.dat", LoopProgram(PROGS_LAYOUT_112));
    Seed("fuzz_progs", "sample.dat", SampleData_Progs());
}

void EntitySeeds() {
    Seed("fuzz_entities", "sample.ent", SampleData_LevelEntities());
    Seed("fuzz_entities", "fields.ent",
         "{\n\"classname\" \"worldspawn\"\n\"message\" \"A test hall\"\n\"sounds\" \"3\"\n}\n"
         "{\n\"classname\" \"monster\"\n\"origin\" \"16 -32 8\"\n\"angle\" \"90\"\n\"light_lev\" \"200\"\n"
         "\"target_field\" \"light_lev\"\n\"target_fn\" \"monster\"\n\"spawnflags\" \"1792\"\n}\n"
         "{\n\"classname\" \"monster\"\n\"angles\" \"0 45 0\"\n\"message\" \"two\\nlines\"\n}\n");
}

WavWriterSound Tone(int32_t rate, int32_t bits, int32_t count) {
    WavWriterSound w;
    w.rate = rate;
    w.bits = bits;
    for (int32_t i = 0; i < count; i++) {
        const int32_t step = (i * 37) % 256;
        w.samples.push_back(bits == 8 ? step : (step - 128) * 200);
    }
    return w;
}

// The target takes the output rate and width from the first byte.
std::vector<uint8_t> WithSelector(uint8_t selector, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), selector);
    return bytes;
}

void WavSeeds() {
    const WavWriterSound plain = Tone(11025, 8, 400);
    Seed("fuzz_wav", "plain8.wav", WithSelector(0, WavWriter_Bytes(&plain)));
    WavWriterSound looped = Tone(22050, 16, 600);
    looped.loop_start = 100;
    looped.loop_length = 300;
    Seed("fuzz_wav", "looped16.wav", WithSelector(1, WavWriter_Bytes(&looped)));
    WavWriterSound cue_only = Tone(8000, 16, 300);
    cue_only.loop_start = 50;
    cue_only.extra_chunks.push_back({"LIST", {'i', 'n', 'f', 'o'}});
    Seed("fuzz_wav", "cue_as8bit.wav", WithSelector(4 | 3, WavWriter_Bytes(&cue_only)));
}

// Each value behind the selector byte that makes the target read it.
void MessageSeeds() {
    static uint8_t storage[1024];
    sizebuf buf{};
    buf.data = storage;
    buf.maxsize = sizeof storage;
    MSG_WriteByte(&buf, 0);
    MSG_WriteChar(&buf, -5);
    MSG_WriteByte(&buf, 1);
    MSG_WriteByte(&buf, 200);
    MSG_WriteByte(&buf, 2);
    MSG_WriteShort(&buf, -1234);
    MSG_WriteByte(&buf, 3);
    MSG_WriteLong(&buf, 123456789);
    MSG_WriteByte(&buf, 4);
    MSG_WriteFloat(&buf, 2.5f);
    MSG_WriteByte(&buf, 5);
    MSG_WriteCoord(&buf, -100.125f);
    MSG_WriteByte(&buf, 6);
    MSG_WriteAngle(&buf, 90);
    MSG_WriteByte(&buf, 7);
    MSG_WriteString(&buf, "hello");
    MSG_WriteByte(&buf, 8);
    MSG_WriteString(&buf, "a line\nnext");
    MSG_WriteByte(&buf, 9);
    MSG_WriteFloat(&buf, 5000);
    Seed("fuzz_message", "every_kind.msg", std::vector<uint8_t>(storage, storage + buf.cursize));
    sizebuf coords{};
    coords.data = storage;
    coords.maxsize = sizeof storage;
    for (float v : {0.0f, 1.0f, -1.0f, 4095.875f, -4096.0f}) {
        MSG_WriteByte(&coords, 5);
        MSG_WriteCoord(&coords, v);
        MSG_WriteByte(&coords, 6);
        MSG_WriteAngle(&coords, v * 45);
    }
    Seed("fuzz_message", "coords.msg", std::vector<uint8_t>(storage, storage + coords.cursize));
}

void WadSeeds() {
    Seed("fuzz_wad", "gfx.wad", SampleData_GfxWad());
    WadWriter wad;
    WadWriter_AddPicture(&wad, "small", 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    WadWriter_AddLump(&wad, "raw", 'C', {9, 8, 7});
    Seed("fuzz_wad", "two_lumps.wad", WadWriter_Bytes(&wad));
}

void PakSeeds() {
    std::vector<uint8_t> pak, gz;
    PakWriter_Build({PakWriter_Text("default.cfg", "bind a +attack\n"), PakWriter_Text("maps/readme.txt", "boxes\n")}, &pak);
    Seed("fuzz_pak", "two.pak", pak);
    PakWriter_Gzip(pak, &gz);
    Seed("fuzz_pak", "two.pak.gz", gz);
    std::vector<uint8_t> one;
    PakWriter_Build({{"progs.dat", LoopProgram(PROGS_LAYOUT_111)}}, &one);
    Seed("fuzz_pak", "progs.pak", one);
}

void CommandSeeds() {
    Seed("fuzz_cmd", "startup.cfg", SampleData_StartupScript());
    Seed("fuzz_cmd", "aliases.cfg",
         "alias x \"echo in x; fz_plain 3\"\nx\nfz_archived \"two words\"\nfz_plain\n"
         "echo \"quoted; not split\" // comment\nwait; echo after\n");
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; i++) out->push_back((uint8_t)(v >> (8 * i)));
}

void VcrSeeds() {
    std::vector<uint8_t> vcr;
    const std::vector<std::string> args = {"-playback", "-dedicated", "+map", "start"};
    Put32(&vcr, VCR_SIGNATURE);
    Put32(&vcr, (uint32_t)args.size());
    for (const std::string& a : args) {
        Put32(&vcr, (uint32_t)a.size() + 1);
        vcr.insert(vcr.end(), a.begin(), a.end());
        vcr.push_back(0);
    }
    Seed("fuzz_vcr", "brill.vcr", vcr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
        return 2;
    }
    out_root = argv[1];
    ProgsSeeds();
    EntitySeeds();
    WavSeeds();
    MessageSeeds();
    WadSeeds();
    PakSeeds();
    CommandSeeds();
    VcrSeeds();
    return failed ? 1 : 0;
}
