// The server-message parser: one whole message from net_message, command by
// command, into the client state. Entity updates and the reference frames are
// read in cl_ents.cpp; the readers of effects, particles, temporary entities
// and damage belong to their own modules.
//
// A read past the end returns -1 and the next command turn stops the message,
// so every index taken from a message is checked against its array (a -1 from
// a short message included) before it is used.
#include "client/cl_parse.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/cl_effects.h"
#include "client/view_shift.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/sys.h"
#include "core/zone.h"
#include "game/model.h"
#include "game/progs.h"
#include "game/protocol.h"
#include "game/server.h"
#include "net/net.h"
#include "render/r_part.h"
#include "render/render.h"
#include "screen/screen.h"
#include "sound/cd_audio.h"
#include "sound/sound.h"

// Turns one server message in net_message into changes of the client state. CL_ParseServerMessage
// takes a command byte per turn and hands over to a reader, which must consume exactly its own
// fields: no lengths are sent, so a wrong read shifts everything after it. The readers share the
// position MSG_ReadCount and the flag MSG_BadRead. CL_ReadServerInfo wipes the old level and fills
// the model and sound tables that later commands index, so it has to come before them. While it
// loads, CL_KeepaliveMessage borrows net_message and then puts it back.
int32_t largest_message_size;
const char* cl_plaque_text;
const char* cl_puzzle_list;
double cl_shownet_time;
float cl_keepalive_time;

namespace {

constexpr int MAX_SCOREBOARD = 16;
constexpr int NAME_SIZE = 128;  // model and sound names keep 127 characters
constexpr int PLAYER_CLASSES = 5;
constexpr int KEEPALIVE_SECONDS = 5;
constexpr int SEPARATOR_MAX = 79;

// Indexed by message type and used for the cl_shownet 2 listing. The assertion below catches a
// missing or extra name but not two names swapped.
const char* const svc_names[] = {
    "svc_bad", "svc_nop", "svc_disconnect", "svc_updatestat", "svc_version", "svc_setview", "svc_sound",
    "svc_time", "svc_print", "svc_stufftext", "svc_setangle", "svc_serverinfo", "svc_lightstyle",
    "svc_updatename", "svc_updatefrags", "svc_clientdata", "svc_stopsound", "svc_updatecolors", "svc_particle",
    "svc_damage", "svc_spawnstatic", "svc_raineffect", "svc_spawnbaseline", "svc_temp_entity", "svc_setpause",
    "svc_signonnum", "svc_centerprint", "svc_killedmonster", "svc_foundsecret", "svc_spawnstaticsound",
    "svc_intermission", "svc_finale", "svc_cdtrack", "svc_sellscreen", "svc_particle2", "svc_cutscene",
    "svc_midi_name", "svc_updateclass", "svc_particle3", "svc_particle4", "svc_set_view_flags",
    "svc_clear_view_flags", "svc_start_effect", "svc_end_effect", "svc_plaque", "svc_particle_explosion",
    "svc_set_view_tint", "svc_reference", "svc_clear_edicts", "svc_update_inv", "svc_setangle_interpolate",
    "svc_update_kingofhill", "svc_toggle_statbar", "svc_sound_update_pos",
};
constexpr int SVC_NAME_COUNT = (int)(sizeof svc_names / sizeof svc_names[0]);
static_assert(SVC_NAME_COUNT == svc_sound_update_pos + 1, "one name per message type");

// Where each class's block of the player colour data starts, past its first 256 bytes.
constexpr int32_t CLASS_BLOCK_OFFSET[PLAYER_CLASSES + 1] = {0, 7168, 0, 3584, 7168, 7168};
constexpr int32_t PLAYER_COLOURS_SKIP = 256;
// A block is 12 rows of 256 bytes, 3072 in all. Class 3 therefore starts at 256 + 3584 = 3840 and
// ends at byte 6911.
constexpr int32_t CLASS_BLOCK_ROWS = 12;  // top marks, bottom marks, colours 1..10


// The names of the server info being read; too large for the stack.
char model_names[MAX_PRECACHE][NAME_SIZE];
// Slot 0 stays unused in both name tables, because the server's lists are numbered from 1.
char sound_names[MAX_PRECACHE][NAME_SIZE];

// net_message as it was before the keep-alive loop read other messages.
uint8_t keepalive_saved_data[NET_MAXMESSAGE];

// Cuts the text to size - 1 characters and terminates it. The fixed "%s" keeps percent signs in
// server text from being taken as a format.
void CopyText(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text); }

// Marked noreturn so that the default case of the dispatch can end without a break; this relies on
// Host_Error not returning.
[[noreturn]] void Illegible() { Host_Error("CL_ParseServerMessage: Illegible server message\n"); }

// The limit is the level's own cl.maxclients, not MAX_SCOREBOARD. Before a server info has been
// read it is 0, so any slot is refused while cl.scores is still null. The -1 of a short read is
// refused as well.
PlayerScore* ScoreSlot(int32_t slot, const char* message) {
    if (slot < 0 || slot >= cl.maxclients) Host_Error("%s", message);
    return &cl.scores[slot];
}

// Runs before the caller narrows the number to 16 bits, so an out-of-range value is refused rather
// than wrapped.
int32_t CheckBaselineModel(int32_t index) {
    if (index < 0 || index >= MAX_PRECACHE) Host_Error("CL_ReadBaseline: bad modnum %i", index);
    return index;
}

