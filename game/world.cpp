// World collision: point contents in the clip hulls, traces of a box along a
// line through the level and against the entities near the line, and the
// area tree those entities are linked into.
#include "game/world.h"

#include <cmath>
#include <cstring>

#include "core/console.h"
#include "core/host.h"
#include "core/sys.h"
#include "game/server.h"

// Answers what a point lies in and how far a box can move before it hits something. A box trace is
// reduced to a point trace: the obstacle is a clip hull already grown by the mover's size, and
// SV_RecursiveHullCheck walks the line through that hull. SV_Move clips against the world first,
// then walks the area tree and keeps the nearest hit among the linked entities. SV_ClearWorld must
// build the tree before SV_LinkEdict places entities in it, and an entity has to be linked again
// after it moves for its bounds and lists to match. The box hull and the current move type are
// shared state that successive traces overwrite.
AreaNode sv_areanodes[AREA_NODES];
int32_t sv_numareanodes;
// Set by SV_Move before its first clip and read by SV_ClipMoveToEntity; a direct call to the
// latter sees the type of the last SV_Move.
int32_t sv_currentmovetype;

// ---- Hulls -----------------------------------------------------------------------

static BspHull box_hull;
static BspClipNode box_clipnodes[6];
static BspPlane box_planes[6];

// Chains six axial planes into a hull that is solid only inside a box. Even nodes hold a maximum
// and send the front side to empty, odd nodes hold a minimum and send the back side to empty; the
// other child is the next node. For i = 3, side is 1 and type is 1, so a point below the y minimum
// is empty and others go on to node 4. Only node 5 leads to solid.
void SV_InitBoxHull() {
    box_hull.clipnodes = box_clipnodes;
    box_hull.planes = box_planes;
    box_hull.firstclipnode = 0;
    box_hull.lastclipnode = 5;
    Vec_Copy(Vec_Origin, box_hull.clip_mins);
    Vec_Copy(Vec_Origin, box_hull.clip_maxs);
    for (int i = 0; i < 6; i++) {
        box_clipnodes[i].planenum = i;
        const int side = i & 1;
        box_clipnodes[i].children[side] = CONTENTS_EMPTY;
        box_clipnodes[i].children[side ^ 1] = i != 5 ? (int16_t)(i + 1) : CONTENTS_SOLID;
        memset(&box_planes[i], 0, sizeof box_planes[i]);
        box_planes[i].type = (uint8_t)(i >> 1);
        box_planes[i].normal[i >> 1] = 1;
    }
}

// Only the distances change from box to box, in the order the nodes of SV_InitBoxHull expect. The
// result is the one shared hull, so it has to be used up before the next call.
BspHull* SV_HullForBox(const Vec3 mins, const Vec3 maxs) {
    box_planes[0].dist = maxs[0];
    box_planes[1].dist = mins[0];
    box_planes[2].dist = maxs[1];
    box_planes[3].dist = mins[1];
    box_planes[4].dist = maxs[2];
    box_planes[5].dist = mins[2];
    return &box_hull;
}

// A nonzero hull_choice wins and is one above the hull number, so 3 selects hull 2. Otherwise the
// x width and the height decide: 32 wide and 28 high gives hull 3, 32 wide and 56 high gives hull
// 1, 33 wide gives hull 5. Hull 4 needs a width from 3 to 8 and bit 1 in the world's spawn_flags.
// The y width is not looked at.
int SV_HullNumberFor(const Vec3 mins, const Vec3 maxs, Edict* chooser) {
    const EntityFields* c = ED_Vars(chooser);
    if (c->hull_choice != 0) return COM_SaturateInt((double)c->hull_choice - 1.0);
    const float sx = maxs[0] - mins[0];
    const float sz = maxs[2] - mins[2];
    if (sx < 3) return 0;
    if (sx <= 8 && (COM_SaturateInt(ED_Vars(EDICT_NUM(0))->spawn_flags) & 1)) return 4;
    if (sx <= 32 && sz <= 28) return 3;
    if (sx <= 32) return 1;
    return 5;
}

