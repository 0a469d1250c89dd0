// Writes a few valid files per fuzz target, made with the toolkit, into
// <folder>/<target>/, so that short fuzzing runs start from inputs the loaders
// accept and explore what lies behind their header checks.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/keys.h"
#include "core/msg.h"
#include "game/progs.h"
#include "game/protocol.h"
#include "tests/client/message_builder.h"
#include "tools/box_compiler.h"
#include "tools/mdl_writer.h"
#include "tools/pak_writer.h"
#include "tools/progs_asm.h"
#include "tools/sample_data.h"
#include "tools/sample_fx_art.h"
#include "tools/spr_writer.h"
#include "tools/wad_writer.h"
#include "tools/wav_writer.h"

namespace {

// Builds small input files in memory, one builder function per group of fuzz targets, and hands
// each finished byte vector to Seed, which writes it under out_root in the target's folder. main
// must set out_root before it calls a builder; beyond that the builders pass nothing to each other
// and could run in another order. Where a target expects a selector, flags or length ahead of its
// payload, the builder adds that framing itself. Write errors do not stop the run: they set
// failed, which main turns into the exit code.
std::filesystem::path out_root;
// Set on an error and not cleared again, so one bad seed still lets the rest be written but makes
// main return 1.
bool failed;

// Creates the target's folder if needed and replaces a file of the same name, so names must differ
// within one target. A folder that cannot be created throws out of here instead of setting failed.
void Seed(const char* target, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path dir = out_root / target;
    std::filesystem::create_directories(dir);
    FILE* f = fopen((dir / name).c_str(), "wb");
    // fclose belongs to the test because buffered bytes may reach the disk only then, and a full
    // disk would otherwise go unnoticed. The fwrite is skipped for an empty vector, whose data()
    // may be null.
    if (!f || (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) || fclose(f) != 0) {
        fprintf(stderr, "make_fuzz_seeds: cannot write %s/%s\n", target, name.c_str());
        failed = true;
    }
    // An empty seed counts as a failure even when the file itself was written, since it would give
    // the fuzzer nothing to start from.
    if (bytes.empty()) {
        fprintf(stderr, "make_fuzz_seeds: %s/%s came out empty\n", target, name.c_str());
        failed = true;
    }
}
void Seed(const char* target, const std::string& name, const std::string& text) {
    // Copies the characters alone: no terminating zero reaches the file.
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
    // i runs 3, 2, 1, and each pass adds twice(i) to total: 6 + 4 + 2, a gain of 12. The test
    // comes after the decrement, so the loop ends when i reaches 0.
    ProgsAsm_Op(&as, OP_STORE_F, ProgsAsm_Float(&as, 3), i);
    ProgsAsm_Label(&as, "top");
    ProgsAsm_Call(&as, "twice", {i});
    // The result of twice has to be taken from OFS_RETURN before another call can overwrite that
    // slot.
    ProgsAsm_Op(&as, OP_ADD_F, ProgsAsm_Sym(&as, "total"), OFS_RETURN, ProgsAsm_Sym(&as, "total"));
    ProgsAsm_Op(&as, OP_SUB_F, i, ProgsAsm_Float(&as, 1), i);
    ProgsAsm_Op(&as, OP_GT, i, ProgsAsm_Float(&as, 0), more);
    ProgsAsm_If(&as, more, "top");
    // A field is stored in two steps: OP_ADDRESS puts the address of subject_entity's light_lev in
    // ptr, then OP_STOREP_F writes total through it.
    ProgsAsm_Op(&as, OP_ADDRESS, ProgsAsm_Sym(&as, "subject_entity"), ProgsAsm_FieldRef(&as, "light_lev"), ptr);
    ProgsAsm_Op(&as, OP_STOREP_F, ProgsAsm_Sym(&as, "total"), ptr);
    ProgsAsm_Call(&as, "show", {ProgsAsm_String(&as, "done")});
    ProgsAsm_EndFunction(&as);
    return ProgsAsm_Write(&as);
}

void ProgsSeeds() {
    // The same program goes out in both layouts, so the two files differ only in how the layout
    // encodes it.
    Seed("fuzz_progs", "loop_111.dat", LoopProgram(PROGS_LAYOUT_111));
    Seed("fuzz_progs", "loop_112.dat", LoopProgram(PROGS_LAYOUT_112));
    Seed("fuzz_progs", "sample.dat", SampleData_Progs());
}

void EntitySeeds() {
    Seed("fuzz_entities", "sample.ent", SampleData_LevelEntities());
    // Covers both "angle" with one number and "angles" with three. The last message holds a
    // backslash followed by an n, two characters in the file, unlike the real line breaks between
    // the pairs.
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
        // Steps of 37 wrapped at 256 give a repeatable sawtooth: 0, 37, 74, 111, 148, 185, 222,
        // then 259 wraps to 3.
        const int32_t step = (i * 37) % 256;
        // 8-bit samples use the step as it is, 0 to 255. 16-bit ones are centred and scaled to
        // between -25600 and 25400, which stays inside a signed short.
        w.samples.push_back(bits == 8 ? step : (step - 128) * 200);
    }
    return w;
}

