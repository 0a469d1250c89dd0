// World collision: contents of points, the clip hulls and the box hull, line
// and box traces through them, the area tree that keeps linked entities near
// each other, the leaves each entity touches and trigger touches.
#pragma once

#include <cstdint>

#include "core/common.h"
#include "core/mathlib.h"
#include "game/model.h"
#include "game/pr_edict.h"

// Current contents (-9 .. -14) are reported as water by SV_PointContents.
constexpr int CONTENTS_CURRENT_FIRST = -14;
constexpr int CONTENTS_CURRENT_LAST = -9;

constexpr int MOVE_NORMAL = 0;
constexpr int MOVE_NOMONSTERS = 1;
constexpr int MOVE_MISSILE = 2;
constexpr int MOVE_WATER = 3;
constexpr int MOVE_PHASE = 4;

constexpr float SOLID_NOT = 0;
constexpr float SOLID_TRIGGER = 1;
constexpr float SOLID_BBOX = 2;
constexpr float SOLID_SLIDEBOX = 3;
constexpr float SOLID_BSP = 4;
constexpr float SOLID_PHASE = 5;
constexpr float MOVETYPE_PUSH = 7;
constexpr int FL_MONSTER = 0x20;
constexpr int FL_ITEM = 0x100;

// Trace distance epsilon: a stop point is kept this far on the near side.
constexpr double DIST_EPSILON = 0.03125;

struct TraceResult {
    int32_t allsolid;
    int32_t startsolid;
    int32_t inopen;
    int32_t inwater;
    float fraction;
    Vec3 endpos;
    Vec3 plane_normal;
    float plane_dist;
    Edict* ent;
};

constexpr int AREA_DEPTH = 4;
constexpr int AREA_NODES = 32;

struct AreaNode {
    int32_t axis;  // 0 X, 1 Y, -1 a leaf of the tree
    float dist;
    AreaNode* children[2];  // 0: above dist, 1: below
    LinkNode trigger_edicts;
    LinkNode solid_edicts;
};
extern AreaNode sv_areanodes[AREA_NODES];
extern int32_t sv_numareanodes;
// The move kind of the SV_Move running now (or last run).
extern int32_t sv_currentmovetype;

// The edict whose area link is this node.
inline Edict* World_EdictOfLink(LinkNode* link) {
    return reinterpret_cast<Edict*>(reinterpret_cast<uint8_t*>(link) - offsetof(EdictHeader, area));
}

// Builds the box hull and the area tree over the world model's bounds.
void SV_ClearWorld();
void SV_UnlinkEdict(Edict* ent);
void SV_LinkEdict(Edict* ent, int touch_triggers);
int SV_PointContents(const Vec3 point);
int SV_HullPointContents(BspHull* hull, int num, const Vec3 point);
Edict* SV_TestEntityPosition(Edict* ent);
TraceResult SV_Move(const Vec3 start, const Vec3 mins, const Vec3 maxs, const Vec3 end, int type, Edict* passedict);
// SV_Move with the hull picked by the traced box, whatever hull `passedict`
// asks for; its choice is put back for its own moves.
TraceResult SV_MoveByBox(const Vec3 start, const Vec3 mins, const Vec3 maxs, const Vec3 end, int type,
                         Edict* passedict);
int SV_RecursiveHullCheck(BspHull* hull, int num, float p1f, float p2f, const Vec3 p1, const Vec3 p2,
                          TraceResult* trace);

// Internals, open for the tests.
void SV_InitBoxHull();
BspHull* SV_HullForBox(const Vec3 mins, const Vec3 maxs);
BspHull* SV_HullForEntity(Edict* ent, const Vec3 mins, const Vec3 maxs, Vec3 offset, Edict* chooser);
// The hull number SV_HullForEntity picks in a brush model for a mover of
// that box and chooser.
int SV_HullNumberFor(const Vec3 mins, const Vec3 maxs, Edict* chooser);
TraceResult SV_ClipMoveToEntity(Edict* ent, const Vec3 start, const Vec3 mins, const Vec3 maxs, const Vec3 end,
                                Edict* chooser);
void SV_MoveBounds(const Vec3 start, const Vec3 mins, const Vec3 maxs, const Vec3 end, Vec3 boxmins, Vec3 boxmaxs);