// Gives the hull to trace a point through, and in offset the position to subtract from the line's
// ends first. The chooser's hull_choice and flags matter only for brush entities.
BspHull* SV_HullForEntity(Edict* ent, const Vec3 mins, const Vec3 maxs, Vec3 offset, Edict* chooser) {
    EntityFields* v = ED_Vars(ent);
    if (v->solid != SOLID_BSP) {
        Vec3 hullmins, hullmaxs;
        // The entity's box grows by the mover's box, so the mover can be treated as a point. With
        // both from -16 to 16 on an axis, the grown box runs from -32 to 32.
        Vec_Subtract(v->mins, maxs, hullmins);
        Vec_Subtract(v->maxs, mins, hullmaxs);
        Vec_Copy(v->origin, offset);
        return SV_HullForBox(hullmins, hullmaxs);
    }
    if (v->movetype != MOVETYPE_PUSH) Sys_FatalError("SOLID_BSP without MOVETYPE_PUSH");
    const int32_t index = COM_SaturateInt(v->model_index);
    Model* model = index >= 0 && index < MAX_SERVER_MODELS ? SV_State.models[index] : nullptr;
    if (!model || model->type != MODEL_BRUSH) Sys_FatalError("MOVETYPE_PUSH with a non bsp model");

    const int number = SV_HullNumberFor(mins, maxs, chooser);
    // The selector comes from the game logic and may name a hull the model
    // has no clip nodes for.
    if (number < 0 || number >= MAX_MAP_HULLS || !model->hulls[number].clipnodes ||
        model->hulls[number].lastclipnode < model->hulls[number].firstclipnode) {
        const char* name = PR_StringTextOrNull(ED_Vars(chooser)->class_name);
        Host_Error("SV_HullForEntity: bad hull choice %g (%s)", (double)ED_Vars(chooser)->hull_choice, name ? name : "");
    }
    BspHull* hull = &model->hulls[number];
    // The hull was built for a box whose low corner is clip_mins; the shift lines the mover's low
    // corner up with it. With clip_mins at -16 and mins at 0 the offset is -16, which moves the
    // line up by 16 in hull space. A monster as chooser keeps only the vertical shift.
    Vec_Subtract(hull->clip_mins, mins, offset);
    if (COM_SaturateInt(ED_Vars(chooser)->flags) & FL_MONSTER) offset[0] = offset[1] = 0;
    Vec_Add(offset, v->origin, offset);
    return hull;
}

// ---- Contents ---------------------------------------------------------------------

static inline float World_PlaneDiff(const BspPlane* plane, const Vec3 p) {
    // A type below 3 names the axis the plane is perpendicular to, so one coordinate replaces the
    // dot product.
    return plane->type < 3 ? p[plane->type] - plane->dist : Vec_DotProduct(plane->normal, p) - plane->dist;
}

// Descends from node num until the number turns negative, which is then the contents of the leaf.
// A negative num is returned as it is. A point exactly on a plane goes to the front child.
int SV_HullPointContents(BspHull* hull, int num, const Vec3 point) {
    while (num >= 0) {
        if (num < hull->firstclipnode || num > hull->lastclipnode)
            Sys_FatalError("SV_HullPointContents: bad node number");
        const BspClipNode* node = &hull->clipnodes[num];
        const float d = World_PlaneDiff(&hull->planes[node->planenum], point);
        num = d < 0 ? node->children[1] : node->children[0];
    }
    return num;
}

// Looks at the world's hull 0 only, not at entities. The contents in the current range are
// reported as plain water, so callers need a single comparison.
int SV_PointContents(const Vec3 point) {
    int contents = SV_HullPointContents(&SV_State.worldmodel->hulls[0], 0, point);
    if (contents <= CONTENTS_CURRENT_LAST && contents >= CONTENTS_CURRENT_FIRST) contents = CONTENTS_WATER;
    return contents;
}