// The target takes the output rate and width from the first byte.
std::vector<uint8_t> WithSelector(uint8_t selector, std::vector<uint8_t> bytes) {
    // bytes is the function's own copy, so the insertion shifts the WAV data by one without
    // touching the caller's vector.
    bytes.insert(bytes.begin(), selector);
    return bytes;
}

void WavSeeds() {
    const WavWriterSound plain = Tone(11025, 8, 400);
    // In fuzz_wav the low two bits index kRates and bit 2 turns on loadas8bit. Selector 0 means
    // 11025, the rate of this sound, so no rate change is needed.
    Seed("fuzz_wav", "plain8.wav", WithSelector(0, WavWriter_Bytes(&plain)));
    WavWriterSound looped = Tone(22050, 16, 600);
    // The loop covers samples 100 to 399 of 600, so it ends before the sound does. Selector 1
    // picks 22050, again the source rate, and leaves the 16-bit width alone.
    looped.loop_start = 100;
    looped.loop_length = 300;
    Seed("fuzz_wav", "looped16.wav", WithSelector(1, WavWriter_Bytes(&looped)));
    WavWriterSound cue_only = Tone(8000, 16, 300);
    cue_only.loop_start = 50;
    cue_only.extra_chunks.push_back({"LIST", {'i', 'n', 'f', 'o'}});
    // Selector 7 combines rate index 3 with the 8-bit flag: 8000 becomes 44100, about 5.5 output
    // samples for each input one, while 16-bit samples are narrowed to 8.
    Seed("fuzz_wav", "cue_as8bit.wav", WithSelector(4 | 3, WavWriter_Bytes(&cue_only)));
}

// Each value behind the selector byte that makes the target read it.
void MessageSeeds() {
    static uint8_t storage[1024];
    sizebuf buf{};
    buf.data = storage;
    buf.maxsize = sizeof storage;
    // Selectors run from 0 to 9 in order. A value must be written with the call that matches the
    // byte before it, or the target would read the following selectors out of step.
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
    // The second buffer reuses storage from its start. That works because the first seed has
    // already been copied into a vector and written out.
    sizebuf coords{};
    coords.data = storage;
    coords.maxsize = sizeof storage;
    // In eighths, 4095.875 is 32767 and -4096 is -32768, the two ends of a signed 16-bit number.
    // Times 45 the same values give angles far beyond one turn: -4096 becomes -184320 degrees,
    // exactly -512 turns.
    for (float v : {0.0f, 1.0f, -1.0f, 4095.875f, -4096.0f}) {
        MSG_WriteByte(&coords, 5);
        MSG_WriteCoord(&coords, v);
        MSG_WriteByte(&coords, 6);
        MSG_WriteAngle(&coords, v * 45);
    }
    Seed("fuzz_message", "coords.msg", std::vector<uint8_t>(storage, storage + coords.cursize));
}

