// The software renderer's own records and state, shared by its front end
// (view set-up, BSP walk, edge emission, span generation) and its rasteriser.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "core/mathlib.h"
#include "game/model.h"
#include "render/render.h"

struct ClientEntity;
struct DynamicLight;

// ---- Limits ------------------------------------------------------------------------

constexpr int MIN_SURFACES = 800;        // the surface count is never below it
constexpr int MIN_EDGES = 2400;          // nor the edge count below this
constexpr int MAX_SURFACES = 65535;      // edges name surfaces by 16-bit index
constexpr int MAX_SCAN_LINES = 1024;
constexpr int SPAN_BUFFER_SIZE = 3000;
constexpr int WARP_WIDTH = 320;
constexpr int WARP_HEIGHT = 200;
constexpr int TURB_TABLE_SIZE = 1408;
constexpr int MAX_BRUSH_CLIP_EDGES = 1000;
constexpr int MAX_BRUSH_CLIP_VERTS = 500;
constexpr int CLIP_FULLY_OUT = 16;       // a box wholly outside one plane

// Surface flags beside the face flags of the model.
constexpr int SURF_BACKGROUND = 0x40;

// Edge cache words (the renderer's word of each world edge).
constexpr uint32_t EDGE_FRAME_FLAG = 0x80000000u;  // OR the frame: gone this frame
constexpr uint32_t EDGE_PARTLY_CLIPPED = 0x7FFFFFFFu;

// ---- Records -------------------------------------------------------------------------

struct ScanSurface;

// One screen edge of the span scanner.
struct ScanEdge {
    int32_t u;        // 12.20, rounding bias 0xFFFFF added
    int32_t u_step;   // 12.20 per scan line
    ScanEdge* prev;
    ScanEdge* next;
    uint16_t surfaces[2];  // [0] the surface it ends, [1] the one it starts; 0 none
    ScanEdge* next_remove;
    float nearest_inv_depth;
    BspEdge* owner;
};

// A run of pixels of one surface on one line.
struct ScanSpan {
    int32_t u, v, count;
    ScanSpan* next;
};

// One emitted face.
struct ScanSurface {
    ScanSurface* next;
    ScanSurface* prev;
    ScanSpan* spans;
    int32_t key;
    int32_t last_u;
    int32_t span_state;
    int32_t flags;
    BspSurface* face;
    ClientEntity* entity;
    float nearest_inv_depth;
    int32_t in_submodel;
    float zi_origin, zi_step_u, zi_step_v;  // 1/z = origin + x * step u + y * step v
};

// A view clip plane in world (or entity) space.
struct ClipPlane {
    Vec3 normal;
    float dist;
    ClipPlane* next;
    uint8_t left_edge;
    uint8_t right_edge;
    uint8_t pad[2];
};

// The projection constants of the view, recomputed with its geometry.
struct ViewProjection {
    float pixel_aspect;
    float screen_aspect;
    float vert_fov_scale;
    float centre_x, centre_y;
    float x_scale, y_scale;
    float x_scale_inv, y_scale_inv;
    float x_scale_shrink, y_scale_shrink;  // particles
    float alias_centre_x, alias_centre_y;
    float alias_x_scale, alias_y_scale;
    float resolution_scale;
    float alias_transform_base;
    float alias_transform_adjust;
    int32_t fov_above_90;
    // The edge emitter's fixed-point forms. The scales are 9.23 held in 64
    // bits: at narrow fields of view they pass 256, which 32 bits cannot hold.
    int64_t x_scale_923, y_scale_923;
    int32_t centre_x_1022, centre_y_1022;
    int32_t left_1022, right_1022, top_1022, bottom_1022;
};

// A clipped brush face's edge (vertices in the model's space).
struct BrushClipEdge {
    BspVertex* v[2];
    BrushClipEdge* next;
};

