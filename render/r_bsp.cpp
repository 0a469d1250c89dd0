// The BSP walk and the brush entities: the world's tree is walked front to
// back from the eye with an integer frustum test per node, visible leaves and
// node face groups get increasing sort keys, and faces that face the eye go to
// the edge emitter. Brush entities are culled by box or sphere, the view is
// turned into their space, and their faces are either emitted directly (one
// leaf) or cut along the world's planes so each piece takes its leaf's key.
//
// Integer forms: the eye in 13.19 and the axis reciprocals (int)(256 / c) for
// the edge emitter, the frustum planes in 16.16 for the node test. Products
// that can pass 32 bits are formed in 64.
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "render/r_local.h"

ClientEntity* currententity;
Vec3 r_entity_origin;
int32_t r_current_key;
int32_t r_in_submodel;
BspVertex* r_vertex_base;
int32_t r_eye_1319[3];
int32_t r_recip_right[3], r_recip_up[3], r_recip_forward[3];
uint32_t r_integer_view_serial;
int32_t r_frustum_normal_1616[4][3];
int32_t r_frustum_dist_1616[4];
float r_entity_rotation[3][3];
int32_t r_fragment_key;
int32_t r_brush_clip_flags;
int32_t dlight_frame;

namespace {

constexpr double BACKFACE_EPSILON = 0.01;
constexpr double FIX_1319 = 524288.0;
constexpr double FIX_1616 = 65536.0;

// The clip pools of the brush entity being cut into the world; they live in
// R_DrawClippedBrushFaces's frame.
BrushClipEdge* clip_edges;
int32_t clip_edges_used;
BspVertex* clip_verts;
int32_t clip_verts_used;

// 256 / c as an integer; a zero component, or a quotient that truncates to 0,
// stands for "infinitely far" so the emitter's division by it gives 0.
int32_t AxisReciprocal(float c) {
    if (c == 0.0f) return 0x7FFFFFFF;
    const int32_t r = COM_SaturateInt(256.0f / c);
    return r == 0 ? 0x7FFFFFFF : r;
}

bool FacesEye(const BspSurface* face) {
    const BspPlane* plane = face->plane;
    const float d = Vec_DotProduct(r_model_eye, plane->normal) - plane->dist;
    if (face->flags & SURF_BACKSIDE) return (double)d < -BACKFACE_EPSILON;
    return (double)d > BACKFACE_EPSILON;
}

#if defined(__SSE2__)
// The four planes' node test two planes at a time, in doubles: in doubled
// units (the box's centre and half size times two are whole) every product
// and sum is a whole number well inside 2^53, so the signs are exactly those
// of the 64-bit sums.
struct alignas(16) FrustumPairs {
    double nx[4], ny[4], nz[4];  // the 16.16 normals
    double ax[4], ay[4], az[4];  // their magnitudes
    double dist2[4];             // twice the 16.16 distance
} frustum_pairs;

// The node's clip flags left once the planes it lies inside are dropped; -1
// when it lies outside one of the planes still tested.
int NodeClipFlags(const int16_t* minmaxs, int clipflags) {
    const FrustumPairs& f = frustum_pairs;
    const __m128d cx = _mm_set1_pd(minmaxs[0] + minmaxs[3]), ex = _mm_set1_pd(minmaxs[3] - minmaxs[0]);
    const __m128d cy = _mm_set1_pd(minmaxs[1] + minmaxs[4]), ey = _mm_set1_pd(minmaxs[4] - minmaxs[1]);
    const __m128d cz = _mm_set1_pd(minmaxs[2] + minmaxs[5]), ez = _mm_set1_pd(minmaxs[5] - minmaxs[2]);
    int outside = 0, inside = 0;
    for (int p = 0; p < 4; p += 2) {
        const __m128d centre = _mm_sub_pd(
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(cx, _mm_load_pd(f.nx + p)), _mm_mul_pd(cy, _mm_load_pd(f.ny + p))),
                       _mm_mul_pd(cz, _mm_load_pd(f.nz + p))),
            _mm_load_pd(f.dist2 + p));
        const __m128d reach =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(ex, _mm_load_pd(f.ax + p)), _mm_mul_pd(ey, _mm_load_pd(f.ay + p))),
                       _mm_mul_pd(ez, _mm_load_pd(f.az + p)));
        const __m128d zero = _mm_setzero_pd();
        outside |= _mm_movemask_pd(_mm_cmple_pd(_mm_add_pd(centre, reach), zero)) << p;
        inside |= _mm_movemask_pd(_mm_cmpge_pd(_mm_sub_pd(centre, reach), zero)) << p;
    }
    if (outside & clipflags) return -1;
    return clipflags & ~inside;
}
#else
int NodeClipFlags(const int16_t* minmaxs, int clipflags) {
    for (int i = 0; i < 4; i++) {
        if (!(clipflags & (1 << i))) continue;
        const int32_t* index = r_frustum_index_ptr[i];
        const int32_t* n = r_frustum_normal_1616[i];
        // 16-bit coordinates times 16.16 normals: three such products
        // overflow 32 bits at the far ends of a level.
        int64_t reject = -(int64_t)r_frustum_dist_1616[i];
        int64_t accept = reject;
        for (int j = 0; j < 3; j++) {
            reject += (int64_t)minmaxs[index[j]] * n[j];
            accept += (int64_t)minmaxs[index[j + 3]] * n[j];
        }
        if (reject <= 0) return -1;
        if (accept >= 0) clipflags &= ~(1 << i);
    }
    return clipflags;
}
#endif

