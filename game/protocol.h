// Message types of the protocol between server and client.
#pragma once

#include <cstdint>

constexpr int PROTOCOL_VERSION = 19;
constexpr int GAME_PROTOCOL = 19;

// Server to client. A first byte with bit 0x80 set is a fast entity update,
// so types stay below 128.
enum : int {
    svc_bad = 0,
    svc_nop = 1,
    svc_disconnect = 2,
    svc_updatestat = 3,
    svc_version = 4,
    svc_setview = 5,
    svc_sound = 6,
    svc_time = 7,
    svc_print = 8,
    svc_stufftext = 9,
    svc_setangle = 10,
    svc_serverinfo = 11,
    svc_lightstyle = 12,
    svc_updatename = 13,
    svc_updatefrags = 14,
    svc_clientdata = 15,
    svc_stopsound = 16,
    svc_updatecolors = 17,
    svc_particle = 18,
    svc_damage = 19,
    svc_spawnstatic = 20,
    svc_raineffect = 21,
    svc_spawnbaseline = 22,
    svc_temp_entity = 23,
    svc_setpause = 24,
    svc_signonnum = 25,
    svc_centerprint = 26,
    svc_killedmonster = 27,
    svc_foundsecret = 28,
    svc_spawnstaticsound = 29,
    svc_intermission = 30,
    svc_finale = 31,
    svc_cdtrack = 32,
    svc_sellscreen = 33,
    svc_particle2 = 34,
    svc_cutscene = 35,
    svc_midi_name = 36,
    svc_updateclass = 37,
    svc_particle3 = 38,
    svc_particle4 = 39,
    svc_set_view_flags = 40,
    svc_clear_view_flags = 41,
    svc_start_effect = 42,
    svc_end_effect = 43,
    svc_plaque = 44,
    svc_particle_explosion = 45,
    svc_set_view_tint = 46,
    svc_reference = 47,
    svc_clear_edicts = 48,
    svc_update_inv = 49,
    svc_setangle_interpolate = 50,
    svc_update_kingofhill = 51,
    svc_toggle_statbar = 52,
    svc_sound_update_pos = 53,
};

// Bits of the fast entity update's mask (up to three bytes).
constexpr uint32_t EU_MOREBITS1 = 0x1;
constexpr uint32_t EU_ORIGIN_X = 0x2;
constexpr uint32_t EU_ORIGIN_Y = 0x4;
constexpr uint32_t EU_ORIGIN_Z = 0x8;
constexpr uint32_t EU_ANGLE_Y = 0x10;
constexpr uint32_t EU_NOLERP = 0x20;
constexpr uint32_t EU_FRAME = 0x40;
constexpr uint32_t EU_SIGNAL = 0x80;  // the first byte of every fast update
constexpr uint32_t EU_ANGLE_X = 0x100;
constexpr uint32_t EU_ANGLE_Z = 0x200;
constexpr uint32_t EU_MODEL = 0x400;
constexpr uint32_t EU_CLEARENT = 0x800;
constexpr uint32_t EU_LONGENTITY = 0x4000;
constexpr uint32_t EU_MOREBITS2 = 0x8000;
constexpr uint32_t EU_SKIN = 0x10000;
constexpr uint32_t EU_EFFECTS = 0x20000;
constexpr uint32_t EU_SCALE = 0x40000;
constexpr uint32_t EU_COLORMAP = 0x80000;
constexpr uint32_t EU_ORIGIN_BITS[3] = {EU_ORIGIN_X, EU_ORIGIN_Y, EU_ORIGIN_Z};
constexpr uint32_t EU_ANGLE_BITS[3] = {EU_ANGLE_X, EU_ANGLE_Y, EU_ANGLE_Z};

// Bits of svc_clientdata; each axis of the punch and velocity takes the bit
// shifted by the axis number.
constexpr int32_t CD_VIEWHEIGHT = 0x1;
constexpr int32_t CD_IDEALPITCH = 0x2;
constexpr int32_t CD_PUNCH1 = 0x4;
constexpr int32_t CD_VELOCITY1 = 0x20;
constexpr int32_t CD_IDEALROLL = 0x100;
constexpr int32_t CD_ONGROUND = 0x400;
constexpr int32_t CD_INWATER = 0x800;
constexpr int32_t CD_GUNFRAME = 0x1000;
constexpr int32_t CD_STAT4 = 0x2000;
constexpr int32_t CD_GUNMODEL = 0x4000;

// Field mask bits of svc_sound.
constexpr int SPF_VOLUME = 0x1;
constexpr int SPF_ATTENUATION = 0x2;
constexpr int SPF_HIGHSOUND = 0x4;

// Client to server.
enum : int {
    clc_keepalive = 1,
    clc_disconnect = 2,
    clc_usermove = 3,
    clc_command = 4,
    clc_inventory = 5,
    clc_frameack = 6,
};

// One entity's state as the protocol carries it; the server's frame
// histories and the client's state use the same record.
struct EntitySnapshot {
    uint8_t flags;  // 0x2: sent as new
    uint8_t spare0;
    int16_t number;
    float origin[3];
    float angles[3];
    int16_t modelindex;
    uint8_t frame;
    uint8_t colormap;
    uint8_t skin;
    uint8_t effects;
    uint8_t scale;     // scale x 100
    uint8_t drawflags;
    uint8_t abslight;  // absolute light x 255
    uint8_t spare1[3];
};
static_assert(sizeof(EntitySnapshot) == 40, "the entity state record is fixed");