// The rasteriser's one record, read by every drawer.
struct RasterState {
    // Per frame.
    uint8_t* draw_buffer;
    int32_t draw_rowbytes;
    int32_t mip_floor;
    float mip_thresholds[3];
    void (*span_drawer)(ScanSpan* spans);  // cached-texture surfaces
    // Per view change.
    float mip_view_scale;
    int16_t* zbuffer;          // set by the video layer (or a test) with the frame
    int32_t zbuffer_width;
    int32_t zbuffer_rowbytes;
    int32_t row_offset[MAX_SCAN_LINES];
    int16_t* zrow[MAX_SCAN_LINES];
    int32_t view_x, view_y;
    int32_t particle_min_size, particle_max_size, particle_size_shift, particle_aspect_shift;
    int32_t particle_right_limit, particle_bottom_limit;
    // Per surface.
    int32_t miplevel;
    uint8_t* texture;
    int32_t texture_width;
    float zi_origin, zi_du, zi_dv;
    float sdivz_origin, sdivz_du, sdivz_dv;
    float tdivz_origin, tdivz_du, tdivz_dv;
    int32_t s_offset, t_offset;
    int32_t s_limit, t_limit;
    Vec3 transformed_origin;
};
extern RasterState d_raster;
extern float d_alias_resolution_scale;  // 1.0 from start-up

// The 1/z gradients in 2^22 fixed point.
struct FixedGradients {
    int32_t sdivz_origin, sdivz_du, sdivz_dv, sdivz_du8;
    int32_t tdivz_origin, tdivz_du, tdivz_dv, tdivz_du8;
    int32_t zi_origin, zi_du, zi_dv, zi_du8;
};
extern FixedGradients d_fixed;

// First-person model lighting.
struct AliasLighting {
    int32_t ambient;
    int32_t shade;
    float* direction;
};

// ---- Start-up and frame --------------------------------------------------------------

extern Cvar r_draworder, r_speeds, r_timegraph, r_graphheight, r_drawflat, r_ambient, r_clearcolor,
    r_waterwarp, r_fullbright, r_drawentities, r_drawviewmodel, r_polymodelstats, r_dspeeds,
    r_reportsurfout, r_maxsurfs, r_numsurfs, r_reportedgeout, r_maxedges, r_numedges,
    r_aliastransbase, r_aliastransadj, r_aliasmip, r_wholeframe, r_maxparticles;

extern BspLeaf* r_viewleaf;
extern BspLeaf* r_oldviewleaf;
extern int32_t r_visframecount;  // visible-leaf marking generation
extern int32_t r_framecount;     // starts at 1
extern int32_t r_turb_surface_table[TURB_TABLE_SIZE];  // 16.16 offsets for water
extern int32_t r_turb_warp_table[TURB_TABLE_SIZE];     // pixel offsets for the warp
extern uint8_t* r_blend_table;   // 65,536 bytes: [a * 256 + b] mixes a with b

// The surface and edge storage of the level.
extern int32_t r_surface_count;     // usable surfaces (indexes 1..count)
extern int32_t r_surfaces_on_stack;
extern ScanSurface* r_hunk_surfaces;  // index 0 never used
extern ScanSurface* r_hunk_surfaces_end;
extern ScanSurface* r_surface_backup;
extern int32_t r_surface_backup_bytes;
extern int32_t r_edge_count;
extern ScanEdge* r_hunk_edges;        // null: each edge pass takes a stack array
extern ScanEdge* r_edge_backup;
extern int32_t r_edge_backup_bytes;
extern int32_t r_backup_valid;
extern uint8_t* r_warpbuffer;         // 320 x 200, owned by the view call
extern AliasLighting r_viewlighting;

// Lets the sound mix between the long stages of a view.
void R_ExtraSoundUpdate();
void R_RenderView();
void R_DrawEdgesPass(int pass);
void R_MarkVisibleLeaves();
void R_DrawEntityList();
void R_DrawAliasEntity();
void R_DrawFirstPersonModel();

// ---- View geometry -------------------------------------------------------------------