// Checks the value but not the index, which the caller has to keep within cl.stats: svc_updatestat
// tests it first, and CL_ReadClientData passes a constant.
void SetStat(int32_t index, int32_t value) {
    // The view draws model_precache[STAT_GUNMODEL] as the weapon.
    if (index == STAT_GUNMODEL && (value < 0 || value >= MAX_PRECACHE))
        Host_Error("CL_ParseServerMessage: bad weapon model %i", value);
    cl.stats[index] = value;
}

// Into (-180, 180]: first [0, 360) by whole turns, then one turn off above 180.
float WrapHalfTurn(float angle) {
    // fmodf keeps the sign of its argument, so a negative angle needs a turn added: -190 becomes
    // 170. Above 180 a turn comes off, so 270 becomes -90, while 180 itself stays.
    angle = fmodf(angle, 360.0f);
    if (angle < 0) angle += 360.0f;
    if (angle > 180.0f) angle -= 360.0f;
    return angle;
}

void ReadCoords(float* v) {
    for (int i = 0; i < 3; i++) v[i] = MSG_ReadCoord();
}

void ParseLightStyle() {
    const int32_t style = MSG_ReadByte();
    if (style < 0 || style >= MAX_CLIENT_LIGHTSTYLES) Sys_FatalError("svc_lightstyle > MAX_LIGHTSTYLES");
    LightStyle* ls = &cl_lightstyles[style];
    CopyText(ls->map, sizeof ls->map, MSG_ReadString());
    // Measured on the stored copy rather than the message, so it counts the characters that fitted
    // into map.
    ls->length = (int32_t)strlen(ls->map);
}

void ParseSetView() {
    const int32_t entity = MSG_ReadShort();
    if (entity < 0 || entity >= MAX_CLIENT_ENTITIES) Host_Error("svc_setview: %i is an invalid entity", entity);
    cl.viewentity = entity;
    // The view named while signing on is the player's own entity; one sent
    // in play is a camera, and the player's sounds stay with the player.
    if (cls.signon < SIGNONS) cl.player_entity = entity;
}

void ParseSetPause() {
    cl.paused = MSG_ReadByte();
    if (cl.paused) {
        CDAudio_Pause();
        VID_HandlePause(1);
    } else {
        CDAudio_Resume();
        VID_HandlePause(0);
    }
}

void ParseSignon() {
    const int32_t stage = MSG_ReadByte();
    // Stages have to rise. A repeated or lower stage is an error, as is the -1 of a short read,
    // but a jump from 1 to 3 is accepted.
    if (stage <= cls.signon) Host_Error("Received signon %i when at %i", stage, cls.signon);
    // Stored before the reply, because CL_SignonReply picks its answer from cls.signon.
    cls.signon = stage;
    CL_SignonReply();
}

// Both bytes are read before the music setting is looked at, so the next command is found even
// when no CD track is played.
void ParseCdTrack() {
    cl.cdtrack = MSG_ReadByte();
    cl.looptrack = MSG_ReadByte();
    // A nonzero result means the texts differ, so any setting other than "cd" stops the CD.
    if (COM_Strcasecmp(bgmtype.text, "cd")) {
        CDAudio_Stop();
        return;
    }
    // A forced track replaces the server's choice only while a demo is played or recorded, and
    // only if it is not -1.
    const bool forced = (cls.demoplayback || cls.demorecording) && cls.forcetrack != -1;
    CDAudio_Play((uint8_t)(forced ? cls.forcetrack : cl.cdtrack), true);
}

void ParseUpdateClass() {
    const int32_t slot = MSG_ReadByte();
    const int32_t player_class = MSG_ReadByte();
    SB_MarkChanged();
    PlayerScore* score = ScoreSlot(slot, "CL_ParseServerMessage: svc_updateclass > MAX_SCOREBOARD");
    // Any class is kept; only 1..5 pick a block of the player colour data,
    // and the readers of the class skip the others.
    score->playerclass = (float)player_class;
    // The class picks the block of colour data, so the player's table has to be rebuilt when it
    // changes.
    CL_NewTranslation(slot);
}

void ParseSoundUpdatePos() {
    // Entity and channel share one short, with the channel in the low three bits: 83 is entity 10,
    // channel 3. The sound start and stop messages use the same packing.
    const int32_t word = MSG_ReadShort();
    const int32_t entity = word >> 3;
    Vec3 position;
    ReadCoords(position);
    if (entity > MAX_CLIENT_ENTITIES) Host_Error("svc_sound_update_pos: ent = %i", entity);
    S_SetSoundOrigin(entity, word & 7, position);
}

void ParseStopSound() {
    const int32_t word = MSG_ReadShort();
    S_StopSound(word >> 3, word & 7);
}

// Prints a rule as wide as the console, kept between 2 and 79 characters. The buffer has 81 bytes:
// at width 79 the newline lands on index 79 and the terminator on index 80.
void PrintSeparator() {
    char line[SEPARATOR_MAX + 2];
    int32_t width = Con_LineWidth < SEPARATOR_MAX ? Con_LineWidth : SEPARATOR_MAX;
    // Below 2 the memset length, width - 2, would turn negative and become a huge size_t. At
    // exactly 2 the line is just its two end characters.
    if (width < 2) width = 2;
    line[0] = 29;
    memset(line + 1, 30, (size_t)width - 2);
    line[width - 1] = 31;
    line[width] = '\n';
    line[width + 1] = 0;
    Con_Printf("%s", line);
}