// A flags byte (bit 0 privileged, bit 2 spawned), then messages, each behind its length byte.
void ClientMessageSeeds() {
    // The two messages split this block, move in the first 128 bytes and command in the last 128,
    // because both must still be intact when the second seed is framed.
    static uint8_t storage[256];
    const auto framed = [](uint8_t flags, const std::vector<sizebuf>& parts) {
        std::vector<uint8_t> out{flags};
        for (const sizebuf& m : parts) {
            // The length has a single byte, so a part may not exceed 255 bytes; the maxsize of 128
            // given to both buffers keeps them below that.
            out.push_back((uint8_t)m.cursize);
            out.insert(out.end(), m.data, m.data + m.cursize);
        }
        return out;
    };
    sizebuf move{0, 0, storage, 128, 0};
    // One message carries four commands back to back: keepalive, usermove, inventory and frameack.
    // No length separates them, so the reader finds the next opcode only by consuming exactly the
    // fields of the one before.
    MSG_WriteByte(&move, clc_keepalive);
    MSG_WriteByte(&move, clc_usermove);
    MSG_WriteFloat(&move, 1.5f);
    for (float a : {10.0f, 90.0f, 0.0f}) MSG_WriteAngle(&move, a);
    for (int speed : {200, -100, 0}) MSG_WriteShort(&move, speed);
    MSG_WriteByte(&move, 0x5);
    MSG_WriteByte(&move, 3);
    MSG_WriteByte(&move, 120);
    MSG_WriteByte(&move, clc_inventory);
    MSG_WriteByte(&move, 4);
    MSG_WriteByte(&move, clc_frameack);
    MSG_WriteByte(&move, 2);
    MSG_WriteByte(&move, 17);
    sizebuf command{0, 0, storage + 128, 128, 0};
    MSG_WriteByte(&command, clc_command);
    MSG_WriteString(&command, "say hello there");
    MSG_WriteByte(&command, clc_command);
    MSG_WriteString(&command, "quit");
    Seed("fuzz_clc", "move.clc", framed(0x4, {move}));
    // Here the client is privileged but not spawned, the reverse of the first seed, and the same
    // move message follows the text commands.
    Seed("fuzz_clc", "commands.clc", framed(0x1, {command, move}));
}