extern ViewProjection r_proj;
extern BspPlane r_base_planes[4];        // view space: left, right, top, bottom
extern ClipPlane r_view_clip_planes[4];  // world or entity space
extern int32_t r_frustum_indexes[4 * 6];
extern int32_t* r_frustum_index_ptr[4];
extern Vec3 r_model_eye;                 // the eye relative to the model drawn
extern Vec3 r_base_forward, r_base_right, r_base_up, r_base_eye;
extern int32_t r_warp_on, r_warp_was_on;
extern int32_t r_view_changed;
extern int32_t r_numsurfs_max, r_numedges_max;  // highest use the reports print
// What the last edge pass used: the next free surface index, the surface
// array's end index, and the edges taken.
extern int32_t r_last_surfaces_used, r_last_surfaces_end, r_last_edges_used;

// The screen's rectangle and the view rectangle made from it.
void R_ComputeViewRect(const ViewRect& in, ViewRect* out, int lines);
void R_SetViewGeometry(const ViewRect& in, int lines, float aspect);
void R_SetupViewFrame();
void R_RotateFrustumPlanes();
void R_TransformToView(const Vec3 in, Vec3 out);
void R_BuildFrustumIndexes();

// ---- BSP walk and brush entities -------------------------------------------------------

extern ClientEntity* currententity;
extern Vec3 r_entity_origin;
extern int32_t r_current_key;
extern int32_t r_in_submodel;
extern BspVertex* r_vertex_base;
// The integer view of the edge emitter: the eye in 13.19 and, for each axis
// component, (int)(256 / c) (0x7FFFFFFF for 0).
extern int32_t r_eye_1319[3];
extern int32_t r_recip_right[3], r_recip_up[3], r_recip_forward[3];
extern uint32_t r_integer_view_serial;  // moves on at every R_SetIntegerView
extern int32_t r_frustum_normal_1616[4][3];
extern int32_t r_frustum_dist_1616[4];
void R_PrepareNodeTest();  // after the two above change, before a walk
extern float r_entity_rotation[3][3];
extern int32_t r_fragment_key;
extern int32_t r_brush_clip_flags;
// The frame whose dynamic-light marks the surfaces carry (defined with the
// brush-entity pass in r_bsp.cpp, which sets it; the light code reads it).
extern int32_t dlight_frame;

void R_DrawWorld();
void R_WalkWorldNode(BspNode* node, int clipflags);
void R_DrawBrushEntities();
int R_BrushBoxClipFlags(Model* model, const float box[6]);
void R_RotatedBrushBounds(const Vec3 mins, const Vec3 maxs, const Vec3 angles, Vec3 out_mins, Vec3 out_maxs);
void R_SetupBrushRotation();
void R_RotateByEntity(Vec3 v);
void R_DrawBrushFaces(Model* model, int clipflags);
void R_DrawClippedBrushFaces(Model* model);
void R_ClipBrushPolygonToWorld(BrushClipEdge* edges, BspNode* node, BspSurface* face);
// Sets the integer eye and axis reciprocals from r_model_eye and the axes.
void R_SetIntegerView();

// ---- Edge emission ---------------------------------------------------------------------

// The frame's edge and surface arrays (hunk or stack), set by the edge pass.
extern ScanEdge* r_edges;
extern ScanEdge* r_edge_next;
extern ScanEdge* r_edge_end;
extern ScanSurface* r_surfaces;       // index 0 unused, 1 the background
extern ScanSurface* r_surface_next;
extern ScanSurface* r_surfaces_end;
extern ScanEdge* r_new_edges[MAX_SCAN_LINES];
extern ScanEdge* r_new_edges_last[MAX_SCAN_LINES];  // the edge last filed; cleared with the lists
extern ScanEdge* r_remove_edges[MAX_SCAN_LINES];
// Report counters, cleared by the view set-up.
extern int32_t r_faces_tried, r_surfaces_made, r_surface_shortfall, r_edge_shortfall;

void R_EmitFaceSurface(BspSurface* face, int clipflags);
void R_EmitBrushFragment(BrushClipEdge* edges, BspSurface* face);