void RedrawLoadingStep() {
    // Without precache, CL_ReadServerInfo sets no step total, so there is no progress to draw.
    if (!precache.value) return;
    loading_steps_done++;
    VID_RedrawLoadingProgress();
}

}  // namespace

// ---- Entities, scoreboard ----------------------------------------------------------------

ClientEntity* CL_EntityNum(int32_t number) {
    if (number < 0 || number >= MAX_CLIENT_ENTITIES) Host_Error("CL_EntityNum: %i is an invalid number", number);
    while (cl.num_entities <= number) {
        cl_entities[cl.num_entities].colormap = vid.colour_map;
        cl.num_entities++;
    }
    return &cl_entities[number];
}

// Rebuilds a player's colour table of 64 rows by 256 columns. It starts as a copy of the normal
// colour map, then the columns marked as top or bottom are replaced by the chosen colours. Call it
// after a change of colours or class, since the table depends on both.
void CL_NewTranslation(int32_t slot) {
    if (slot < 0 || slot >= cl.maxclients) Sys_FatalError("CL_NewTranslation: slot > cl.maxclients");
    PlayerScore* score = &cl.scores[slot];
    const int32_t player_class = COM_SaturateInt(score->playerclass);
    // Class 0 leaves the table untouched. Other classes outside 1 to 5 get as far as the memcpy
    // and keep the plain copy.
    if (player_class == 0) return;
    uint8_t* dest = score->translations;
    const uint8_t* source = vid.colour_map;
    if (!source) return;
    memcpy(dest, source, sizeof score->translations);

    int32_t top = (score->colors >> 4) & 15;
    int32_t bottom = score->colors & 15;
    if (top > 11 || bottom > 11) Con_Printf("Invalid Player Color: %d,%d\n", top, bottom);
    // The block has rows for colours 1 to 10. Anything higher becomes 0, and the loop below leaves
    // the normal colours in place for 0.
    if (top > 10) top = 0;
    if (bottom > 10) bottom = 0;

    if (player_class < 1 || player_class > PLAYER_CLASSES) return;
    const int32_t start = PLAYER_COLOURS_SKIP + CLASS_BLOCK_OFFSET[player_class];
    // The whole block must lie inside the loaded data: class 3 needs 256 + 3584 + 3072 = 6912
    // bytes. If it does not, the plain copy stands.
    if (!R_PlayerColours || R_PlayerColoursLength < start + CLASS_BLOCK_ROWS * 256) return;
    const uint8_t* block = R_PlayerColours + start;
    const uint8_t* top_marks = block;
    const uint8_t* bottom_marks = block + 256;
    // Rows 0 and 1 of the block are the marks, so colour n sits in row 1 + n: colour 1 in row 2,
    // colour 10 in row 11, the last.
    const uint8_t* top_colour = block + (1 + top) * 256;
    const uint8_t* bottom_colour = block + (1 + bottom) * 256;
    for (int row = 0; row < 64; row++, dest += 256, source += 256) {
        for (int j = 0; j < 256; j++) {
            // A mark of 255 means the column does not belong to this part. The replacement comes
            // from the same row of the colour map. Bottom is written after top, so it wins where
            // both mark a column.
            if (top && top_marks[j] != 255) dest[j] = source[top_colour[j]];
            if (bottom && bottom_marks[j] != 255) dest[j] = source[bottom_colour[j]];
        }
    }
}

// ---- Readers ----------------------------------------------------------------------------

void CL_ReadBaseline(ClientEntity* ent) {
    EntitySnapshot* b = &ent->baseline;
    b->modelindex = (int16_t)CheckBaselineModel(MSG_ReadShort());
    b->frame = (uint8_t)MSG_ReadByte();
    b->colormap = (uint8_t)MSG_ReadByte();
    b->skin = (uint8_t)MSG_ReadByte();
    b->scale = (uint8_t)MSG_ReadByte();
    b->drawflags = (uint8_t)MSG_ReadByte();
    b->abslight = (uint8_t)MSG_ReadByte();
    for (int i = 0; i < 3; i++) {
        b->origin[i] = MSG_ReadCoord();
        b->angles[i] = MSG_ReadAngle();
    }
}

// Takes the next free slot and copies the baseline just read into the fields used for drawing. The
// fragments are added last, once model, origin and angles are set.
void CL_ReadStaticEntity() {
    if (cl.num_statics >= MAX_STATIC_ENTITIES) Host_Error("Too many static entities");
    ClientEntity* ent = &cl_static_entities[cl.num_statics++];
    CL_ReadBaseline(ent);
    const EntitySnapshot& b = ent->baseline;
    ent->model = cl.model_precache[b.modelindex];
    ent->frame = b.frame;
    ent->skin = b.skin;
    ent->effects = 0;
    ent->scale = b.scale;
    ent->drawflags = b.drawflags;
    ent->abslight = b.abslight;
    ent->colormap = vid.colour_map;
    memcpy(ent->origin, b.origin, sizeof ent->origin);
    memcpy(ent->angles, b.angles, sizeof ent->angles);
    R_AddEntityFragments(ent);
}