// ---- Traces -------------------------------------------------------------------------

int SV_RecursiveHullCheck(BspHull* hull, int num, float p1f, float p2f, const Vec3 p1, const Vec3 p2,
                          TraceResult* trace) {
    // The result is 1 when this piece of the line was walked with no impact, and 0 when the trace
    // has ended. A solid leaf also gives 1: it marks startsolid and lets the walk go on, so a line
    // that begins in solid can still come out and clear allsolid.
    if (num < 0) {
        if (num != CONTENTS_SOLID) {
            trace->allsolid = 0;
            if (num == CONTENTS_EMPTY) trace->inopen = 1;
            else trace->inwater = 1;
        } else {
            trace->startsolid = 1;
        }
        return 1;
    }
    if (num < hull->firstclipnode || num > hull->lastclipnode)
        Sys_FatalError("SV_RecursiveHullCheck: bad node number");

    const BspClipNode* node = &hull->clipnodes[num];
    const BspPlane* plane = &hull->planes[node->planenum];
    float t1, t2;
    if (plane->type < 3) {
        t1 = p1[plane->type] - plane->dist;
        t2 = p2[plane->type] - plane->dist;
    } else {
        t1 = Vec_DotProduct(plane->normal, p1) - plane->dist;
        t2 = Vec_DotProduct(plane->normal, p2) - plane->dist;
    }
    if (t1 >= 0 && t2 >= 0) return SV_RecursiveHullCheck(hull, node->children[0], p1f, p2f, p1, p2, trace);
    if (t1 < 0 && t2 < 0) return SV_RecursiveHullCheck(hull, node->children[1], p1f, p2f, p1, p2, trace);

    // The split point is pulled back toward p1 by DIST_EPSILON, so that the end position stays
    // just off the surface. With t1 = 10 and t2 = -10 the fraction is (10 - epsilon) / 20, a
    // little under one half, and the signs swapped give the same. A start closer than epsilon
    // makes it negative, hence the clamp.
    float frac = t1 < 0 ? (float)(((double)t1 + DIST_EPSILON) / ((double)t1 - (double)t2))
                        : (float)(((double)t1 - DIST_EPSILON) / ((double)t1 - (double)t2));
    if (frac < 0) frac = 0;
    if (frac > 1) frac = 1;
    float midf = p1f + (p2f - p1f) * frac;
    Vec3 mid;
    for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
    const int side = t1 < 0;

    // The near part goes first, so the earliest impact along the line is the one recorded; its 0
    // stops every caller above.
    if (!SV_RecursiveHullCheck(hull, node->children[side], p1f, midf, p1, mid, trace)) return 0;

    if (SV_HullPointContents(hull, node->children[side ^ 1], mid) != CONTENTS_SOLID)
        return SV_RecursiveHullCheck(hull, node->children[side ^ 1], midf, p2f, mid, p2, trace);

    // Nothing but solid has been met so far, so there is no surface to report. The fraction stays
    // as the caller set it, and allsolid and startsolid carry the result.
    if (trace->allsolid) return 0;

    // The normal has to face the side the line came from, so it is flipped when the start is
    // behind the plane.
    if (!side) {
        Vec_Copy(plane->normal, trace->plane_normal);
        trace->plane_dist = plane->dist;
    } else {
        for (int i = 0; i < 3; i++) trace->plane_normal[i] = -plane->normal[i];
        trace->plane_dist = -plane->dist;
    }

    // Rounding can leave mid inside solid when tested from the top of the hull. It is moved back
    // by a tenth of this piece at a time: 0.45, 0.35, and so on. If the fraction falls below 0,
    // the last mid is kept as the end.
    while (SV_HullPointContents(hull, hull->firstclipnode, mid) == CONTENTS_SOLID) {
        frac -= 0.1f;
        if (frac < 0) {
            trace->fraction = midf;
            Vec_Copy(mid, trace->endpos);
            Con_DevPrintf("backup past 0\n");
            return 0;
        }
        midf = p1f + (p2f - p1f) * frac;
        for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
    }
    trace->fraction = midf;
    Vec_Copy(mid, trace->endpos);
    return 0;
}