// A 32-bit quotient, truncated, through a double division, which pipelines
// where an integer one waits. It is exact: the rounded quotient of two 32-bit
// numbers stays below the next whole number. The divisor is not 0, and not -1
// for INT32_MIN.
inline int32_t R_Divide(int32_t numerator, double divisor) { return (int32_t)((double)numerator / divisor); }

// ---- Edge lists and spans ------------------------------------------------------------------

extern int32_t r_current_line;
extern float r_current_line_f;

void R_BeginEdgeList();
void R_ScanEdgeList(int pass);

// ---- Timing and reports ----------------------------------------------------------------------

enum RenderStage {
    STAGE_WORLD = 0,
    STAGE_BRUSH,
    STAGE_SPANS,
    STAGE_ENTITIES,
    STAGE_VIEWMODEL,
    STAGE_PARTICLES,
    STAGE_COUNT
};
extern double r_view_start_time;
extern double r_last_speeds_time;
extern double r_stage_start[STAGE_COUNT], r_stage_end[STAGE_COUNT];
extern int32_t r_surfaces_drawn;  // by the rasteriser
extern int32_t r_surfaces_built;  // into the surface cache
extern int32_t r_alias_drawn;

void R_PrintSpeeds();
void R_PrintDetailSpeeds();
void R_PrintAliasCount();
void R_DrawTimeGraph();
void R_DrawLineGraph(int x, int y, int height, int flags, int mark);
void R_TimeRefreshSpin_f();
void R_CheckFullbrightChange();

// ---- Entity fragments -----------------------------------------------------------------------

extern Vec3 efrag_mins, efrag_maxs;
extern BspNode* efrag_topnode;
void R_FindTopNode(BspNode* node);
void R_StoreEfrags(EntityFragment** head);
void R_SplitEntityFragments(BspNode* node);

// ---- Rasteriser --------------------------------------------------------------------------------

extern Cvar d_subdiv16, d_mipcap, d_mipscale;
void D_InitRasterizer();
void D_PrepareFrame();
void D_ResizeView();
void D_RenderSurfaceSpans(int pass);
int D_PickMipLevel(float scale);
void D_FillSurfaceSolid(ScanSurface* surface, int colour);
void D_GradientsToFixed(int with_texture);
void D_FillZSpans(ScanSpan* spans);
void D_EnableZWrites();
extern int32_t d_subdivide_triangles;  // the alias drawer subdivides triangles
// Frame access around the screen update and screenshots.
void D_BeginBufferAccess();
void D_EndBufferAccess();
// Kept for their callers; they do nothing.
void D_UpdateRectsNop(const ViewRect* rects);
void D_PatchNop();
void R_PatchSurfaceArray(ScanSurface* surfaces);
// Called with the surface array at every flush before anything is drawn;
// tests read the spans through it.
extern void (*D_SpanFlushObserver)(ScanSurface* first, ScanSurface* end);

// ---- Surface cache ------------------------------------------------------------------------------