void CL_ReadStaticSound() {
    Vec3 origin;
    ReadCoords(origin);
    const int32_t number = MSG_ReadShort();
    const int32_t volume = MSG_ReadByte();
    const int32_t attenuation = MSG_ReadByte();
    // The checks wait until all fields are read. A sound that has no entry in the table is skipped
    // quietly, and the read position then already stands at the next command.
    if (number < 0 || number >= MAX_PRECACHE) Host_Error("CL_ReadStaticSound: bad sound number %i", number);
    sfx_t* sfx = cl.sound_precache[number];
    if (!sfx) return;
    S_StaticSound(sfx, origin, (float)volume, (float)attenuation);
}

void CL_ReadPlaque() {
    const int32_t index = MSG_ReadShort();
    cl_plaque_text = nullptr;
    if (index >= 1 && index <= pr_string_table.count) cl_plaque_text = PR_TableLine(&pr_string_table, index - 1);
}

void CL_ReadParticleExplosion() {
    Vec3 origin;
    ReadCoords(origin);
    const int32_t colour = MSG_ReadShort();
    const int32_t radius = MSG_ReadShort();
    const int32_t count = MSG_ReadShort();
    R_SpawnColouredExplosion(origin, colour, radius, count);
}

void CL_ReadRainEffect() {
    Vec3 origin, extent;
    ReadCoords(origin);
    ReadCoords(extent);
    // The speeds travel in the angle encoding and are converted to whole numbers here. The two
    // reads stay separate statements because x comes before y in the message.
    const int32_t x_speed = COM_SaturateInt(MSG_ReadAngle());
    const int32_t y_speed = COM_SaturateInt(MSG_ReadAngle());
    const int32_t colour = MSG_ReadShort();
    const int32_t count = MSG_ReadShort();
    R_SpawnRain(origin, extent, x_speed, y_speed, colour, count);
}

void CL_ParseStartSoundPacket() {
    const int32_t mask = MSG_ReadByte();
    const int32_t volume = (mask & SPF_VOLUME) ? MSG_ReadByte() : 255;
    const float attenuation = (mask & SPF_ATTENUATION) ? MSG_ReadByte() / 64.0f : 1.0f;
    const int32_t word = MSG_ReadShort();
    int32_t number = MSG_ReadByte();
    // The number is sent as one byte, and the flag lifts it by 255: a byte of 10 then means sound
    // 265.
    if (mask & SPF_HIGHSOUND) number += 255;
    Vec3 position;
    ReadCoords(position);
    const int32_t entity = word >> 3;
    if (entity > MAX_CLIENT_ENTITIES) Host_Error("CL_ParseStartSoundPacket: ent = %i", entity);
    if (number < 0 || number >= MAX_PRECACHE) Host_Error("CL_ParseStartSoundPacket: bad sound number %i", number);
    S_StartSound(entity, word & 7, cl.sound_precache[number], position, volume / 255.0f, attenuation);
}

// The bits say which fields follow, in the fixed order read here. A field left out keeps its old
// value, except onground and inwater: these are the bits themselves, so a clear bit sets them to
// 0.
void CL_ReadClientData(int32_t bits) {
    if (bits & CD_VIEWHEIGHT) cl.viewheight = (float)MSG_ReadChar();
    if (bits & CD_IDEALPITCH) cl.idealpitch = (float)MSG_ReadChar();
    if (bits & CD_IDEALROLL) cl.idealroll = (float)MSG_ReadChar();
    // The last velocity moves to the older slot with each such message, even if no new component
    // follows; both slots then hold the same value for that axis.
    memcpy(cl.mvelocity[1], cl.mvelocity[0], sizeof cl.mvelocity[1]);
    for (int i = 0; i < 3; i++) {
        if (bits & (CD_PUNCH1 << i)) cl.punchangle[i] = (float)MSG_ReadChar();
        // Velocity is sent in steps of 16 units: 20 means 320, and a signed byte spans -2048 to
        // 2032. The shift by i expects the three axis flags to be neighbouring bits.
        if (bits & (CD_VELOCITY1 << i)) cl.mvelocity[0][i] = MSG_ReadChar() * 16.0f;
    }
    cl.onground = (bits & CD_ONGROUND) ? 1 : 0;
    cl.inwater = (bits & CD_INWATER) ? 1 : 0;
    if (bits & CD_GUNFRAME) cl.stats[STAT_GUNFRAME] = MSG_ReadByte();
    if (bits & CD_STAT4) {
        cl.stats[4] = MSG_ReadByte();
        SB_MarkChanged();
    }
    if (bits & CD_GUNMODEL) {
        SetStat(STAT_GUNMODEL, MSG_ReadShort());
        SB_MarkChanged();
    }
}

