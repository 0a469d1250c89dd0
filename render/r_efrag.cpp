// Entity fragments: static entities linked once into every world leaf their
// box touches, and the top-node search the brush entities clip with.
#include "client/client.h"
#include "core/console.h"
#include "core/sys.h"
#include "render/r_local.h"

// Links an entity into the BSP leaves its world box touches and later lists it for drawing through
// them. Adding sets the shared box and list tail, then recurses down the tree, taking fragments
// from cl.free_efrags. Each fragment sits on two lists, the entity's through entnext and the
// leaf's through leafnext, and removal undoes both. The top-node search reads the same box
// globals, so they must be filled before it runs.
Vec3 efrag_mins, efrag_maxs;
BspNode* efrag_topnode;

namespace {

ClientEntity* linked_entity;
EntityFragment** next_link;

// Bit 1: the box reaches the front of the node's plane; bit 2: the back.
int BoxSides(const BspNode* node) {
    const BspPlane* plane = node->plane;
    if (plane->type < 3) {
        // With a box from 16 to 48 on this axis, a plane at 16 gives 1, at 48 gives 2 and at 30
        // gives 3; mere contact does not count as a split.
        if (plane->dist <= efrag_mins[plane->type]) return 1;
        if (plane->dist >= efrag_maxs[plane->type]) return 2;
        return 3;
    }
    return BoxOnPlaneSide(efrag_mins, efrag_maxs, plane);
}

}  // namespace

void R_SplitEntityFragments(BspNode* node) {
    if (node->contents == CONTENTS_SOLID) return;
    if (node->contents < 0) {
        BspLeaf* leaf = reinterpret_cast<BspLeaf*>(node);
        // Reached with no top node only if no plane split the box on the way down, so the lone
        // leaf serves.
        if (!efrag_topnode) efrag_topnode = node;
        EntityFragment* fragment = cl.free_efrags;
        if (!fragment) {
            Con_Printf("Too many efrags!\n");
            return;
        }
        cl.free_efrags = fragment->entnext;
        fragment->entity = linked_entity;
        *next_link = fragment;
        next_link = &fragment->entnext;
        fragment->entnext = nullptr;
        fragment->leaf = leaf;
        fragment->leafnext = leaf->efrags;
        leaf->efrags = fragment;
        return;
    }
    const int sides = BoxSides(node);
    if (sides == 3 && !efrag_topnode) efrag_topnode = node;
    if (sides & 1) R_SplitEntityFragments(node->children[0]);
    if (sides & 2) R_SplitEntityFragments(node->children[1]);
}

void R_AddEntityFragments(ClientEntity* ent) {
    if (!ent->model || ent == &cl_entities[0] || !cl.worldmodel) return;
    linked_entity = ent;
    // Fragments still linked here would be lost from the entity's list, so remove them before
    // adding again.
    next_link = &ent->efrag;
    efrag_topnode = nullptr;
    for (int i = 0; i < 3; i++) {
        efrag_mins[i] = ent->origin[i] + ent->model->mins[i];
        efrag_maxs[i] = ent->origin[i] + ent->model->maxs[i];
    }
    R_SplitEntityFragments(cl.worldmodel->nodes);
    ent->topnode = efrag_topnode;
}

void R_FindTopNode(BspNode* node) {
    for (;;) {
        // An unmarked node leaves efrag_topnode as it was, so a stale value survives unless
        // cleared beforehand.
        if (node->visframe != r_visframecount) return;
        if (node->contents < 0) {
            if (node->contents != CONTENTS_SOLID) efrag_topnode = node;
            return;
        }
        const int sides = BoxSides(node);
        if (sides == 3) {
            efrag_topnode = node;
            return;
        }
        node = node->children[(sides & 1) ? 0 : 1];
    }
}

void R_RemoveEntityFragments(ClientEntity* ent) {
    EntityFragment* fragment = ent->efrag;
    while (fragment) {
        for (EntityFragment** link = &fragment->leaf->efrags; *link; link = &(*link)->leafnext) {
            if (*link == fragment) {
                *link = fragment->leafnext;
                break;
            }
        }
        // Read before entnext is reused to chain the free list.
        EntityFragment* next = fragment->entnext;
        fragment->entnext = cl.free_efrags;
        cl.free_efrags = fragment;
        fragment = next;
    }
    ent->efrag = nullptr;
}

void R_StoreEfrags(EntityFragment** head) {
    for (EntityFragment* fragment = *head; fragment; fragment = fragment->leafnext) {
        ClientEntity* ent = fragment->entity;
        const int type = ent->model ? ent->model->type : -1;
        if (type < 0 || type > 2) Sys_FatalError("R_StoreEfrags: Bad entity type %d\n", type);
        // An entity in several visible leaves is listed once, because the stamp stops repeats.
        if (ent->visframe != r_framecount && cl_num_visible_entities < MAX_VISIBLE_ENTITIES) {
            cl_visible_entities[cl_num_visible_entities++] = ent;
            ent->visframe = r_framecount;
        }
    }
}