void WadSeeds() {
    Seed("fuzz_wad", "gfx.wad", SampleData_GfxWad());
    WadWriter wad;
    // The pixel count must equal width times height: 4 * 2 needs the 8 values given. The raw lump
    // below has just 3 bytes, less than the 8 bytes of width and height fuzz_wad reads from a
    // picture, so it needs a different type.
    WadWriter_AddPicture(&wad, "small", 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    WadWriter_AddLump(&wad, "raw", 'C', {9, 8, 7});
    Seed("fuzz_wad", "two_lumps.wad", WadWriter_Bytes(&wad));
}

void PakSeeds() {
    std::vector<uint8_t> pak, gz;
    PakWriter_Build({PakWriter_Text("default.cfg", "bind a +attack\n"), PakWriter_Text("maps/readme.txt", "boxes\n")}, &pak);
    Seed("fuzz_pak", "two.pak", pak);
    // Compresses the very pak written above, so the plain and gzip seeds hold the same members.
    PakWriter_Gzip(pak, &gz);
    Seed("fuzz_pak", "two.pak.gz", gz);
    std::vector<uint8_t> one;
    PakWriter_Build({{"progs.dat", LoopProgram(PROGS_LAYOUT_111)}}, &one);
    Seed("fuzz_pak", "progs.pak", one);
}

void CommandSeeds() {
    Seed("fuzz_cmd", "startup.cfg", SampleData_StartupScript());
    // The alias is defined before the line that runs it, and its quoted body holds two commands.
    // The semicolon after wait is outside quotes and so does separate commands.
    Seed("fuzz_cmd", "aliases.cfg",
         "alias x \"echo in x; fz_plain 3\"\nx\nfz_archived \"two words\"\nfz_plain\n"
         "echo \"quoted; not split\" // comment\nwait; echo after\n");
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    // Writes the lowest byte first whatever the host's byte order: 0x41200000 becomes 00 00 20 41.
    for (int i = 0; i < 4; i++) out->push_back((uint8_t)(v >> (8 * i)));
}

void VcrSeeds() {
    std::vector<uint8_t> vcr;
    const std::vector<std::string> args = {"-playback", "-dedicated", "+map", "start"};
    Put32(&vcr, VCR_SIGNATURE);
    Put32(&vcr, (uint32_t)args.size());
    for (const std::string& a : args) {
        // The stored length counts the terminating zero pushed below, so "start" is written as 6.
        // With the two leading words the whole file comes to 8 + 14 + 15 + 9 + 10 = 56 bytes.
        Put32(&vcr, (uint32_t)a.size() + 1);
        vcr.insert(vcr.end(), a.begin(), a.end());
        vcr.push_back(0);
    }
    Seed("fuzz_vcr", "brill.vcr", vcr);
}

// A demo as recording writes it: the track line, then blocks of a length,
// three angles and the message.
void DemoSeeds() {
    std::vector<uint8_t> demo = {'3', '\n'};
    auto block = [&demo](const std::vector<uint8_t>& message) {
        Put32(&demo, (uint32_t)message.size());
        // The angles are given as the bit patterns of floats, which lets Put32 write them without
        // a conversion.
        for (uint32_t angle : {0x41200000u, 0x42b40000u, 0u}) Put32(&demo, angle);  // 10, 90, 0 degrees
        demo.insert(demo.end(), message.begin(), message.end());
    };
    block({svc_signonnum, 1});
    // The four bytes after svc_time are the float 1.0, lowest byte first. The printed text needs
    // its closing 0, or the svc_setangle behind it would be read as part of the string.
    block({svc_time, 0, 0, 0x80, 0x3f, svc_print, 'h', 'i', '\n', 0, svc_setangle, 10, 20, 0});
    block({svc_lightstyle, 0, 'm', 'a', 'z', 0, svc_updatestat, 3, 5, 0, 0, 0});
    block({svc_disconnect});
    Seed("fuzz_demo", "short.dem", demo);
}

// Server messages for the client's parser, each behind a 2-byte length: a
// level's frames (reference, updates, removals) and its reliable traffic.
void ServerMessageSeeds() {
    std::vector<uint8_t> out;
    // Captures out by reference, so the same helper also serves the second seed once out has been
    // cleared.
    auto add = [&out](const MessageBuilder& m) {
        // Low byte first. Two bytes limit a message to 65535 bytes.
        out.push_back((uint8_t)(m.Size() & 0xff));
        out.push_back((uint8_t)(m.Size() >> 8));
        const std::vector<uint8_t> bytes = m.Data();
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    const float origin[3] = {16, 32, 8}, angles[3] = {0, 90, 0};
    MessageBuilder reliable;
    reliable.Byte(svc_spawnbaseline).Short(3).BaselineFields(2, 0, 0, 0, 100, 0, 0, origin, angles);
    reliable.Byte(svc_spawnstatic).BaselineFields(3, 1, 0, 0, 100, 0, 0, origin, angles);
    reliable.Byte(svc_lightstyle).Byte(0).String("mmnmmommommnonmmonqnmmo");
    reliable.Byte(svc_updatename).Byte(0).String("player").Byte(svc_updatecolors).Byte(0).Byte(0x35);
    reliable.Byte(svc_updateclass).Byte(0).Byte(3).Byte(svc_setview).Short(1).Byte(svc_signonnum).Byte(1);
    reliable.Byte(svc_update_inv).Byte(0x11).Byte(0x03).Byte(0x02).Short(100).Byte(4).Byte(7);
    add(reliable);
    // The three frames carry times of about 1.05, 1.10 and 1.15, and the sequence number also goes
    // into the reference.
    for (int sequence = 1; sequence <= 3; sequence++) {
        MessageBuilder frame;
        frame.Byte(svc_time).Float(1.0f + 0.05f * (float)sequence).Byte(svc_clientdata).Short(0x4401).Char(22).Short(2);
        frame.Byte(svc_reference).Byte(1).Byte(sequence);
        // 300 does not fit in one byte, unlike the other entity numbers, so the updates cover both
        // small and wide numbers.
        for (int n : {1, 3, 4, 300}) {
            UpdateFields f;
            f.model = 2;
            // Moves each entity 8 units per frame, so its origin differs from the previous frame:
            // entity 3 goes through 11, 19 and 27.
            f.origin[0] = (float)(n + sequence * 8);
            f.angles[1] = (float)(n * 10);
            f.effects = n == 4 ? 0x4 : 0;
            f.scale = 100;
            frame.EntityUpdate(wire::MODEL | wire::ORIGIN | wire::ANGLE_Y | wire::EFFECTS | wire::SCALE |
                                   (sequence == 1 && n == 300 ? wire::CLEARENT : 0),
                               n, f);
        }
        // The count must match the entity numbers that follow. Frames 1 and 2 send 0 and no
        // number; frame 3 sends 1 and then removes entity 3, which it has just updated.
        frame.Byte(svc_clear_edicts).Byte(sequence == 3 ? 1 : 0);
        if (sequence == 3) frame.Short(3);
        frame.Byte(svc_sound).Byte(SPF_VOLUME).Byte(200).Short(4 * 8 + 1).Byte(2).Coords(1, 2, 3);
        add(frame);
    }
    Seed("fuzz_svc", "frames.svc", out);

    out.clear();
    MessageBuilder info;
    info.Byte(svc_print).String("welcome\n").Byte(svc_serverinfo).Long(GAME_PROTOCOL).Byte(2).Byte(0);
    info.String("Fuzz Hall").String("maps/fuzz.bsp").String("models/player.mdl").String("");
    info.String("weapons/hit.wav").String("").Byte(svc_cdtrack).Byte(2).Byte(2).Byte(svc_signonnum).Byte(1);
    add(info);
    MessageBuilder plaque;
    plaque.Byte(svc_plaque).Short(1).Byte(svc_setangle_interpolate).Bytes({0, 64, 0}).Byte(svc_intermission).Byte(1);
    add(plaque);
    Seed("fuzz_svc", "serverinfo.svc", out);
}

}  // namespace

// Datagrams behind a sender byte and a 16-bit little-endian length: data-path
// packets for fuzz_datagram (after its two option bytes) and control
// requests and search replies for fuzz_control.
void DatagramSeeds() {
    const auto word = [](std::vector<uint8_t>* out, uint32_t w) {
        // Highest byte first, the network order of packet headers, unlike Put32 and the record
        // length below.
        for (int shift = 24; shift >= 0; shift -= 8) out->push_back((uint8_t)(w >> shift));
    };
    const auto record = [](std::vector<uint8_t>* out, uint8_t sender, const std::vector<uint8_t>& bytes) {
        out->push_back(sender);
        out->push_back((uint8_t)bytes.size());
        out->push_back((uint8_t)(bytes.size() >> 8));
        out->insert(out->end(), bytes.begin(), bytes.end());
    };
    const auto packet = [&](uint32_t flags, uint32_t sequence, size_t payload) {
        std::vector<uint8_t> p;
        // The length shares a word with the flags and includes the 8 header bytes. A payload of
        // 1024 with flag 0x00010000 gives 0x00010408; the total must stay below 0x10000 or it
        // would run into the flags.
        word(&p, flags | (uint32_t)(payload + 8));
        word(&p, sequence);
        for (size_t i = 0; i < payload; i++) p.push_back((uint8_t)i);
        return p;
    };
    std::vector<uint8_t> data_path{0x1, 20};
    record(&data_path, 0, packet(0x00010000u, 0, 1024));
    record(&data_path, 0, packet(0x00010000u | 0x00080000u, 1, 300));
    // With no payload the packet is just its 8 header bytes.
    record(&data_path, 0, packet(0x00020000u, 0, 0));
    record(&data_path, 0, packet(0x00100000u, 5, 40));
    // Continues the sequence of the packet before it but under another sender byte, so the two
    // differ in origin and number, not in kind or size.
    record(&data_path, 1, packet(0x00100000u, 6, 40));
    Seed("fuzz_datagram", "mixed.dgm", data_path);

    const auto control = [&](const std::vector<uint8_t>& body) {
        std::vector<uint8_t> c;
        // The length includes this word itself. A versioned body has 10 bytes, one code, eight for
        // the terminated name and one version, so its word is 0x8000000E.
        word(&c, 0x80000000u | (uint32_t)(body.size() + 4));
        c.insert(c.end(), body.begin(), body.end());
        return c;
    };
    // Takes the body by value and returns it, so calls can be nested to append several strings;
    // the innermost is appended first.
    const auto text = [](std::vector<uint8_t> body, const std::string& s) {
        body.insert(body.end(), s.begin(), s.end());
        body.push_back(0);
        return body;
    };
    const auto versioned = [&](uint8_t code, uint8_t version) {
        std::vector<uint8_t> body = text({code}, "DOVIVOZ");
        body.push_back(version);
        return control(body);
    };
    std::vector<uint8_t> requests;
    record(&requests, 0, versioned(2, 5));
    record(&requests, 0, control({3, 0}));
    record(&requests, 2, control(text({4}, "")));
    record(&requests, 0, versioned(1, 5));
    record(&requests, 1, versioned(1, 5));
    // The only request here with version 4 instead of 5; its code and name match the two before
    // it.
    record(&requests, 4, versioned(1, 4));
    Seed("fuzz_control", "requests.ctl", requests);
    std::vector<uint8_t> replies;
    std::vector<uint8_t> info = text(text(text({131}, "10.0.0.3:26900"), "arena"), "keep");
    info.insert(info.end(), {1, 8, 5});
    record(&replies, 0x8 | 2, control(info));
    // Repeats the reply byte for byte under a different sender byte.
    record(&replies, 0x8 | 5, control(info));
    Seed("fuzz_control", "replies.ctl", replies);
}

// Levels from the box compiler (pillars, water with a step and ramp, doors
// as submodels) with small textures; the sample game's models and sprites
// beside a model of each version with skin and frame groups, and a sprite
// with a frame group.
void LevelAndModelSeeds() {
    const BoxLevel levels[] = {BoxCompiler_PillarGrid(1), BoxCompiler_WaterRoom(), BoxCompiler_Submodels(2)};
    const char* names[] = {"pillars.bsp", "water.bsp", "doors.bsp"};
    for (int i = 0; i < 3; i++) {
        // The array is const, so each level is copied before textures are appended to it.
        BoxLevel level = levels[i];
        for (const char* texture : {"wall", "floor", "pillar", "step", "ramp", "ledge", "door", "*water", "*lowlight1"}) {
            BspWriterTexture t;
            t.name = texture;
            t.width = t.height = 16;
            level.textures.push_back(t);
        }
        level.room_textures[5] = "ceiling";
        Seed("fuzz_bsp", names[i], BoxCompiler_Compile(level));
    }

    for (int version : {ALIAS_VERSION, ALIAS_VERSION_EX}) {
        // The model must have at least two frames, because the frame group below copies frames 0
        // and 1.
        MdlWriterModel m = MdlWriter_Tetrahedron(version, 2);
        Seed("fuzz_mdl", "tetrahedron-" + std::to_string(version) + ".mdl", MdlWriter_Bytes(m));
        MdlWriterSkin skins;
        skins.type = 1;
        skins.intervals = {0.1f, 0.2f};
        // Both pictures of the group are copies of the first skin. The list needs as many entries
        // as there are intervals, here two.
        skins.skins = {m.skins[0].skins[0], m.skins[0].skins[0]};
        m.skins.push_back(skins);
        MdlWriterFrame frames;
        frames.type = 1;
        frames.intervals = {0.1f, 0.2f};
        frames.frames = {m.frames[0].frames[0], m.frames[1].frames[0]};
        m.frames.push_back(frames);
        // Written from the same model after the groups were appended, so this file keeps the
        // single skin and frames of the tetrahedron seed and has the groups behind them.
        Seed("fuzz_mdl", "groups-" + std::to_string(version) + ".mdl", MdlWriter_Bytes(m));
    }
    SprWriterSprite sprite;
    SprWriterFrame single;
    single.pictures.push_back(SprWriter_Picture(8, 4));
    SprWriterFrame group;
    group.type = 1;
    group.intervals = {0.1f, 0.2f};
    // The pictures of one group differ in size, 4 by 4 and 2 by 6, so a loader cannot take the
    // first one's size for both.
    group.pictures = {SprWriter_Picture(4, 4), SprWriter_Picture(2, 6)};
    sprite.frames = {single, group};
    Seed("fuzz_spr", "groups.spr", SprWriter_Bytes(sprite));

    // The sample game's own, smallest first, a few of each kind.
    int models = 0, sprites = 0;
    for (const PakMember& m : SampleFxArt_Members()) {
        // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
        const std::string name = m.name.substr(m.name.rfind('/') + 1);
        // The length test comes first because size() - 4 would wrap around for a shorter name.
        const bool is_model = name.size() > 4 && name.compare(name.size() - 4, 4, ".mdl") == 0;
        const bool is_sprite = name.size() > 4 && name.compare(name.size() - 4, 4, ".spr") == 0;
        // Large members are dropped before the counters below move, so they do not use up one of
        // the four places for their kind.
        if (m.data.size() > 64 * 1024) continue;
        if (is_model && models++ < 4) Seed("fuzz_mdl", name, m.data);
        if (is_sprite && sprites++ < 4) Seed("fuzz_spr", name, m.data);
    }
}

// Key sequences for fuzz_keys: a starting place byte (1 the console, 2 the
// main menu, 7 player setup, 14 the chat line), then key and down-flag pairs.
void KeySeeds() {
    const auto keys = [](uint8_t start, const std::string& typed, std::vector<int> extra) {
        std::vector<uint8_t> out{start};
        // Each character becomes a press and a release, four bytes. The unsigned type keeps
        // characters above 127 from turning negative.
        for (unsigned char c : typed) out.insert(out.end(), {c, 1, c, 0});
        for (int k : extra) out.insert(out.end(), {(uint8_t)k, 1, (uint8_t)k, 0});
        return out;
    };
    // The two backspaces remove "hi" before Enter. 14 typed characters and 7 further keys make 21
    // * 4 + 1 = 85 bytes.
    Seed("fuzz_keys", "console.key", keys(1, "bind x echo hi", {KEY_BACKSPACE, KEY_BACKSPACE, KEY_ENTER, KEY_UPARROW, KEY_UPARROW, KEY_DOWNARROW, KEY_TAB}));
    Seed("fuzz_keys", "menus.key", keys(2, "", {KEY_DOWNARROW, KEY_DOWNARROW, KEY_ENTER, KEY_DOWNARROW, KEY_ENTER, KEY_ESCAPE, KEY_UPARROW,
                                             KEY_ENTER, KEY_ESCAPE, KEY_ESCAPE}));
    Seed("fuzz_keys", "setup.key", keys(7, "", {KEY_DOWNARROW, KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE}));
    Seed("fuzz_keys", "chat.key", keys(14, "well met", {KEY_BACKSPACE, KEY_ENTER}));
}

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
    ClientMessageSeeds();
    WadSeeds();
    PakSeeds();
    CommandSeeds();
    VcrSeeds();
    DatagramSeeds();
    DemoSeeds();
    ServerMessageSeeds();
    LevelAndModelSeeds();
    KeySeeds();
    // 1 tells a calling script that at least one seed is bad; 2 above is kept for wrong usage.
    return failed ? 1 : 0;
}