namespace {

// How one inventory bit arrives and where it goes.
enum InvKind : uint8_t { INV_BYTE, INV_SHORT, INV_LONG, INV_FLOAT, INV_ITEM, INV_CAMERA, INV_PUZZLE, INV_OBJECTIVE };
// The kind decides which array target indexes; INV_CAMERA does not use it.
struct InvField {
    InvKind kind;
    int16_t target;  // player_vars element, item, puzzle or objective number
};

// The position in the table is the bit number in the first word, and the fields arrive in that
// order. Bit 10 is item 0 and bit 24 is item 14, so moving an entry changes the message format and
// the two masks below.
constexpr InvField INVENTORY_WORD1[32] = {
    {INV_SHORT, 90},  {INV_BYTE, 100}, {INV_BYTE, 101}, {INV_BYTE, 102}, {INV_BYTE, 104}, {INV_BYTE, 103},
    {INV_BYTE, 87},   {INV_BYTE, 93},  {INV_BYTE, 94},  {INV_LONG, 105}, {INV_ITEM, 0},   {INV_ITEM, 1},
    {INV_ITEM, 2},    {INV_ITEM, 3},   {INV_ITEM, 4},   {INV_ITEM, 5},   {INV_ITEM, 6},   {INV_ITEM, 7},
    {INV_ITEM, 8},    {INV_ITEM, 9},   {INV_ITEM, 10},  {INV_ITEM, 11},  {INV_ITEM, 12},  {INV_ITEM, 13},
    {INV_ITEM, 14},   {INV_FLOAT, 176}, {INV_FLOAT, 177}, {INV_BYTE, 41}, {INV_CAMERA, 0}, {INV_FLOAT, 178},
    {INV_BYTE, 179},  {INV_FLOAT, 173},
};
// The second word has room for 32 bits, but bits 24 to 31 have no field here and are ignored.
constexpr int INVENTORY_WORD2_COUNT = 24;
constexpr InvField INVENTORY_WORD2[INVENTORY_WORD2_COUNT] = {
    {INV_FLOAT, 174}, {INV_BYTE, 96},   {INV_BYTE, 97},   {INV_BYTE, 98},   {INV_BYTE, 99},   {INV_BYTE, 106},
    {INV_BYTE, 107},  {INV_BYTE, 108},  {INV_BYTE, 109},  {INV_FLOAT, 110}, {INV_FLOAT, 111}, {INV_PUZZLE, 0},
    {INV_PUZZLE, 1},  {INV_PUZZLE, 2},  {INV_PUZZLE, 3},  {INV_PUZZLE, 4},  {INV_PUZZLE, 5},  {INV_PUZZLE, 6},
    {INV_PUZZLE, 7},  {INV_SHORT, 91},  {INV_BYTE, 95},   {INV_FLOAT, 141}, {INV_OBJECTIVE, 0}, {INV_OBJECTIVE, 1},
};
constexpr uint32_t INV_STATUSBAR_BITS = 0x01FFFFFFu;  // bits 0..24 of the first word
constexpr uint32_t INV_ITEM_BITS = 0x01FFFC00u;       // bits 10..24

// Reads exactly one value per field, in the width its kind asks for. The target is not checked,
// because it comes from the constant tables above.
void ReadInventoryField(const InvField& f) {
    float* vars = cl.player_vars.v;
    switch (f.kind) {
    case INV_BYTE: vars[f.target] = (float)MSG_ReadByte(); break;
    case INV_SHORT: vars[f.target] = (float)MSG_ReadShort(); break;
    // A float holds whole numbers exactly up to 16777216; beyond that the value is rounded.
    case INV_LONG: vars[f.target] = (float)MSG_ReadLong(); break;
    case INV_FLOAT: vars[f.target] = MSG_ReadFloat(); break;
    case INV_ITEM: cl.item_counts[f.target] = (float)MSG_ReadByte(); break;
    case INV_CAMERA: cl.camera_mode = MSG_ReadByte(); break;
    case INV_PUZZLE:
        snprintf(cl.puzzle_names[f.target], sizeof cl.puzzle_names[f.target], "%.9s", MSG_ReadString());
        break;
    case INV_OBJECTIVE: cl.objectives[f.target] = (uint32_t)MSG_ReadLong(); break;
    }
}

}  // namespace

// The first byte marks which bytes of the two words follow, low four bits for the first word, high
// four for the second. Marks 0x12 followed by 0x04 and 0x01 give the words 0x400 and 0x1: bit 10
// of the first reads item 0, bit 0 of the second reads element 174.
void CL_ReadInventory() {
    const int32_t marks = MSG_ReadByte();
    uint32_t words[2] = {0, 0};
    for (int w = 0; w < 2; w++)
        for (int b = 0; b < 4; b++)
            if (marks & (1 << (4 * w + b))) words[w] |= (uint32_t)(MSG_ReadByte() & 0xff) << (8 * b);
    for (int bit = 0; bit < 32; bit++)
        if (words[0] & (1u << bit)) ReadInventoryField(INVENTORY_WORD1[bit]);
    for (int bit = 0; bit < INVENTORY_WORD2_COUNT; bit++)
        if (words[1] & (1u << bit)) ReadInventoryField(INVENTORY_WORD2[bit]);
    if (words[0] & INV_STATUSBAR_BITS) SB_MarkChanged();
    // The item order depends on the item counts, so it is rebuilt when at least one of them
    // arrived, after all fields are stored.
    if (words[0] & INV_ITEM_BITS) SB_RebuildInventoryOrder();
}

// Turns the view an eighth of the way to the target, by the shorter direction. From 170 to -170
// the raw difference is -340, which wraps to 20, so the step is 2.5 and the new angle 172.5.
void CL_ReadAngleInterpolate() {
    float target[3];
    for (int i = 0; i < 3; i++) target[i] = MSG_ReadAngle();
    for (int i = 0; i < 3; i++) {
        const float current = WrapHalfTurn(cl.viewangles[i]);
        const float difference = WrapHalfTurn(WrapHalfTurn(target[i]) - current);
        cl.viewangles[i] = WrapHalfTurn(current + difference / 8);
    }
}