// Only brush entities turn, and only past one degree on some axis; smaller angles are traced as if
// unrotated.
static bool World_Rotated(const EntityFields* v) {
    return v->solid == SOLID_BSP &&
           (std::fabs(v->angles[0]) > 1 || std::fabs(v->angles[1]) > 1 || std::fabs(v->angles[2]) > 1);
}

// Expresses v along forward, left and up; right is negated because the y axis points left. With a
// yaw of 90 degrees (0, 5, 0) becomes (5, 0, 0). The copy is needed because v is overwritten while
// it is still being read.
static void World_ToFrame(const Vec3 forward, const Vec3 right, const Vec3 up, Vec3 v) {
    Vec3 t;
    Vec_Copy(v, t);
    v[0] = Vec_DotProduct(t, forward);
    v[1] = -Vec_DotProduct(t, right);
    v[2] = Vec_DotProduct(t, up);
}

TraceResult SV_ClipMoveToEntity(Edict* ent, const Vec3 start, const Vec3 mins, const Vec3 maxs, const Vec3 end,
                                Edict* chooser) {
    TraceResult trace;
    memset(&trace, 0, sizeof trace);
    trace.fraction = 1;
    // Starts set and is cleared by the first leaf that is not solid, so it survives only if the
    // line never leaves solid.
    trace.allsolid = 1;
    Vec_Copy(end, trace.endpos);

    Vec3 offset, start_l, end_l;
    BspHull* hull = SV_HullForEntity(ent, mins, maxs, offset, chooser);
    Vec_Subtract(start, offset, start_l);
    Vec_Subtract(end, offset, end_l);

    const EntityFields* v = ED_Vars(ent);
    const bool rotated = World_Rotated(v);
    if (rotated) {
        Vec3 forward, right, up;
        Vec_AngleVectors(v->angles, forward, right, up);
        World_ToFrame(forward, right, up, start_l);
        World_ToFrame(forward, right, up, end_l);
    }

    SV_RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, start_l, end_l, &trace);

    if (sv_currentmovetype == MOVE_WATER && SV_PointContents(trace.endpos) != CONTENTS_WATER) {
        Vec_Copy(start_l, trace.endpos);
        trace.fraction = 0;
    }

    // The end point and normal are turned with the negated angles while still relative to the
    // offset, which is added afterwards. At fraction 1 both steps are skipped, because endpos
    // still holds the end in world coordinates.
    if (rotated && trace.fraction != 1) {
        Vec3 a, forward, right, up;
        for (int i = 0; i < 3; i++) a[i] = -v->angles[i];
        Vec_AngleVectors(a, forward, right, up);
        World_ToFrame(forward, right, up, trace.endpos);
        World_ToFrame(forward, right, up, trace.plane_normal);
    }
    if (trace.fraction != 1) Vec_Add(trace.endpos, offset, trace.endpos);
    if (trace.fraction < 1 || trace.startsolid) trace.ent = ent;
    return trace;
}

// Box around the whole path in either direction, with one unit to spare. Moving from 0 to 100 with
// a box from -16 to 16 gives -17 to 117.
void SV_MoveBounds(const Vec3 start, const Vec3 mins, const Vec3 maxs, const Vec3 end, Vec3 boxmins, Vec3 boxmaxs) {
    for (int i = 0; i < 3; i++) {
        if (end[i] > start[i]) {
            boxmins[i] = start[i] + mins[i] - 1;
            boxmaxs[i] = end[i] + maxs[i] + 1;
        } else {
            boxmins[i] = end[i] + mins[i] - 1;
            boxmaxs[i] = start[i] + maxs[i] + 1;
        }
    }
}