// Solid space and what the view's leaves do not reach hold nothing to draw.
bool Walkable(const BspNode* node) { return node->contents != CONTENTS_SOLID && node->visframe == r_visframecount; }

BspSurface* ModelFaces(Model* model) { return model->surfaces + model->firstmodelsurface; }

}  // namespace

void R_SetIntegerView() {
    for (int i = 0; i < 3; i++) {
        r_eye_1319[i] = COM_SaturateInt(r_model_eye[i] * FIX_1319);
        r_recip_right[i] = AxisReciprocal(R_ViewRight[i]);
        r_recip_up[i] = AxisReciprocal(R_ViewUp[i]);
        r_recip_forward[i] = AxisReciprocal(R_ViewForward[i]);
    }
    r_integer_view_serial++;
}

void R_PrepareNodeTest() {
#if defined(__SSE2__)
    FrustumPairs& f = frustum_pairs;
    for (int i = 0; i < 4; i++) {
        const int32_t* n = r_frustum_normal_1616[i];
        f.nx[i] = n[0], f.ny[i] = n[1], f.nz[i] = n[2];
        f.ax[i] = std::fabs((double)n[0]), f.ay[i] = std::fabs((double)n[1]), f.az[i] = std::fabs((double)n[2]);
        f.dist2[i] = 2.0 * r_frustum_dist_1616[i];
    }
#endif
}

void R_DrawWorld() {
    Model* world = cl.worldmodel;
    currententity = &cl_entities[0];
    Vec_Copy(R_ViewOrigin, r_model_eye);
    R_SetIntegerView();
    r_vertex_base = world->vertexes;
    for (int i = 0; i < 4; i++) {
        const ClipPlane& plane = r_view_clip_planes[i];
        for (int j = 0; j < 3; j++) r_frustum_normal_1616[i][j] = COM_SaturateInt(plane.normal[j] * FIX_1616);
        r_frustum_dist_1616[i] = COM_SaturateInt(plane.dist * FIX_1616);
    }
    R_PrepareNodeTest();
    R_WalkWorldNode(world->nodes, 15);
}