// ---- The level start ---------------------------------------------------------------------

void CL_ReadServerInfo() {
    Con_DevPrintf("Serverinfo packet received.\n");
    // This has to come before anything is stored, because it wipes cl along with the tables filled
    // below.
    CL_ResetLevelState();
    // Both lived on the level memory just released.
    cl_plaque_text = nullptr;
    cl_puzzle_list = nullptr;

    const int32_t protocol = MSG_ReadLong();
    if (protocol != GAME_PROTOCOL) {
        Con_Printf("Server returned version %i, not %i", protocol, GAME_PROTOCOL);
        return;
    }
    const int32_t maxclients = MSG_ReadByte();
    if (maxclients < 1 || maxclients > MAX_SCOREBOARD) {
        Con_Printf("Bad maxclients (%u) from server\n", (unsigned)maxclients);
        return;
    }
    cl.maxclients = maxclients;
    // Allocated after the reset, so the scores last until the level memory is next released.
    // maxclients is checked first because it sets the size.
    cl.scores = static_cast<PlayerScore*>(Hunk_Alloc((int64_t)maxclients * (int64_t)sizeof(PlayerScore), "scores"));
    cl.gametype = MSG_ReadByte();
    // The extra short is in the message for game type 1 alone. Reading it for another type would
    // eat the start of the level name.
    if (cl.gametype == 1) sv_kingofhill = MSG_ReadShort();
    CopyText(cl.levelname, sizeof cl.levelname, MSG_ReadString());

    Con_Printf("\n\n");
    PrintSeparator();
    Con_Printf("%c%s\n", 2, cl.levelname);

    int32_t nummodels = 1;
    // The list ends at an empty name. Counting starts at 1, so nummodels ends one above the last
    // slot used: three names give 4. The empty name is tested before the limit, so a list that
    // fills the table exactly is accepted.
    for (;; nummodels++) {
        const char* name = MSG_ReadString();
        if (!name[0]) break;
        if (nummodels == MAX_PRECACHE) {
            Con_Printf("Server sent too many model precaches\n");
            return;
        }
        CopyText(model_names[nummodels], NAME_SIZE, name);
        Mod_TouchModel(model_names[nummodels]);
    }
    int32_t numsounds = 1;
    for (;; numsounds++) {
        const char* name = MSG_ReadString();
        if (!name[0]) break;
        if (numsounds == MAX_PRECACHE) {
            Con_Printf("Server sent too many sound precaches\n");
            return;
        }
        CopyText(sound_names[numsounds], NAME_SIZE, name);
        S_TouchSound(sound_names[numsounds]);
    }

    // Everything the client draws stands in the world: a level without one
    // would reach the renderer as no model at all.
    if (nummodels < 2) Host_Error("CL_ReadServerInfo: the server sent no world model");
    if (precache.value) {
        loading_steps_total = nummodels + numsounds;
        // The count then rises by one for each model after the world and for each sound.
        loading_steps_done = 1;
        loading_stage = 2;
    }

    for (int32_t i = 1; i < nummodels; i++) {
        // The world goes through Mod_FindAndLoad whatever precache says; its type is checked just
        // below. For the other models the setting picks the call.
        if (i == 1 || precache.value) cl.model_precache[i] = Mod_FindAndLoad(model_names[i], 0);
        else cl.model_precache[i] = Mod_ForName(model_names[i]);
        if (!cl.model_precache[i]) {
            if (i == 1) Host_Error("CL_ReadServerInfo: world model %s not found", model_names[i]);
            Con_Printf("Model %s not found\n", model_names[i]);
            return;
        }
        // The renderer walks the world's nodes and leaves: only a level has them.
        if (i == 1 && cl.model_precache[1]->type != MODEL_BRUSH)
            Host_Error("CL_ReadServerInfo: world model %s is not a level", model_names[1]);
        if (i >= 2) {
            RedrawLoadingStep();
            // Called after each item rather than once at the end, so that a long load does not
            // leave the server without a word from the client.
            CL_KeepaliveMessage();
        }
    }
    // The class models are requested whether or not the server listed them. The result is not
    // looked at, so a missing one does not stop the level from starting.
    for (const char* name :
         {"models/paladin.mdl", "models/crusader.mdl", "models/necro.mdl", "models/assassin.mdl", "models/succubus.mdl"})
        Mod_ForName(name);

    S_PrecacheBegin();
    for (int32_t i = 1; i < numsounds; i++) {
        cl.sound_precache[i] = S_PrecacheSound(sound_names[i]);
        RedrawLoadingStep();
        CL_KeepaliveMessage();
    }
    S_PrecacheEnd();
    loading_steps_total = 0;
    loading_stage = 0;

    // Entity 0 gets the world model before R_PrepareNewMap runs.
    cl.worldmodel = cl.model_precache[1];
    cl_entities[0].model = cl.worldmodel;
    R_PrepareNewMap();

    if (!SV_State.active) {
        PR_LoadStrings();
        PR_LoadInfoStrings();
    }
    cl_puzzle_list = reinterpret_cast<const char*>(COM_LoadHunkFile("puzzles.txt"));
    Hunk_Check();
    Host_NoclipActive = 0;
}