// What one SV_Move carries through the area tree. The pointers borrow the arguments of that call,
// so the record must not outlive it; trace is the nearest hit so far, and mins2 and maxs2 are the
// box used against monsters.
struct MoveClip {
    Vec3 boxmins, boxmaxs;
    const float* mins;
    const float* maxs;
    Vec3 mins2, maxs2;
    const float* start;
    const float* end;
    TraceResult trace;
    int type;
    Edict* passedict;
};

// Comparisons are strict, so boxes that share only a face count as meeting.
static bool World_BoxesApart(const Vec3 amins, const Vec3 amaxs, const Vec3 bmins, const Vec3 bmaxs) {
    return amins[0] > bmaxs[0] || amins[1] > bmaxs[1] || amins[2] > bmaxs[2] || amaxs[0] < bmins[0] ||
           amaxs[1] < bmins[1] || amaxs[2] < bmins[2];
}

static void SV_ClipToLinks(AreaNode* node, MoveClip* clip) {
    LinkNode* next;
    for (LinkNode* l = node->solid_edicts.next; l != &node->solid_edicts; l = next) {
        next = l->next;
        Edict* touch = World_EdictOfLink(l);
        EntityFields* tv = ED_Vars(touch);
        if (tv->solid == SOLID_NOT || touch == clip->passedict) continue;
        // SV_LinkEdict files triggers in the other list, so one found here had its solid changed
        // without being linked again.
        if (tv->solid == SOLID_TRIGGER) {
            const char* name = PR_StringTextOrNull(tv->class_name);
            Sys_FatalError("Trigger in clipping list (%s)", name ? name : "");
        }
        if ((clip->type == MOVE_NOMONSTERS || clip->type == MOVE_PHASE) && tv->solid != SOLID_BSP) continue;
        if (World_BoxesApart(clip->boxmins, clip->boxmaxs, tv->abs_min, tv->abs_max)) continue;
        // A mover with width passes through entities that have none.
        if (clip->passedict && ED_Vars(clip->passedict)->size[0] != 0 && tv->size[0] == 0) continue;
        if (clip->trace.allsolid) return;
        // Ownership is checked both ways: a missile does not hit its shooter, nor the shooter the
        // missile.
        if (clip->passedict) {
            const EntityFields* pv = ED_Vars(clip->passedict);
            if (tv->owner == EDICT_TO_PROG(clip->passedict) || pv->owner == EDICT_TO_PROG(touch)) continue;
        }
        const bool monster = (COM_SaturateInt(tv->flags) & FL_MONSTER) != 0;
        // The touched entity is its own chooser here, so the mover's hull_choice affects only the
        // clip against the world.
        TraceResult trace = SV_ClipMoveToEntity(touch, clip->start, monster ? clip->mins2 : clip->mins,
                                                monster ? clip->maxs2 : clip->maxs, clip->end, touch);
        if (trace.allsolid || trace.startsolid || trace.fraction < clip->trace.fraction) {
            trace.ent = touch;
            // Once some entity or the world contained the start, startsolid must survive being
            // replaced by a nearer hit.
            if (clip->trace.startsolid) {
                clip->trace = trace;
                clip->trace.startsolid = 1;
            } else {
                clip->trace = trace;
            }
        } else if (trace.startsolid) {
            clip->trace.startsolid = 1;
        }
    }
    if (node->axis == -1) return;
    // Child 0 is the side above dist. A box across the plane visits both children.
    if (clip->boxmaxs[node->axis] > node->dist) SV_ClipToLinks(node->children[0], clip);
    if (clip->boxmins[node->axis] < node->dist) SV_ClipToLinks(node->children[1], clip);
}