// A lit texture block: this header, then width x height texels.
struct SurfaceCacheBlock {
    SurfaceCacheBlock* next;      // address order; null for the last
    SurfaceCacheBlock** owner;    // the face's slot pointing here; null when free
    int32_t light_values[MAXLIGHTMAPS];
    int32_t dynamic_lit;
    int32_t size;                 // bytes with the header, a multiple of 4
    int32_t width;                // 0 for a free remainder
    int32_t height;
    float mip_scale;
    BspTexture* texture;          // the animation frame painted
    int32_t entity_draw_flags;
    int32_t entity_abslight;
    uint8_t* Texels() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct SurfaceCache {
    uint8_t* base;
    int32_t size;                 // usable bytes (the 4 guard bytes follow)
    SurfaceCacheBlock* rover;
    int32_t wrapped_this_frame;
    SurfaceCacheBlock* rover_at_frame_start;
};
extern SurfaceCache d_cache;

int32_t D_CacheSizeForResolution(int32_t width, int32_t height);
void D_InitSurfaceCache(uint8_t* memory, int32_t bytes);
SurfaceCacheBlock* D_SCAlloc(int32_t width, int32_t bytes);
SurfaceCacheBlock* D_GetCachedSurface(BspSurface* face, int mip);
// Blocks start on this many bytes (4 on the 32-bit device; a host pointer's
// alignment here), so block sizes are multiples of it.
constexpr int32_t SURFCACHE_GRAIN = alignof(SurfaceCacheBlock) > 4 ? (int32_t)alignof(SurfaceCacheBlock) : 4;
// Called by D_PrepareFrame: the wrap marks start afresh each frame.
void D_CacheBeginFrame();
void D_CheckCacheGuard();
void D_SetCacheGuard();

// ---- Surface builder ----------------------------------------------------------------------------

constexpr int BLOCK_LIGHT_SIDE = 18;  // light samples a side of the largest face built

// What D_GetCachedSurface asks the builder to paint.
struct SurfaceBuildState {
    uint8_t* dest;
    int32_t dest_row_width;
    BspSurface* surface;
    int32_t light_values[MAXLIGHTMAPS];
    BspTexture* texture;  // the animation frame
    int32_t mip;
    int32_t width, height;
};
extern SurfaceBuildState r_build;
extern uint32_t block_lights[BLOCK_LIGHT_SIDE * BLOCK_LIGHT_SIDE];
extern void (*const surface_block_painters[MIPLEVELS])();

BspTexture* R_TextureAnimation(BspTexture* base);
void R_DrawSurfaceToCache();
void R_BuildSurfaceLightmap();
void R_AddSurfaceDynamicLights();
void R_PaintSurfaceBlockMip0();
void R_PaintSurfaceBlockMip1();
void R_PaintSurfaceBlockMip2();
void R_PaintSurfaceBlockMip3();

// ---- Light styles and dynamic lights ------------------------------------------------------------

constexpr int LIGHT_STYLE_COUNT = 64;  // entries of R_LightStyleValues
constexpr int LIGHT_NORMAL = 256;      // a style at the light maps' own level
constexpr int LIGHT_STEP_VALUE = 22;   // per letter of a style map

// The value of a face's style number; numbers past the table read as 0.
int32_t R_StyleValue(int style);
// -1 when the segment meets no surface of the subtree.
int32_t R_LightPointRecursive(BspNode* node, const Vec3 start, const Vec3 end);

// ---- Span drawers and sky ---------------------------------------------------------------

void D_DrawSpansFixed(ScanSpan* spans);
// The surface's spans from its liquid texture (d_raster.texture, the face's
// mip 0), wrapped within the texture's own size.
void D_DrawTurbulentSpans(ScanSurface* surface);
void D_TurbulentSpan();
// Stretches the warp buffer onto the screen's view rectangle with the wave.
void D_UnderwaterWarp();
void D_CalcSurfaceGradients(BspSurface* face);

extern float r_skytime;          // seconds into the sky's period
extern int32_t r_sky_composed;   // the composed sky is current this frame
extern int32_t r_sky_shift[2];   // the shift last composed (-1 before any)
void R_SetSkyTime();
void R_ComposeSky();
void D_DrawSkySpans(ScanSpan* spans);
// 16.16 sky coordinates of screen pixel (u, v).
void D_SkyTexCoords(int32_t u, int32_t v, int32_t* s, int32_t* t);

// ---- Drawers of the later passes, lights, the frame ------------------------------------------

extern int32_t r_cache_thrash;  // the surface cache wrapped this frame
void VID_LockFrame();
void VID_UnlockFrame();
void VID_PresentFrame(const ViewRect& rect);
void R_InitParticleSystem();
void R_DrawParticleList();
void R_DrawSprite();
int R_AliasCheckBounds();
void R_AliasDrawModel(AliasLighting* lighting);
int R_LightAtPoint(const Vec3 point);
void R_AnimateLightStyles();
void R_MarkDynamicLight(DynamicLight* light, uint32_t bit, BspNode* node);
void R_LoadPointFile_f();