// Called between loads. With a local server or a demo there is no remote server to keep waiting.
// Otherwise it drains what has arrived, restores the message being parsed, and sends a keepalive
// if the last one is old enough.
void CL_KeepaliveMessage() {
    if (SV_State.active || cls.demoplayback) return;

    // The server info being read stays where it was, read position included.
    const sizebuf saved = net_message;
    const int32_t saved_count = MSG_ReadCount;
    const int32_t saved_bad = MSG_BadRead;
    // The struct copy above saves the buffer's fields, not the bytes they point to, and
    // CL_GetMessage fills net_message again. The size is held between 0 and the save buffer's
    // length, because a negative one would become huge in the memcpy.
    int32_t saved_size = net_message.cursize;
    if (saved_size < 0) saved_size = 0;
    if (saved_size > (int32_t)sizeof keepalive_saved_data) saved_size = (int32_t)sizeof keepalive_saved_data;
    if (saved_size) memcpy(keepalive_saved_data, net_message.data, (size_t)saved_size);

    for (;;) {
        const int ret = CL_GetMessage();
        if (ret == 0) break;
        // 1 is a full message, which cannot be handled in the middle of the server info. 2 is a
        // datagram, accepted if it starts with svc_nop, and 0 means nothing more is waiting.
        if (ret == 1) Host_Error("CL_KeepaliveMessage: received a message");
        if (ret != 2) Host_Error("CL_KeepaliveMessage: CL_GetMessage failed");
        MSG_BeginReading();
        if (MSG_ReadByte() != svc_nop) Host_Error("CL_KeepaliveMessage: datagram wasn't a nop");
    }

    // The buffer record is restored first, so the bytes go back to the right place. The read
    // position follows, since MSG_BeginReading has moved it; without it the server info would be
    // read on from the wrong byte.
    net_message = saved;
    if (saved_size) memcpy(net_message.data, keepalive_saved_data, (size_t)saved_size);
    MSG_ReadCount = saved_count;
    MSG_BadRead = saved_bad;

    const float now = (float)Sys_Seconds();
    // At least five seconds lie between two keepalives: after one at 12.0, a call at 16.9 returns
    // here and one at 17.0 sends.
    if (now - cl_keepalive_time < KEEPALIVE_SECONDS) return;
    cl_keepalive_time = now;
    Con_Printf("--> client to server keepalive\n");
    MSG_WriteByte(&cls.message, clc_keepalive);
    // Sends the whole of cls.message, so commands that were already queued go out along with the
    // keepalive.
    NET_SendMessage(cls.netcon, &cls.message);
    SZ_Clear(&cls.message);
}

// ---- The dispatch ------------------------------------------------------------------------

