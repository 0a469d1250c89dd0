// The renderer's front door: start-up, the per-level edge and surface storage,
// and the fixed order of passes that renders one view.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/chase.h"
#include "client/client.h"
#include "client/view_shift.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render/r_local.h"
#include "render/r_model.h"
#include "render/r_part.h"
#include "sound/sound.h"

// Draws a view by filling edge and surface arrays from the world and brush models, passing them to
// the edge scan, then drawing sprites, alias models, the first-person model and particles on top.
// R_InitRenderer has to run first because it registers the variables the rest reads.
// R_PrepareNewMap then sizes the arrays for a map, and R_RenderView draws from what both left
// behind. The passes share globals: currententity, r_entity_origin and r_model_eye describe the
// model in hand, and r_viewleaf tells where the eye is. Pointers to per-view stack storage are set
// on entry and cleared before that storage goes away.
Cvar r_draworder = {"r_draworder", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar r_speeds = {"r_speeds", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar r_timegraph = {"r_timegraph", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar r_graphheight = {"r_graphheight", const_cast<char*>("10"), 0, 0, 10.0f, nullptr};
Cvar r_drawflat = {"r_drawflat", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar r_ambient = {"r_ambient", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar r_clearcolor = {"r_clearcolor", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar r_waterwarp = {"r_waterwarp", const_cast<char*>("1"), 0, 0, 1.0f, nullptr};
Cvar r_fullbright = {"r_fullbright", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar r_drawentities = {"r_drawentities", const_cast<char*>("1"), 0, 0, 1.0f, nullptr};
Cvar r_drawviewmodel = {"r_drawviewmodel", const_cast<char*>("1"), 0, 0, 1.0f, nullptr};
Cvar r_polymodelstats = {"r_polymodelstats", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar r_dspeeds = {"r_dspeeds", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar r_reportsurfout = {"r_reportsurfout", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar r_maxsurfs = {"r_maxsurfs", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar r_numsurfs = {"r_numsurfs", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar r_reportedgeout = {"r_reportedgeout", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar r_maxedges = {"r_maxedges", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar r_numedges = {"r_numedges", const_cast<char*>("0"), 0, 0, 0.0f, nullptr};
Cvar r_aliastransbase = {"r_aliastransbase", const_cast<char*>("200"), 0, 0, 200.0f, nullptr};
Cvar r_aliastransadj = {"r_aliastransadj", const_cast<char*>("100"), 0, 0, 100.0f, nullptr};
Cvar r_aliasmip = {"r_aliasmip", const_cast<char*>("80"), 0, 0, 80.0f, nullptr};
Cvar r_wholeframe = {"r_wholeframe", const_cast<char*>("1"), 1, 0, 1.0f, nullptr};
Cvar r_maxparticles = {"r_maxparticles", const_cast<char*>("2048"), 0, 0, 2048.0f, nullptr};

int32_t R_LightStyleValues[64];
Vec3 R_ViewOrigin;
Vec3 R_ViewForward;
Vec3 R_ViewRight;
Vec3 R_ViewUp;
ViewDef R_View;

BspLeaf* r_viewleaf;
BspLeaf* r_oldviewleaf;
// A node or leaf counts as marked when its visframe equals this, so adding one drops all old marks
// without a walk over the tree.
int32_t r_visframecount;
int32_t r_framecount = 1;
int32_t r_turb_surface_table[TURB_TABLE_SIZE];
int32_t r_turb_warp_table[TURB_TABLE_SIZE];
uint8_t* r_blend_table;
uint8_t* R_PlayerColours;
int32_t R_PlayerColoursLength;

int32_t r_surface_count;
int32_t r_surfaces_on_stack;
ScanSurface* r_hunk_surfaces;
ScanSurface* r_hunk_surfaces_end;
ScanSurface* r_surface_backup;
int32_t r_surface_backup_bytes;
int32_t r_edge_count;
ScanEdge* r_hunk_edges;
ScanEdge* r_edge_backup;
int32_t r_edge_backup_bytes;
int32_t r_backup_valid;
// Saved by R_DrawEdgesPass before its arrays go away; the next view's set-up prints them.
int32_t r_last_surfaces_used, r_last_surfaces_end, r_last_edges_used;
// Points at a local array of R_RenderView while a view is drawn and is null afterwards.
uint8_t* r_warpbuffer;
AliasLighting r_viewlighting;

namespace {

// The view leaf the visible leaves were last marked from.
BspLeaf* marked_leaf;
// AliasLighting keeps a pointer to this vector, not a copy, so a change here turns the light on
// entities and the first-person model alike.
Vec3 viewmodel_light_direction = {-1, 0, 0};

// The layout the player colour readers index: 256 bytes, then class blocks
// of 12 rows of 256 at offsets up to 7168.
constexpr int32_t PLAYER_COLOURS_SIZE = 256 + 7168 + 12 * 256;

// Both tables repeat every 128 entries. Surface values are scaled by 65536 and swing 8 units
// around 8: entry 0 is 524288, entry 32 just under 1048576. Warp values are whole numbers from 0
// to 5, because the cast cuts off the fraction and the sine stays just short of 1.
void InitTurbulenceTables() {
    for (int i = 0; i < TURB_TABLE_SIZE; i++) {
        const double a = i * 3.14159 * 2 / 128;
        r_turb_surface_table[i] = (int32_t)(524288 + std::sin(a) * 8 * 65536);
        r_turb_warp_table[i] = (int32_t)(3 + std::sin(a) * 3);
    }
}

// Costs one test while r_dspeeds is off. Stages are closed by a separate call, so a new early exit
// between the two stamps would leave an old end time in place.
void StageStamp(RenderStage stage, bool start) {
    if (!r_dspeeds.value) return;
    (start ? r_stage_start : r_stage_end)[stage] = Sys_Seconds();
}

// Adds what one dynamic light gives or takes at the distance to the origin.
int32_t DynamicLightAt(const float* origin, int32_t ambient, bool need_radius) {
    for (int i = 0; i < MAX_DYNAMIC_LIGHTS; i++) {
        const DynamicLight& light = cl_dynamic_lights[i];
        // Expired lights stay in their slots, so the time has to be checked before a slot is used.
        if (light.die < cl.time) continue;
        if (need_radius && !light.radius) continue;
        Vec3 delta;
        Vec_Subtract(origin, light.origin, delta);
        const float d = Vec_Length(delta);
        // The sign of the radius picks the effect. At distance 150 a radius of 200 adds 50 and a
        // radius of -200 takes 50 away; beyond the radius neither does anything. The sum can leave
        // the usual range, so callers pass it on to ClampLighting.
        if (light.radius > 0) {
            if (light.radius - d > 0) ambient += (int32_t)(light.radius - d);
        } else if (d + light.radius < 0) {
            ambient += (int32_t)(d + light.radius);
        }
    }
    return ambient;
}

// Ambient is brought into 0 to 128 before shade is cut to keep the sum within 192. With both at
// 200, ambient becomes 128 and shade 64; testing the sum first would have made shade -8.
void ClampLighting(AliasLighting* lighting) {
    if (lighting->ambient > 128) lighting->ambient = 128;
    if (lighting->ambient < 0) lighting->ambient = 0;
    if (lighting->ambient + lighting->shade > 192) lighting->shade = 192 - lighting->ambient;
}

// Code that draws a model reads its position from these globals, so this must run before the
// bounds check or the draw. It overwrites the r_model_eye that the view set-up stored.
void SetCurrentEntityOrigin(const ClientEntity* ent) {
    Vec_Copy(ent->origin, r_entity_origin);
    Vec_Subtract(R_View.view_origin, ent->origin, r_model_eye);
}

template <typename T>
T* AlignUp(void* p) {
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t{31});
}

}  // namespace

// Gives up the frame lock for the length of the sound update and takes it again, so callers must
// hold the lock and still hold it afterwards.
void R_ExtraSoundUpdate() {
    VID_UnlockFrame();
    S_ExtraUpdate();
    VID_LockFrame();
}

void R_InitRenderer() {
    InitTurbulenceTables();
    Cmd_AddCommand("timerefresh", R_TimeRefreshSpin_f);
    Cmd_AddCommand("pointfile", R_LoadPointFile_f);
    Cvar* const variables[] = {&r_draworder,      &r_speeds,        &r_timegraph,     &r_graphheight,
                               &r_drawflat,       &r_ambient,       &r_clearcolor,    &r_waterwarp,
                               &r_fullbright,     &r_drawentities,  &r_drawviewmodel, &r_polymodelstats,
                               &r_dspeeds,        &r_reportsurfout, &r_maxsurfs,      &r_numsurfs,
                               &r_reportedgeout,  &r_maxedges,      &r_numedges,      &r_aliastransbase,
                               &r_aliastransadj,  &r_aliasmip,      &r_wholeframe,    &r_transwater,
                               &r_maxparticles};
    for (Cvar* variable : variables) Cvar_RegisterVariable(variable);
    // Set by name, so this has to follow the registration above. At these minimums R_PrepareNewMap
    // picks stack storage.
    Cvar_SetValue("r_maxedges", (float)MIN_EDGES);
    Cvar_SetValue("r_maxsurfs", (float)MIN_SURFACES);

    // Planes 0 and 1 are the left and right sides, in the same order as the normals built by
    // R_SetViewGeometry.
    r_view_clip_planes[0].left_edge = 1;
    r_view_clip_planes[1].right_edge = 1;
    // Puts the centre of projection in the middle of the view. R_SetViewGeometry divides by these
    // and by one minus them, so neither may be 0 or 1.
    R_View.centre_x = 0.5f;
    R_View.centre_y = 0.5f;

    R_InitParticleSystem();
    D_InitRasterizer();

    // Kept outside the hunk for the whole run.
    if (!r_blend_table) r_blend_table = static_cast<uint8_t*>(std::calloc(256 * 256, 1));
    if (!r_blend_table) Sys_FatalError("Couldn't load gfx/tinttab2.lmp");
    FILE* file = nullptr;
    const int32_t length = COM_FOpenFile("gfx/tinttab2.lmp", &file);
    // When no file was opened the table keeps its contents, which are zeros straight after the
    // allocation.
    if (file) {
        const size_t want = length < 256 * 256 ? (length > 0 ? (size_t)length : 0) : (size_t)(256 * 256);
        // A short file leaves the rest of the table as it was.
        const size_t got = std::fread(r_blend_table, 1, want, file);
        (void)got;
        std::fclose(file);
    }

    int32_t size = 0;
    R_PlayerColours = COM_LoadHunkFileSize("gfx/player.lmp", &size);
    // The size is checked here once, against 10496 bytes, so that the readers can index the blocks
    // without testing the length.
    if (!R_PlayerColours || size < PLAYER_COLOURS_SIZE) Sys_FatalError("Couldn't load gfx/player.lmp");
    R_PlayerColoursLength = size;
}

void R_PrepareNewMap() {
    Model* world = cl.worldmodel;
    // Leaf 0 and every counted leaf behind it: the last one too.
    for (int i = 0; i <= world->numleafs; i++) world->leafs[i].efrags = nullptr;
    // Both still point into the previous map. A null marked_leaf also forces R_MarkVisibleLeaves
    // to mark afresh, even if a new leaf happens to have the old address.
    r_viewleaf = nullptr;
    marked_leaf = nullptr;
    R_ResetParticlePool();

    // Edges carry surface indexes in 16 bits.
    float maxsurfs = r_maxsurfs.value;
    if (maxsurfs > MAX_SURFACES) maxsurfs = MAX_SURFACES;
    r_surface_count = COM_SaturateInt(maxsurfs);
    // A count equal to the minimum also takes the stack path, since R_DrawEdgesPass always has
    // room for that many.
    if (r_surface_count <= MIN_SURFACES) {
        r_surface_count = MIN_SURFACES;
        r_surfaces_on_stack = 1;
        r_hunk_surfaces = nullptr;
        r_hunk_surfaces_end = nullptr;
    } else {
        // One record more than the count, so index 0 lies inside the block
        // rather than before it.
        r_hunk_surfaces = static_cast<ScanSurface*>(
            Hunk_Alloc((int64_t)(r_surface_count + 1) * (int64_t)sizeof(ScanSurface), "surfaces"));
        r_hunk_surfaces_end = r_hunk_surfaces + r_surface_count + 1;
        r_surfaces_on_stack = 0;
    }
    r_surface_backup_bytes = r_surface_count * (int32_t)sizeof(ScanSurface);
    r_surface_backup = static_cast<ScanSurface*>(Hunk_Alloc(r_surface_backup_bytes, "surfback"));
    // The high-water marks are kept per map.
    r_numsurfs_max = 0;
    r_numedges_max = 0;

    r_edge_count = COM_SaturateInt(r_maxedges.value);
    // A null r_hunk_edges is itself the sign for stack storage, so edges need no flag like
    // r_surfaces_on_stack.
    if (r_edge_count <= MIN_EDGES) {
        r_edge_count = MIN_EDGES;
        r_hunk_edges = nullptr;
    } else {
        r_hunk_edges =
            static_cast<ScanEdge*>(Hunk_Alloc((int64_t)r_edge_count * (int64_t)sizeof(ScanEdge), "edges"));
    }
    r_edge_backup_bytes = r_edge_count * (int32_t)sizeof(ScanEdge);
    r_edge_backup = static_cast<ScanEdge*>(Hunk_Alloc(r_edge_backup_bytes, "edgeback"));

    r_warp_was_on = 0;
    r_view_changed = 0;
}

void R_RenderViewChecked() {
    // Tests the low two bits, so the mark must be a multiple of 4.
    if (Hunk_CurrentLowMark() & 3) Sys_FatalError("Hunk is missaligned");
    if (reinterpret_cast<uintptr_t>(&r_warpbuffer) & 3) Sys_FatalError("Globals are missaligned");
    R_RenderView();
}

void R_RenderView() {
    alignas(32) uint8_t warpbuffer[WARP_WIDTH * WARP_HEIGHT];
    r_warpbuffer = warpbuffer;

    // With r_wholeframe set, timing starts at the previous r_last_speeds_time and so takes in the
    // work between views; otherwise it starts here.
    if (r_timegraph.value || r_speeds.value || r_dspeeds.value)
        r_view_start_time = r_wholeframe.value ? r_last_speeds_time : Sys_Seconds();

    // Checked before the view set-up looks up the view leaf in it.
    if (!cl_entities[0].model || !cl.worldmodel) Sys_FatalError("R_RenderView: NULL worldmodel");

    // Set-up finds r_viewleaf, which the marking needs, and the marks must be in place before the
    // world is drawn.
    R_SetupViewFrame();
    R_MarkVisibleLeaves();
    Sys_BeginViewRender();

    // Sound updates are left out while r_dspeeds is on, so their time does not count towards a
    // stage.
    if (!r_dspeeds.value) R_ExtraSoundUpdate();
    R_DrawEdgesPass(0);
    if (!r_dspeeds.value) R_ExtraSoundUpdate();

    // Closes the stage that R_DrawEdgesPass opened just before the edge scan.
    StageStamp(STAGE_SPANS, false);
    StageStamp(STAGE_ENTITIES, true);
    R_DrawEntityList();
    StageStamp(STAGE_ENTITIES, false);
    StageStamp(STAGE_VIEWMODEL, true);
    R_DrawFirstPersonModel();
    StageStamp(STAGE_VIEWMODEL, false);
    StageStamp(STAGE_PARTICLES, true);
    R_DrawParticleList();
    StageStamp(STAGE_PARTICLES, false);

    // Runs after the last pass that draws into the scene, so entities and particles are warped
    // together with the world.
    if (r_warp_on) D_UnderwaterWarp();
    V_ContentsShift(r_viewleaf->contents);

    if (r_timegraph.value) R_DrawTimeGraph();
    if (r_polymodelstats.value) R_PrintAliasCount();
    if (r_speeds.value) R_PrintSpeeds();
    if (r_dspeeds.value) R_PrintDetailSpeeds();
    // Both shortfalls were zeroed by this view's set-up, so the messages speak of this view alone.
    if (r_reportsurfout.value && r_surface_shortfall) Con_Printf("Short %d surfaces\n", r_surface_shortfall);
    if (r_reportedgeout.value && r_edge_shortfall)
        Con_Printf("Short roughly %d edges\n", r_edge_shortfall * 2 / 3);

    Sys_EndViewRender();
    // The buffer dies with this call, so the global must not outlive it.
    r_warpbuffer = nullptr;
}

void R_DrawEdgesPass(int pass) {
    // At the minimum counts both arrays live in this frame, not on the hunk.
    alignas(32) ScanEdge stack_edges[MIN_EDGES];
    // Record 0 is never used; 1..800 are.
    alignas(32) ScanSurface stack_surfaces[MIN_SURFACES + 1];

    // The end pointers must match the array chosen: r_edge_count equals MIN_EDGES whenever the
    // stack array is used.
    r_edges = r_hunk_edges ? r_hunk_edges : stack_edges;
    r_edge_next = r_edges;
    r_edge_end = r_edges + r_edge_count;
    if (r_surfaces_on_stack) {
        r_surfaces = stack_surfaces;
        r_surfaces_end = r_surfaces + MIN_SURFACES + 1;
    } else {
        r_surfaces = r_hunk_surfaces;
        r_surfaces_end = r_hunk_surfaces_end;
    }

    R_BeginEdgeList();
    StageStamp(STAGE_WORLD, true);
    R_DrawWorld();
    D_EnableZWrites();
    StageStamp(STAGE_WORLD, false);
    StageStamp(STAGE_BRUSH, true);
    R_DrawBrushEntities();

    // Measured after the brush models are added, so it covers the whole load of the view, and
    // before the scan.
    const int32_t surface_bytes = (int32_t)((r_surface_next - r_surfaces) * (ptrdiff_t)sizeof(ScanSurface));
    const int32_t edge_bytes = (int32_t)((r_edge_next - r_edges) * (ptrdiff_t)sizeof(ScanEdge));
    if (surface_bytes > r_surface_backup_bytes || edge_bytes > r_edge_backup_bytes) {
        Con_Printf("WARNING: Translucency disabled:  %d/%d %d/%d\n", surface_bytes, r_surface_backup_bytes, edge_bytes,
                   r_edge_backup_bytes);
        r_backup_valid = 0;
    } else {
        // Nothing reads the backups, so only their room is checked: copying
        // the frame's edges and surfaces into them would be wasted work.
        r_backup_valid = 1;
    }

    if (r_dspeeds.value) {
        StageStamp(STAGE_BRUSH, false);
        StageStamp(STAGE_SPANS, true);
    } else {
        R_ExtraSoundUpdate();
    }
    R_ScanEdgeList(pass);
    // Taken before the pointers are cleared, as the differences cannot be worked out later. The
    // end figure counts record 0, so it is one above the surface count.
    r_last_surfaces_used = (int32_t)(r_surface_next - r_surfaces);
    r_last_surfaces_end = (int32_t)(r_surfaces_end - r_surfaces);
    r_last_edges_used = (int32_t)(r_edge_next - r_edges);
    // Nothing may point into this frame's arrays once it returns.
    r_edges = r_edge_next = r_edge_end = nullptr;
    r_surfaces = r_surface_next = r_surfaces_end = nullptr;
}

// Marks the leaves that can be seen from the view leaf, and their ancestors, so that a walk from
// the root can skip unmarked branches. Nothing is done while the eye stays in the same leaf.
void R_MarkVisibleLeaves() {
    if (r_viewleaf == marked_leaf && marked_leaf) return;
    r_visframecount++;
    marked_leaf = r_viewleaf;
    Model* world = cl.worldmodel;
    const uint8_t* row = Mod_LeafPVS(r_viewleaf, world);
    for (int i = 0; i < world->numleafs; i++) {
        // Bit i stands for leaf i + 1, since leaf 0 has no bit. For i = 10 this tests bit 2 of
        // byte 1 and marks leaf 11.
        if (!(row[i >> 3] & (1 << (i & 7)))) continue;
        // Relies on leaves and nodes keeping visframe and parent at the same offsets; changing one
        // layout alone breaks the climb.
        BspNode* node = reinterpret_cast<BspNode*>(&world->leafs[i + 1]);
        do {
            // A node already marked this round has its ancestors marked too, so shared paths are
            // climbed only once.
            if (node->visframe == r_visframecount) break;
            node->visframe = r_visframecount;
            node = node->parent;
        } while (node);
    }
}

void R_DrawEntityList() {
    if (!r_drawentities.value) return;
    // The first pass draws opaque models and the second translucent ones, so the latter blend over
    // finished opaque pixels. Within a pass the list order stands; nothing is sorted by depth
    // here.
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < cl_num_visible_entities; i++) {
            ClientEntity* ent = cl_visible_entities[i];
            currententity = ent;
            // The player's own body is drawn only with the chase camera, as the eye would
            // otherwise be inside it.
            if (ent == &cl_entities[cl.viewentity] && !chase_active.value) continue;
            Model* model = ent->model;
            if (!model) continue;
            const bool translucent_flag = (ent->drawflags & 0x80) != 0;
            if (model->type == 1) {
                const bool translucent = (model->flags & 0x1000) || translucent_flag;
                if (translucent != (pass == 1)) continue;
                SetCurrentEntityOrigin(ent);
                R_DrawSprite();
            } else if (model->type == 2) {
                const bool translucent = (model->flags & (0x1000 | 0x4000 | 0x8000)) || translucent_flag;
                if (translucent != (pass == 1)) continue;
                R_DrawAliasEntity();
            }
        }
    }
    // Leaves the global on entity 0 rather than on whichever entity came last.
    currententity = &cl_entities[0];
}

void R_DrawAliasEntity() {
    ClientEntity* ent = currententity;
    SetCurrentEntityOrigin(ent);
    if (!R_AliasCheckBounds()) return;
    Vec3 point;
    Vec_Copy(ent->origin, point);
    // Light is sampled at the middle of the model's height: with mins -24 and maxs 32 the point
    // rises by 4.
    point[2] += (ent->model->mins[2] + ent->model->maxs[2]) / 2;
    const int32_t level = R_LightAtPoint(point);
    AliasLighting lighting = {level, level, viewmodel_light_direction};
    // Dynamic lights change ambient only. A level of 100 with 50 added gives ambient 150 and shade
    // 100, which the clamp turns into 128 and 64.
    lighting.ambient = DynamicLightAt(ent->origin, lighting.ambient, false);
    ClampLighting(&lighting);
    R_AliasDrawModel(&lighting);
}

void R_DrawFirstPersonModel() {
    currententity = &cl.viewent;
    ClientEntity* ent = currententity;
    if (!ent->model) {
        currententity = &cl_entities[0];
        return;
    }
    SetCurrentEntityOrigin(ent);
    int32_t level = R_LightAtPoint(ent->origin);
    // The floor of 24 applies before dynamic lights, so a negative light can still darken the
    // model: 24 less 30 is clamped to 0.
    if (level < 24) level = 24;
    r_viewlighting.ambient = level;
    r_viewlighting.shade = level;
    r_viewlighting.ambient = DynamicLightAt(ent->origin, r_viewlighting.ambient, true);
    ClampLighting(&r_viewlighting);
    r_viewlighting.direction = viewmodel_light_direction;
    // Stored before the draw test, so the light level stays current even when the model is hidden.
    cl.light_level = r_viewlighting.ambient;
    if (cl.player_vars.v[PV_HEALTH] > 0 && !chase_active.value && r_drawviewmodel.value && !r_proj.fov_above_90)
        R_AliasDrawModel(&r_viewlighting);
    currententity = &cl_entities[0];
}