void R_WalkWorldNode(BspNode* node, int clipflags) {
    if (!Walkable(node)) return;

    if (clipflags) {
        clipflags = NodeClipFlags(node->minmaxs, clipflags);
        if (clipflags < 0) return;
    }

    if (node->contents < 0) {
        BspLeaf* leaf = reinterpret_cast<BspLeaf*>(node);
        BspSurface** mark = leaf->firstmarksurface;
        for (int i = 0; i < leaf->nummarksurfaces; i++) mark[i]->visframe = r_framecount;
        if (leaf->efrags) R_StoreEfrags(&leaf->efrags);
        leaf->key = r_current_key++;
        return;
    }

    const BspPlane* plane = node->plane;
    const float d = plane->type < 3 ? r_model_eye[plane->type] - plane->dist
                                    : Vec_DotProduct(r_model_eye, plane->normal) - plane->dist;
    const int side = d >= 0 ? 0 : 1;

    BspNode* const near_child = node->children[side];
    BspNode* const far_child = node->children[1 - side];
    // The far side is walked after the whole near one: its node is fetched meanwhile.
    __builtin_prefetch(far_child);
    if (Walkable(near_child)) R_WalkWorldNode(near_child, clipflags);

    if (node->numsurfaces) {
        BspSurface* face = cl.worldmodel->surfaces + node->firstsurface;
        // Within the epsilon the eye lies on the plane: neither side is drawn.
        if (d < -BACKFACE_EPSILON) {
            for (int i = 0; i < node->numsurfaces; i++, face++) {
                if ((face->flags & SURF_BACKSIDE) && face->visframe == r_framecount) R_EmitFaceSurface(face, clipflags);
            }
        } else if (d > BACKFACE_EPSILON) {
            for (int i = 0; i < node->numsurfaces; i++, face++) {
                if (!(face->flags & SURF_BACKSIDE) && face->visframe == r_framecount)
                    R_EmitFaceSurface(face, clipflags);
            }
        }
        r_current_key++;
    }

    if (Walkable(far_child)) R_WalkWorldNode(far_child, clipflags);
}

int R_BrushBoxClipFlags(Model* model, const float box[6]) {
    int clipflags = 0;
    const float* angles = currententity->angles;
    if (angles[0] == 0 && angles[1] == 0 && angles[2] == 0) {
        for (int i = 0; i < 4; i++) {
            const ClipPlane& plane = r_view_clip_planes[i];
            const int32_t* index = r_frustum_index_ptr[i];
            double reject = -(double)plane.dist;
            double accept = reject;
            for (int j = 0; j < 3; j++) {
                reject += (double)box[index[j]] * plane.normal[j];
                accept += (double)box[index[j + 3]] * plane.normal[j];
            }
            if (reject <= 0) return CLIP_FULLY_OUT;
            if (accept <= 0) clipflags |= 1 << i;
        }
        return clipflags;
    }
    // A rotated box no longer fits its axial bounds: test the model's sphere.
    for (int i = 0; i < 4; i++) {
        const ClipPlane& plane = r_view_clip_planes[i];
        double d = -(double)plane.dist;
        for (int j = 0; j < 3; j++) d += (double)currententity->origin[j] * plane.normal[j];
        if (d <= -model->radius) return CLIP_FULLY_OUT;
        if (d <= model->radius) clipflags |= 1 << i;
    }
    return clipflags;
}

void R_RotatedBrushBounds(const Vec3 mins, const Vec3 maxs, const Vec3 angles, Vec3 out_mins, Vec3 out_maxs) {
    if (angles[0] == 0 && angles[1] == 0 && angles[2] == 0) {
        Vec_Copy(mins, out_mins);
        Vec_Copy(maxs, out_maxs);
        return;
    }
    Vec3 lo = {99999, 99999, 99999};
    Vec3 hi = {-99999, -99999, -99999};
    Vec3 forward, right, up;
    Vec_AngleVectors(angles, forward, right, up);
    for (int corner = 0; corner < 8; corner++) {
        const float x = (corner & 1) ? maxs[0] : mins[0];
        const float y = (corner & 2) ? maxs[1] : mins[1];
        const float z = (corner & 4) ? maxs[2] : mins[2];
        for (int j = 0; j < 3; j++) {
            const float v = forward[j] * x - right[j] * y + up[j] * z;
            if (v < lo[j]) lo[j] = v;
            if (v > hi[j]) hi[j] = v;
        }
    }
    Vec_Copy(lo, out_mins);
    Vec_Copy(hi, out_maxs);
}

void R_RotateByEntity(Vec3 v) {
    const Vec3 in = {v[0], v[1], v[2]};
    for (int i = 0; i < 3; i++) v[i] = Vec_DotProduct(r_entity_rotation[i], in);
}