TraceResult SV_Move(const Vec3 start, const Vec3 mins, const Vec3 maxs, const Vec3 end, int type, Edict* passedict) {
    MoveClip clip;
    memset(&clip, 0, sizeof clip);
    // Has to come before the world clip below, which already reads it.
    sv_currentmovetype = type;
    // The world's result is the one entities must beat. With no passedict the world chooses its
    // own hull.
    clip.trace = SV_ClipMoveToEntity(EDICT_NUM(0), start, mins, maxs, end, passedict ? passedict : EDICT_NUM(0));
    clip.start = start;
    clip.end = end;
    clip.mins = mins;
    clip.maxs = maxs;
    clip.type = type;
    clip.passedict = passedict;
    // Against monsters these types use a cube 30 units wide, so even a point-sized missile hits
    // near the body. The search bounds below are built from this box too.
    if (type == MOVE_MISSILE || type == MOVE_PHASE) {
        for (int i = 0; i < 3; i++) {
            clip.mins2[i] = -15;
            clip.maxs2[i] = 15;
        }
    } else {
        Vec_Copy(mins, clip.mins2);
        Vec_Copy(maxs, clip.maxs2);
    }
    SV_MoveBounds(start, clip.mins2, clip.maxs2, end, clip.boxmins, clip.boxmaxs);
    SV_ClipToLinks(sv_areanodes, &clip);
    return clip.trace;
}

// Clears hull_choice for the call so that the box size picks the world hull, then puts it back.
// passedict is used directly and must not be null.
TraceResult SV_MoveByBox(const Vec3 start, const Vec3 mins, const Vec3 maxs, const Vec3 end, int type,
                         Edict* passedict) {
    EntityFields* v = ED_Vars(passedict);
    const float hull_choice = v->hull_choice;
    v->hull_choice = 0;
    const TraceResult trace = SV_Move(start, mins, maxs, end, type, passedict);
    v->hull_choice = hull_choice;
    return trace;
}

// A move of no length, so only startsolid matters. The world entity returned means "stuck"
// whatever the obstacle is; null means the place is free.
Edict* SV_TestEntityPosition(Edict* ent) {
    EntityFields* v = ED_Vars(ent);
    const TraceResult trace = SV_Move(v->origin, v->mins, v->maxs, v->origin, MOVE_NORMAL, ent);
    return trace.startsolid ? EDICT_NUM(0) : nullptr;
}

// ---- The area tree -------------------------------------------------------------------

static AreaNode* SV_CreateAreaNode(int depth, const Vec3 mins, const Vec3 maxs) {
    // Nodes are handed out in order, so the root is element 0, where the tree walks begin. A full
    // tree takes 2^(AREA_DEPTH + 1) - 1 nodes, for example 31 at a depth of 4, and AREA_NODES must
    // cover that.
    AreaNode* anode = &sv_areanodes[sv_numareanodes++];
    Link_Clear(&anode->trigger_edicts);
    Link_Clear(&anode->solid_edicts);
    if (depth == AREA_DEPTH) {
        anode->axis = -1;
        anode->children[0] = anode->children[1] = nullptr;
        return anode;
    }
    Vec3 size, mins1, maxs1, mins2, maxs2;
    Vec_Subtract(maxs, mins, size);
    // Splits the longer horizontal side in the middle; height is never split.
    anode->axis = size[0] > size[1] ? 0 : 1;
    anode->dist = (float)(0.5 * ((double)maxs[anode->axis] + (double)mins[anode->axis]));
    Vec_Copy(mins, mins1);
    Vec_Copy(mins, mins2);
    Vec_Copy(maxs, maxs1);
    Vec_Copy(maxs, maxs2);
    // The second pair of bounds becomes the upper half and goes to child 0. For 0 to 1000, child 0
    // gets 500 to 1000 and child 1 gets 0 to 500.
    maxs1[anode->axis] = mins2[anode->axis] = anode->dist;
    anode->children[0] = SV_CreateAreaNode(depth + 1, mins2, maxs2);
    anode->children[1] = SV_CreateAreaNode(depth + 1, mins1, maxs1);
    return anode;
}