void CL_ParseServerMessage() {
    if (net_message.cursize > largest_message_size) largest_message_size = net_message.cursize;
    if (cl_shownet.value == 1) {
        Con_Printf("Time: %2.2f Pck: %i ", Host_RealTime - cl_shownet_time, net_message.cursize);
        cl_shownet_time = Host_RealTime;
    } else if (cl_shownet.value == 2) {
        Con_Printf("------------------\n");
    }

    // svc_clientdata sets this again when its bit is present, so after a message without client
    // data the player counts as off the ground.
    cl.onground = 0;
    MSG_BeginReading();

    int32_t updates = 0;
    int32_t update_bytes = 0;
    for (;;) {
        // Tested before the next command byte is read. A reader that ran past the end is caught
        // here, while a message that ends exactly after a command gives -1 below and leaves the
        // loop normally.
        if (MSG_BadRead) Host_Error("CL_ParseServerMessage: Bad server message");
        const int32_t cmd = MSG_ReadByte();
        if (cmd == -1) break;

        // The top bit marks an entity update, and the other seven bits are its first flags: 0x85
        // calls CL_ParseModel with 5.
        if (cmd & 0x80) {
            if (cl_shownet.value == 2) Con_Printf("%3i:%s\n", MSG_ReadCount - 1, "fast update");
            const int32_t start = MSG_ReadCount;
            CL_ParseModel(cmd & 0x7f);
            updates++;
            // The extra 1 is the command byte, which was read before start was taken.
            update_bytes += MSG_ReadCount - start + 1;
            continue;
        }
        if (cl_shownet.value == 2 && cmd < SVC_NAME_COUNT) Con_Printf("%3i:%s\n", MSG_ReadCount - 1, svc_names[cmd]);

        switch (cmd) {
        case svc_nop: break;
        // No break follows, so this relies on Host_EndGame not returning; otherwise control would
        // run on into svc_updatestat.
        case svc_disconnect: Host_EndGame("Server disconnected\n");
        case svc_updatestat: {
            const int32_t index = MSG_ReadByte();
            if (index < 0 || index >= CL_STAT_COUNT) Sys_FatalError("svc_updatestat: %i is invalid", index);
            SetStat(index, MSG_ReadLong());
            break;
        }
        case svc_version: {
            const int32_t version = MSG_ReadLong();
            if (version != GAME_PROTOCOL)
                Host_Error("CL_ParseServerMessage: Server is protocol %i instead of %i\n", version, GAME_PROTOCOL);
            break;
        }
        case svc_setview: ParseSetView(); break;
        case svc_sound: CL_ParseStartSoundPacket(); break;
        case svc_time:
            // Keeps the last two server times, the newest in mtime[0], so the old one has to move
            // before the read.
            cl.mtime[1] = cl.mtime[0];
            cl.mtime[0] = MSG_ReadFloat();
            break;
        case svc_print: {
            // The string is read even when the intro demo hides it, so that the next command is
            // found.
            const char* text = MSG_ReadString();
            if (!cl_intro_demo) Con_Printf("%s", text);
            break;
        }
        // The text joins the command buffer and is not carried out inside this loop.
        case svc_stufftext: Cbuf_AddText(MSG_ReadString()); break;
        case svc_setangle:
            for (int i = 0; i < 3; i++) cl.viewangles[i] = MSG_ReadAngle();
            break;
        case svc_serverinfo:
            CL_ReadServerInfo();
            vid.view_changed = 1;
            break;
        case svc_lightstyle: ParseLightStyle(); break;
        case svc_updatename: {
            SB_MarkChanged();
            const int32_t slot = MSG_ReadByte();
            PlayerScore* score = ScoreSlot(slot, "CL_ParseServerMessage: svc_updatename > MAX_SCOREBOARD");
            CopyText(score->name, sizeof score->name, MSG_ReadString());
            break;
        }
        case svc_updatefrags: {
            SB_MarkChanged();
            const int32_t slot = MSG_ReadByte();
            PlayerScore* score = ScoreSlot(slot, "CL_ParseServerMessage: svc_updatefrags > MAX_SCOREBOARD");
            score->frags = MSG_ReadShort();
            break;
        }
        case svc_clientdata: CL_ReadClientData(MSG_ReadShort()); break;
        case svc_stopsound: ParseStopSound(); break;
        case svc_updatecolors: {
            SB_MarkChanged();
            const int32_t slot = MSG_ReadByte();
            PlayerScore* score = ScoreSlot(slot, "CL_ParseServerMessage: svc_updatecolors > MAX_SCOREBOARD");
            score->colors = MSG_ReadByte();
            CL_NewTranslation(slot);
            break;
        }
        case svc_particle: R_ParseParticle(); break;
        case svc_damage: V_ReadDamage(); break;
        case svc_spawnstatic: CL_ReadStaticEntity(); break;
        case svc_raineffect: CL_ReadRainEffect(); break;
        // CL_EntityNum checks the number and makes the slot part of the entity count before the
        // baseline is read into it.
        case svc_spawnbaseline: CL_ReadBaseline(CL_EntityNum(MSG_ReadShort())); break;
        case svc_temp_entity: CL_ParseTEnt(); break;
        case svc_setpause: ParseSetPause(); break;
        case svc_signonnum: ParseSignon(); break;
        case svc_centerprint: SCR_StartCenterText(MSG_ReadString()); break;
        case svc_killedmonster: cl.stats[STAT_MONSTERSKILLED]++; break;
        case svc_foundsecret: cl.stats[STAT_SECRETSFOUND]++; break;
        case svc_spawnstaticsound: CL_ReadStaticSound(); break;
        case svc_intermission:
            cl.intermission = MSG_ReadByte();
            // Fixed when the message arrives, so the time shown does not grow as cl.time runs on.
            cl.completed_time = COM_SaturateInt(cl.time);
            vid.view_changed = 1;
            break;
        case svc_cdtrack: ParseCdTrack(); break;
        case svc_particle2: R_ParseParticle2(); break;
        case svc_midi_name: CopyText(cl.midi_name, sizeof cl.midi_name, MSG_ReadString()); break;
        case svc_updateclass: ParseUpdateClass(); break;
        case svc_particle3: R_ParseParticle3(); break;
        case svc_particle4: R_ParseParticle4(); break;
        case svc_set_view_flags: cl.viewent.drawflags |= MSG_ReadByte(); break;
        case svc_clear_view_flags: cl.viewent.drawflags &= ~MSG_ReadByte(); break;
        case svc_start_effect: CL_ParseEffect(); break;
        case svc_end_effect: CL_ParseEndEffectMsg(); break;
        case svc_plaque: CL_ReadPlaque(); break;
        case svc_particle_explosion: CL_ReadParticleExplosion(); break;
        case svc_set_view_tint: cl.viewent.colorshade = MSG_ReadByte(); break;
        case svc_reference: CL_ParseReference(); break;
        case svc_clear_edicts: CL_ParseClearEdicts(); break;
        case svc_update_inv: CL_ReadInventory(); break;
        case svc_setangle_interpolate: CL_ReadAngleInterpolate(); break;
        // The value is sent one higher than it is stored, so 0 gives -1 and 3 gives 2.
        case svc_update_kingofhill: sv_kingofhill = MSG_ReadShort() - 1; break;
        // Accepted without reading any bytes; without this case the message would end in the
        // default branch as illegible.
        case svc_toggle_statbar: break;
        case svc_sound_update_pos: ParseSoundUpdatePos(); break;
        default: Illegible();  // svc_bad, the refused types and everything past the table
        }
    }

    if (cl_shownet.value == 1) Con_Printf("Ent: %i (%i bytes)", updates, update_bytes);
    else if (cl_shownet.value == 2) Con_Printf("%3i:%s\n", MSG_ReadCount - 1, "END OF MESSAGE");
}