void R_SetupBrushRotation() {
    const float* angles = currententity->angles;
    const double to_radians = M_PI * 2 / 360;

    double a = angles[YAW] * to_radians;
    float s = (float)std::sin(a);
    float c = (float)std::cos(a);
    const float yaw[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};

    a = angles[PITCH] * to_radians;
    s = (float)std::sin(a);
    c = (float)std::cos(a);
    const float pitch[3][3] = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
    float turned[3][3];
    Vec_ConcatRotations(pitch, yaw, turned);

    a = angles[ROLL] * to_radians;
    s = (float)std::sin(a);
    c = (float)std::cos(a);
    const float roll[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
    Vec_ConcatRotations(roll, turned, r_entity_rotation);

    R_RotateByEntity(r_model_eye);
    R_RotateByEntity(R_ViewForward);
    R_RotateByEntity(R_ViewRight);
    R_RotateByEntity(R_ViewUp);
    R_RotateFrustumPlanes();
}

void R_DrawBrushFaces(Model* model, int clipflags) {
    r_current_key = reinterpret_cast<BspLeaf*>(currententity->topnode)->key;
    BspSurface* face = ModelFaces(model);
    for (int i = 0; i < model->nummodelsurfaces; i++, face++) {
        if (FacesEye(face)) R_EmitFaceSurface(face, clipflags);
    }
}

void R_DrawClippedBrushFaces(Model* model) {
    BrushClipEdge edge_pool[MAX_BRUSH_CLIP_EDGES];
    BspVertex vert_pool[MAX_BRUSH_CLIP_VERTS];
    clip_edges = edge_pool;
    clip_verts = vert_pool;

    BspSurface* face = ModelFaces(model);
    for (int i = 0; i < model->nummodelsurfaces; i++, face++) {
        if (!FacesEye(face)) continue;
        clip_edges_used = 0;
        clip_verts_used = 0;
        if (face->numedges <= 0) Sys_FatalError("no edges in bmodel");
        // The loader allows faces of up to 32767 edges; the pool holds fewer.
        if (face->numedges > MAX_BRUSH_CLIP_EDGES) {
            Con_Printf("Out of edges for bmodel\n");
            continue;
        }
        BrushClipEdge* chain = nullptr;
        BrushClipEdge** link = &chain;
        for (int j = 0; j < face->numedges; j++) {
            const int32_t index = model->surfedges[face->firstedge + j];
            BrushClipEdge* edge = &clip_edges[clip_edges_used++];
            if (index > 0) {
                const BspEdge& e = model->edges[index];
                edge->v[0] = &model->vertexes[e.v[0]];
                edge->v[1] = &model->vertexes[e.v[1]];
            } else {
                const BspEdge& e = model->edges[-index];
                edge->v[0] = &model->vertexes[e.v[1]];
                edge->v[1] = &model->vertexes[e.v[0]];
            }
            *link = edge;
            link = &edge->next;
        }
        *link = nullptr;
        R_ClipBrushPolygonToWorld(chain, currententity->topnode, face);
    }
    clip_edges = nullptr;
    clip_verts = nullptr;
}

void R_ClipBrushPolygonToWorld(BrushClipEdge* edges, BspNode* node, BspSurface* face) {
    const BspPlane* world_plane = node->plane;
    const float dist = world_plane->dist - Vec_DotProduct(r_entity_origin, world_plane->normal);
    Vec3 normal;
    Vec_Copy(world_plane->normal, normal);
    R_RotateByEntity(normal);

    BrushClipEdge* sides[2] = {nullptr, nullptr};
    BspVertex* enter = nullptr;
    BspVertex* exit = nullptr;
    bool split = false;

    for (BrushClipEdge* edge = edges; edge;) {
        BrushClipEdge* next = edge->next;
        const float da = Vec_DotProduct(edge->v[0]->position, normal) - dist;
        const float db = Vec_DotProduct(edge->v[1]->position, normal) - dist;
        const int side_a = da > 0 ? 0 : 1;
        const int side_b = db > 0 ? 0 : 1;
        if (side_a == side_b) {
            edge->next = sides[side_a];
            sides[side_a] = edge;
            edge = next;
            continue;
        }
        if (clip_verts_used >= MAX_BRUSH_CLIP_VERTS) return;
        if (clip_edges_used >= MAX_BRUSH_CLIP_EDGES - 1) {
            Con_Printf("Out of edges for bmodel\n");
            return;
        }
        BspVertex* cross = &clip_verts[clip_verts_used++];
        const float frac = da / (da - db);
        for (int j = 0; j < 3; j++) {
            const float a = edge->v[0]->position[j];
            cross->position[j] = a + frac * (edge->v[1]->position[j] - a);
        }
        BrushClipEdge* tail = &clip_edges[clip_edges_used++];
        tail->v[0] = cross;
        tail->v[1] = edge->v[1];
        tail->next = sides[side_b];
        sides[side_b] = tail;
        edge->v[1] = cross;
        edge->next = sides[side_a];
        sides[side_a] = edge;
        if (side_b == 0)
            enter = cross;
        else
            exit = cross;
        split = true;
        edge = next;
    }

    if (split) {
        if (clip_edges_used >= MAX_BRUSH_CLIP_EDGES - 2) {
            Con_Printf("Out of edges for bmodel\n");
            return;
        }
        // A convex face crosses the plane once each way; a degenerate one
        // that crossed one way only has no closing edge to make.
        if (enter && exit) {
            BrushClipEdge* front = &clip_edges[clip_edges_used++];
            front->v[0] = exit;
            front->v[1] = enter;
            front->next = sides[0];
            sides[0] = front;
            BrushClipEdge* back = &clip_edges[clip_edges_used++];
            back->v[0] = enter;
            back->v[1] = exit;
            back->next = sides[1];
            sides[1] = back;
        }
    }

    for (int side = 0; side < 2; side++) {
        if (!sides[side]) continue;
        BspNode* child = node->children[side];
        if (child->visframe != r_visframecount) continue;
        if (child->contents < 0) {
            if (child->contents == CONTENTS_SOLID) continue;
            r_fragment_key = reinterpret_cast<BspLeaf*>(child)->key;
            R_EmitBrushFragment(sides[side], face);
        } else {
            R_ClipBrushPolygonToWorld(sides[side], child, face);
        }
    }
}

void R_DrawBrushEntities() {
    if (!r_drawentities.value) return;
    Vec3 saved_eye;
    Vec_Copy(r_model_eye, saved_eye);
    r_in_submodel = 1;
    dlight_frame = r_framecount;
    Model* world = cl.worldmodel;

    for (int e = 0; e < cl_num_visible_entities; e++) {
        ClientEntity* ent = cl_visible_entities[e];
        Model* model = ent->model;
        if (!model || model->type != MODEL_BRUSH) continue;
        currententity = ent;

        Vec3 mins, maxs;
        R_RotatedBrushBounds(model->mins, model->maxs, ent->angles, mins, maxs);
        float box[6];
        for (int j = 0; j < 3; j++) {
            box[j] = mins[j] + ent->origin[j];
            box[j + 3] = maxs[j] + ent->origin[j];
        }
        const int clipflags = R_BrushBoxClipFlags(model, box);
        if (clipflags == CLIP_FULLY_OUT) continue;

        Vec_Copy(ent->origin, r_entity_origin);
        Vec_Subtract(R_ViewOrigin, ent->origin, r_model_eye);
        r_vertex_base = model->vertexes;
        R_SetupBrushRotation();
        R_SetIntegerView();

        if (model->firstmodelsurface != 0) {
            BspNode* head = model->nodes + model->hulls[0].firstclipnode;
            for (int k = 0; k < MAX_DYNAMIC_LIGHTS; k++) {
                DynamicLight* light = &cl_dynamic_lights[k];
                if (light->die < cl.time || !light->radius) continue;
                R_MarkDynamicLight(light, 1 << k, head);
            }
        }

        efrag_topnode = nullptr;
        for (int j = 0; j < 3; j++) {
            efrag_mins[j] = box[j];
            efrag_maxs[j] = box[j + 3];
        }
        R_FindTopNode(world->nodes);
        if (efrag_topnode) {
            ent->topnode = efrag_topnode;
            if (efrag_topnode->contents < 0) {
                R_DrawBrushFaces(model, clipflags);
            } else {
                r_brush_clip_flags = clipflags;
                R_DrawClippedBrushFaces(model);
            }
            ent->topnode = nullptr;
        }

        Vec_Copy(r_base_forward, R_ViewForward);
        Vec_Copy(r_base_up, R_ViewUp);
        Vec_Copy(r_base_right, R_ViewRight);
        Vec_Copy(saved_eye, r_model_eye);
        R_RotateFrustumPlanes();
    }
    r_in_submodel = 0;
}