// Needs the world model set, since its bounds size the tree. The lists are emptied without
// visiting the entities, whose own area links stay as they were.
void SV_ClearWorld() {
    SV_InitBoxHull();
    memset(sv_areanodes, 0, sizeof sv_areanodes);
    sv_numareanodes = 0;
    SV_CreateAreaNode(0, SV_State.worldmodel->mins, SV_State.worldmodel->maxs);
}

// A null prev marks an entity that is in no list, so a second call does nothing.
void SV_UnlinkEdict(Edict* ent) {
    if (!ent->area.prev) return;
    Link_Remove(&ent->area);
    ent->area.prev = ent->area.next = nullptr;
}

static void SV_FindTouchedLeafs(Edict* ent, BspNode* node) {
    EntityFields* v = ED_Vars(ent);
    // Solid leafs are not recorded; other negative contents mark a leaf, and the node is then
    // really a BspLeaf.
    if (node->contents == CONTENTS_SOLID) return;
    if (node->contents < 0) {
        // When the list is full, further leafs are left out.
        if (ent->num_leafs == MAX_ENT_LEAFS) return;
        const BspLeaf* leaf = reinterpret_cast<const BspLeaf*>(node);
        // Numbers are one lower than the position in the leaf array: leaf 1 is stored as 0.
        ent->leafnums[ent->num_leafs++] = (int16_t)(leaf - SV_State.worldmodel->leafs - 1);
        return;
    }
    const BspPlane* plane = node->plane;
    int sides;
    if (plane->type < 3) {
        // Bit 1 is the front child and bit 2 the back child. A box that only touches the plane
        // goes to one side.
        if (plane->dist <= v->abs_min[plane->type]) sides = 1;
        else if (plane->dist >= v->abs_max[plane->type]) sides = 2;
        else sides = 3;
    } else {
        sides = BoxOnPlaneSide(v->abs_min, v->abs_max, plane);
    }
    if (sides & 1) SV_FindTouchedLeafs(ent, node->children[0]);
    if (sides & 2) SV_FindTouchedLeafs(ent, node->children[1]);
}

// Room for every trigger one touch walk may meet.
static constexpr int WORLD_MAX_TOUCHES = MAX_EDICTS;

// Only reads the lists and runs no game code, so they cannot change during the walk.
static void World_CollectTouches(Edict* ent, AreaNode* node, Edict** list, int* count) {
    const EntityFields* v = ED_Vars(ent);
    for (LinkNode* l = node->trigger_edicts.next; l != &node->trigger_edicts; l = l->next) {
        Edict* touch = World_EdictOfLink(l);
        if (touch == ent) continue;
        const EntityFields* tv = ED_Vars(touch);
        if (!tv->on_touch || tv->solid != SOLID_TRIGGER) continue;
        if (World_BoxesApart(v->abs_min, v->abs_max, tv->abs_min, tv->abs_max)) continue;
        if (*count < WORLD_MAX_TOUCHES) list[(*count)++] = touch;
    }
    if (node->axis == -1) return;
    if (v->abs_max[node->axis] > node->dist) World_CollectTouches(ent, node->children[0], list, count);
    if (v->abs_min[node->axis] < node->dist) World_CollectTouches(ent, node->children[1], list, count);
}

static void SV_TouchLinks(Edict* ent, AreaNode* node) {
    // A touch function may free or relink any trigger, so the candidates are
    // gathered first and each is checked again right before its touch.
    Edict* list[WORLD_MAX_TOUCHES];
    int count = 0;
    World_CollectTouches(ent, node, list, &count);
    for (int i = 0; i < count; i++) {
        Edict* touch = list[i];
        const EntityFields* tv = ED_Vars(touch);
        const EntityFields* v = ED_Vars(ent);
        if (touch->free || !touch->area.prev || !tv->on_touch || tv->solid != SOLID_TRIGGER) continue;
        if (World_BoxesApart(v->abs_min, v->abs_max, tv->abs_min, tv->abs_max)) continue;
        // This can run inside another game function, which expects its own subject and other
        // entity afterwards.
        const int32_t old_self = PR_GLOBAL(subject_entity);
        const int32_t old_other = PR_GLOBAL(other_entity);
        PR_GLOBAL(subject_entity) = EDICT_TO_PROG(touch);
        PR_GLOBAL(other_entity) = EDICT_TO_PROG(ent);
        PR_GLOBAL(level_time) = (float)SV_State.time;
        PR_ExecuteProgram(tv->on_touch);
        PR_GLOBAL(subject_entity) = old_self;
        PR_GLOBAL(other_entity) = old_other;
    }
}

// Refreshes the bounds, the touched leafs and the list the entity sits in. The old link goes
// first, since an entity can be in one list only; the world and free entities end up in none.
void SV_LinkEdict(Edict* ent, int touch_triggers) {
    if (ent->area.prev) SV_UnlinkEdict(ent);
    if (ent == EDICT_NUM(0) || ent->free) return;

    EntityFields* v = ED_Vars(ent);
    // A turned brush gets a cube around its origin, with the largest absolute bound as half its
    // side: bounds from -64 to 32 give 64 each way.
    if (v->solid == SOLID_BSP && (v->angles[0] != 0 || v->angles[1] != 0 || v->angles[2] != 0)) {
        float r = 0;
        for (int i = 0; i < 3; i++) {
            r = std::fmax(r, std::fabs(v->mins[i]));
            r = std::fmax(r, std::fabs(v->maxs[i]));
        }
        for (int i = 0; i < 3; i++) {
            v->abs_min[i] = v->origin[i] - r;
            v->abs_max[i] = v->origin[i] + r;
        }
    } else {
        Vec_Add(v->origin, v->mins, v->abs_min);
        Vec_Add(v->origin, v->maxs, v->abs_max);
    }
    // Items reach 15 units further sideways, but not up or down, so they are touched from a short
    // distance.
    if (COM_SaturateInt(v->flags) & FL_ITEM) {
        v->abs_min[0] -= 15;
        v->abs_min[1] -= 15;
        v->abs_max[0] += 15;
        v->abs_max[1] += 15;
    } else {
        // Traces stop slightly short of a surface; the extra unit keeps entities resting against
        // each other overlapping.
        for (int i = 0; i < 3; i++) {
            v->abs_min[i] -= 1;
            v->abs_max[i] += 1;
        }
    }

    ent->num_leafs = 0;
    if (v->model_index != 0 && SV_State.worldmodel && SV_State.worldmodel->nodes)
        SV_FindTouchedLeafs(ent, SV_State.worldmodel->nodes);

    // Entities that are not solid still get bounds and leafs, but no trace or touch walk finds
    // them.
    if (v->solid == SOLID_NOT) return;

    // Stops at the first node whose plane the box meets, or at a leaf. With dist 500, a box from
    // 480 to 520 stays at that node. This is why the walks look at the list of each node they
    // pass, not just the leaves.
    AreaNode* node = sv_areanodes;
    for (;;) {
        if (node->axis == -1) break;
        if (v->abs_min[node->axis] > node->dist) node = node->children[0];
        else if (v->abs_max[node->axis] < node->dist) node = node->children[1];
        else break;
    }
    if (v->solid == SOLID_TRIGGER) Link_InsertAfter(&ent->area, &node->trigger_edicts);
    else Link_InsertAfter(&ent->area, &node->solid_edicts);

    // Comes last, because touch functions may move, relink or free entities and need the link
    // finished.
    if (touch_triggers) SV_TouchLinks(ent, sv_areanodes);
}
