// Edge emission: each visible face becomes one scan surface and the screen
// edges that bound it. Face edges are clipped against the view planes that
// still cross the face, projected in fixed point (13.19 positions, 9.23
// scales, 10.22 screen positions, 12.20 edge positions) and filed into the
// per-line lists the span generator sweeps. A world edge shared by two faces
// is emitted once per frame and reused; one that vanished (clipped away or
// flat) is remembered for the frame.
//
// Products and sums that pass 32 bits at the edges of the ranges (far points,
// narrow fields of view, near-horizontal edges) are formed in 64 bits and
// saturated, so a result differs from the 32-bit one only where that one
// would have wrapped. Every pool is checked before it is written; a face that
// does not fit is dropped and counted for the reports.
#include <cstdint>

#include "client/client.h"
#include "core/common.h"
#include "render/r_local.h"

ScanEdge* r_edges;
ScanEdge* r_edge_next;
ScanEdge* r_edge_end;
ScanSurface* r_surfaces;
ScanSurface* r_surface_next;
ScanSurface* r_surfaces_end;
ScanEdge* r_new_edges[MAX_SCAN_LINES];
ScanEdge* r_new_edges_last[MAX_SCAN_LINES];
ScanEdge* r_remove_edges[MAX_SCAN_LINES];
int32_t r_faces_tried, r_surfaces_made, r_surface_shortfall, r_edge_shortfall;

namespace {

// Near-depth floors in 1/2^19 units: 0.02 for a freshly projected first end,
// 0.01 for every second end.
constexpr int64_t NEAR_FLOOR_FIRST = 10485;
constexpr int64_t NEAR_FLOOR_SECOND = 5242;
// What a projection product that does not fit 32 bits becomes: +-511 in 10.22.
constexpr int32_t PROJECT_SATURATE_HIGH = 0x7FC00000;
constexpr int32_t PROJECT_SATURATE_LOW = -0x7FC00000;
// Room a face needs beyond its own edges (the two closing edges and slack).
constexpr int64_t EDGE_RESERVE = 4;

struct ProjectedVertex {
    int32_t u, v;  // 10.22
    int32_t zf;    // depth in 1/256 units
    int32_t line;  // first scan line not above v
    bool floored;  // nearer than the first end's floor: the floor shaped it
};

// Emission state of the face being emitted.
BspEdge scratch_edge;  // owner of edges made by clipping, never reused
bool emitted;
float face_nearest;
bool nearest_only;
bool left_clipped, right_clipped;
bool make_left, make_right;
Vec3 left_enter, left_exit, right_enter, right_exit;
bool last_valid;
ProjectedVertex last_vertex;
BspEdge* edge_owner;
uint32_t cache_word;

int32_t Clamp(int64_t value, int64_t lo, int64_t hi) {
    if (value < lo) return (int32_t)lo;
    if (value > hi) return (int32_t)hi;
    return (int32_t)value;
}

int32_t Saturate32(int64_t value) { return Clamp(value, INT32_MIN, INT32_MAX); }

uint32_t FrameMark() { return EDGE_FRAME_FLAG | ((uint32_t)r_framecount & 0x7FFFFFFFu); }

int32_t CurrentSurfaceIndex() { return (int32_t)(r_surface_next - r_surfaces); }

ClipPlane* BuildClipList(int clipflags) {
    ClipPlane* head = nullptr;
    ClipPlane** link = &head;
    for (int i = 0; i < 4; i++) {
        if (!(clipflags & (1 << i))) continue;
        *link = &r_view_clip_planes[i];
        link = &r_view_clip_planes[i].next;
    }
    *link = nullptr;
    return head;
}

// The frame's nine axis divisors, rebuilt whenever the integer view (world
// or brush entity) has changed them.
double axis_divisors[3][3];  // right, up, forward
bool divisors_valid;

// Each world vertex is projected once per view and model: faces share their
// corners, so the edges of the next face find them here. An entry holds when
// its stamp is the current one; the stamp moves on whenever anything the
// projection reads may have changed. Vertices nearer than the first end's depth floor
// depend on the floor and are not kept.
constexpr int PROJECTION_CACHE_SIZE = 16384;
struct CachedProjection {
    uint32_t stamp;
    ProjectedVertex vertex;
};
CachedProjection projection_cache[PROJECTION_CACHE_SIZE];
uint32_t projection_stamp;

// What a projection reads besides the point, as it was for the stamp: the
// frame (the projection constants change only between frames), the integer
// view (eye and axes, set by R_SetIntegerView) and the model's vertices.
struct ProjectionInputs {
    int32_t frame;
    uint32_t view_serial;
    const BspVertex* vertices;
    int32_t vertex_count;
    bool operator==(const ProjectionInputs&) const = default;
};
ProjectionInputs projection_inputs;

void PrepareProjection() {
    ProjectionInputs now{r_framecount, r_integer_view_serial, r_vertex_base, 0};
    // The model's own vertices only: a clip point is never taken for one.
    const Model* model = currententity ? currententity->model : nullptr;
    if (model && model->vertexes == r_vertex_base)
        now.vertex_count = model->numvertexes < PROJECTION_CACHE_SIZE ? model->numvertexes : PROJECTION_CACHE_SIZE;
    if (divisors_valid && now == projection_inputs) return;
    projection_inputs = now;
    if (++projection_stamp == 0) {  // wrapped: no entry may look current
        for (CachedProjection& c : projection_cache) c.stamp = 0;
        projection_stamp = 1;
    }
    const int32_t* axes[3] = {r_recip_right, r_recip_up, r_recip_forward};
    for (int a = 0; a < 3; a++) {
        for (int i = 0; i < 3; i++) axis_divisors[a][i] = axes[a][i];
    }
    divisors_valid = true;
}

// One axis of the view transform: d . axis in the reciprocal form, each
// quotient truncated. Summed in 64 bits: far points overflow 32.
int64_t AxisSum(const int64_t d[3], const int32_t recip[3]) { return d[0] / recip[0] + d[1] / recip[1] + d[2] / recip[2]; }

int64_t AxisSum32(const int32_t d[3], const double divisor[3]) {
    return (int64_t)R_Divide(d[0], divisor[0]) + R_Divide(d[1], divisor[1]) + R_Divide(d[2], divisor[2]);
}

// coordinate x (scale / zf), the quotient first, saturated to +-511 when the
// product leaves 32 bits.
int32_t ScaledOffset(int64_t coordinate, int64_t scale, int32_t zf) {
    // zf is at least 2; a scale in 32 bits (every usable one) divides in 32.
    const int64_t quotient = scale == (int32_t)scale ? (int64_t)((int32_t)scale / zf) : scale / zf;
    int64_t product;
    if (__builtin_mul_overflow(coordinate, quotient, &product))
        product = (coordinate < 0) != (quotient < 0) ? INT64_MIN : INT64_MAX;
    if (product > INT32_MAX) return PROJECT_SATURATE_HIGH;
    if (product < INT32_MIN) return PROJECT_SATURATE_LOW;
    return (int32_t)product;
}

void ProjectVertex(const float* p, int64_t near_floor, ProjectedVertex* out) {
    int64_t d[3];
    for (int i = 0; i < 3; i++) d[i] = (int64_t)COM_SaturateInt((double)p[i] * 524288.0) - r_eye_1319[i];
    int64_t x, y, z;
    // Points within 4096 units of the eye, nearly all of them, divide in 32
    // bits.
    if (d[0] == (int32_t)d[0] && d[1] == (int32_t)d[1] && d[2] == (int32_t)d[2]) {
        const int32_t d32[3] = {(int32_t)d[0], (int32_t)d[1], (int32_t)d[2]};
        x = AxisSum32(d32, axis_divisors[0]);
        y = AxisSum32(d32, axis_divisors[1]);
        z = AxisSum32(d32, axis_divisors[2]);
    } else {
        x = AxisSum(d, r_recip_right);
        y = AxisSum(d, r_recip_up);
        z = AxisSum(d, r_recip_forward);
    }
    x /= 16;
    y /= 16;
    z *= 256;
    out->floored = z < NEAR_FLOOR_FIRST;
    if (z < near_floor) z = near_floor;
    const int32_t zf = Saturate32(z / 2048);
    out->zf = zf;

    const ViewProjection& proj = r_proj;
    // In 64 bits: a saturated offset of 511 plus the centre passes 32.
    const int64_t u = (int64_t)proj.centre_x_1022 + ScaledOffset(x, proj.x_scale_923, zf);
    const int64_t v = (int64_t)proj.centre_y_1022 - ScaledOffset(y, proj.y_scale_923, zf);
    out->u = Clamp(u, proj.left_1022, proj.right_1022);
    out->v = Clamp(v, proj.top_1022, proj.bottom_1022);
    out->line = (int32_t)(((int64_t)out->v + 0x3FFFFF) >> 22);
}

// Screen-u change per 1/4096 line; an edge whose ends are less than that apart
// vertically crosses one line at most and needs no slope.
int32_t EdgeSlope(int32_t du, int32_t dv) {
    const int32_t divisor = dv >> 10;
    if (divisor == 0) return 0;
    return (int32_t)((int64_t)du / divisor);
}

void FileNewEdge(ScanEdge* edge, int line, int32_t key) {
    ScanEdge** head = &r_new_edges[line];
    ScanEdge* const last = r_new_edges_last[line];
    r_new_edges_last[line] = edge;
    if (!*head || (*head)->u >= key) {
        edge->next = *head;
        *head = edge;
        return;
    }
    // Neighbouring pieces of a face are filed one after another, often in
    // order along the line: the search may start at the last one filed,
    // everything before which sorts before it too.
    ScanEdge* after = last && last->u < key ? last : *head;
    while (after->next && after->next->u < key) after = after->next;
    edge->next = after->next;
    after->next = edge;
}

// ProjectVertex through the cache when p is a vertex of the current model.
void ProjectPoint(const float* p, int64_t near_floor, ProjectedVertex* out) {
    const uintptr_t offset = (uintptr_t)p - (uintptr_t)r_vertex_base;
    const uintptr_t index = offset / sizeof(BspVertex);
    if (offset % sizeof(BspVertex) != 0 || index >= (uintptr_t)projection_inputs.vertex_count) {
        ProjectVertex(p, near_floor, out);
        return;
    }
    CachedProjection& cached = projection_cache[index];
    if (cached.stamp == projection_stamp) {
        *out = cached.vertex;
        return;
    }
    ProjectVertex(p, near_floor, out);
    if (!out->floored) {
        cached.stamp = projection_stamp;
        cached.vertex = *out;
    }
}

void ProjectEdge(const float* a, const float* b) {
    ProjectedVertex first;
    if (last_valid)
        first = last_vertex;
    else
        ProjectPoint(a, NEAR_FLOOR_FIRST, &first);
    ProjectedVertex second;
    ProjectPoint(b, NEAR_FLOOR_SECOND, &second);
    last_vertex = second;

    const int32_t zn = first.zf < second.zf ? first.zf : second.zf;
    const double inverse = 128.0 / zn;
    if (inverse > face_nearest) face_nearest = (float)inverse;
    if (nearest_only) return;
    emitted = true;

    if (first.line == second.line) {
        if (cache_word != EDGE_PARTLY_CLIPPED) cache_word = FrameMark();
        return;
    }
    // The face's reservation covers this; the check keeps the pool safe alone.
    if (r_edge_next >= r_edge_end) {
        r_edge_shortfall++;
        return;
    }
    ScanEdge* edge = r_edge_next++;
    edge->owner = edge_owner;
    edge->nearest_inv_depth = (float)inverse;

    const uint16_t surface = (uint16_t)CurrentSurfaceIndex();
    const ProjectedVertex* top;
    int last_line;
    int32_t slope;
    const bool trailing = first.line < second.line;
    if (trailing) {
        top = &first;
        last_line = second.line - 1;
        edge->surfaces[0] = surface;
        edge->surfaces[1] = 0;
        slope = EdgeSlope(second.u - first.u, second.v - first.v);
    } else {
        top = &second;
        last_line = first.line - 1;
        edge->surfaces[0] = 0;
        edge->surfaces[1] = surface;
        slope = EdgeSlope(first.u - second.u, first.v - second.v);
    }
    const int line = top->line;

    const int64_t u = top->u + ((((int64_t)line << 22) - top->v) * slope) / 1024;
    edge->u_step = Saturate32((int64_t)slope * 1024);
    edge->u = Clamp(u / 4 + 0xFFFFF, R_View.left_adjusted_20, R_View.right_adjusted_20);

    // A trailing edge sorts after a leading one at the same u.
    FileNewEdge(edge, line, trailing ? edge->u + 1 : edge->u);
    edge->next_remove = r_remove_edges[last_line];
    r_remove_edges[last_line] = edge;
}

void ClipAndEmitEdge(const float* a, const float* b, ClipPlane* planes) {
    for (ClipPlane* plane = planes; plane; plane = plane->next) {
        const float da = Vec_DotProduct(a, plane->normal) - plane->dist;
        const float db = Vec_DotProduct(b, plane->normal) - plane->dist;
        if (da >= 0 && db >= 0) continue;
        if (da < 0 && db < 0) {
            if (!left_clipped) cache_word = FrameMark();
            return;
        }
        const float f = da / (da - db);
        Vec3 p;
        for (int j = 0; j < 3; j++) p[j] = a[j] + f * (b[j] - a[j]);
        cache_word = EDGE_PARTLY_CLIPPED;
        if (da >= 0) {
            if (plane->left_edge) {
                left_clipped = true;
                Vec_Copy(p, left_exit);
            } else if (plane->right_edge) {
                right_clipped = true;
                Vec_Copy(p, right_exit);
            }
            ClipAndEmitEdge(a, p, plane->next);
            return;
        }
        last_valid = false;
        if (plane->left_edge) {
            left_clipped = true;
            Vec_Copy(p, left_enter);
        } else if (plane->right_edge) {
            right_clipped = true;
            Vec_Copy(p, right_enter);
        }
        ClipAndEmitEdge(p, b, plane->next);
        return;
    }
    ProjectEdge(a, b);
}

void ReuseFrameEdge(uint32_t offset) {
    ScanEdge* edge = &r_edges[offset];
    const uint16_t surface = (uint16_t)CurrentSurfaceIndex();
    if (edge->surfaces[0] == 0)
        edge->surfaces[0] = surface;
    else
        edge->surfaces[1] = surface;
    if (edge->nearest_inv_depth > face_nearest) face_nearest = edge->nearest_inv_depth;
    emitted = true;
}

// The pools' checks for a face that needs `edges` edges; false when it is
// dropped (and counted).
bool RoomForFace(int64_t edges) {
    // Edges name surfaces in 16 bits: an index past that is never handed out.
    if (r_surface_next >= r_surfaces_end || CurrentSurfaceIndex() > MAX_SURFACES) {
        r_surface_shortfall++;
        return false;
    }
    if ((int64_t)(r_edge_end - r_edge_next) <= edges + EDGE_RESERVE) {
        r_edge_shortfall += (int32_t)edges;
        return false;
    }
    return true;
}

void BeginFace() {
    emitted = false;
    face_nearest = 0;
    nearest_only = false;
    make_left = false;
    make_right = false;
    last_valid = false;
}

void BeginClippedEdge(BspEdge* owner) {
    edge_owner = owner;
    left_clipped = false;
    right_clipped = false;
}

void EndClippedEdge() {
    make_left |= left_clipped;
    make_right |= right_clipped;
}

// The edges along the left and right view borders where the face was cut.
void EmitBorderEdges(ClipPlane* planes) {
    if (make_left) {
        edge_owner = &scratch_edge;
        cache_word = EDGE_PARTLY_CLIPPED;
        last_valid = false;
        ClipAndEmitEdge(left_exit, left_enter, planes->next);
    }
    // The right border closes every span anyway; it only counts for depth.
    if (make_right) {
        edge_owner = &scratch_edge;
        cache_word = EDGE_PARTLY_CLIPPED;
        last_valid = false;
        nearest_only = true;
        ClipAndEmitEdge(right_exit, right_enter, r_view_clip_planes[1].next);
    }
}

void FillSurface(BspSurface* face, int32_t key, int32_t in_submodel) {
    ScanSurface* surface = r_surface_next;
    r_surfaces_made++;
    surface->face = face;
    surface->nearest_inv_depth = face_nearest;
    surface->flags = face->flags | ((currententity->drawflags & 0x80) ? SURF_TRANSLUCENT : 0);
    surface->in_submodel = in_submodel;
    surface->span_state = 0;
    surface->entity = currententity;
    surface->key = key;
    surface->spans = nullptr;

    const BspPlane* plane = face->plane;
    Vec3 n;
    R_TransformToView(plane->normal, n);
    const double eye_distance = (double)r_model_eye[0] * plane->normal[0] + (double)r_model_eye[1] * plane->normal[1] +
                                (double)r_model_eye[2] * plane->normal[2];
    const float k = (float)(1.0 / ((double)plane->dist - eye_distance));
    surface->zi_step_u = n[0] * r_proj.x_scale_inv * k;
    surface->zi_step_v = -n[1] * r_proj.y_scale_inv * k;
    surface->zi_origin = n[2] * k - r_proj.centre_x * surface->zi_step_u - r_proj.centre_y * surface->zi_step_v;
    r_surface_next++;
}

}  // namespace

void R_EmitFaceSurface(BspSurface* face, int clipflags) {
    if (!RoomForFace(face->numedges)) return;
    r_faces_tried++;
    PrepareProjection();
    ClipPlane* planes = BuildClipList(clipflags);
    BeginFace();

    const Model* model = currententity->model;
    const int32_t* surfedges = model->surfedges + face->firstedge;
    for (int i = 0; i < face->numedges; i++) {
        const int32_t s = surfedges[i];
        BspEdge* edge;
        const float* a;
        const float* b;
        if (s > 0) {
            edge = &model->edges[s];
            a = r_vertex_base[edge->v[0]].position;
            b = r_vertex_base[edge->v[1]].position;
        } else {
            edge = &model->edges[-s];
            a = r_vertex_base[edge->v[1]].position;
            b = r_vertex_base[edge->v[0]].position;
        }
        if (!r_in_submodel) {
            const uint32_t word = edge->cachededgeoffset;
            if (word == FrameMark()) {
                last_valid = false;
                continue;
            }
            if (!(word & EDGE_FRAME_FLAG) && word < (uint32_t)(r_edge_next - r_edges) && r_edges[word].owner == edge) {
                ReuseFrameEdge(word);
                last_valid = false;
                continue;
            }
        }
        cache_word = (uint32_t)(r_edge_next - r_edges);
        BeginClippedEdge(edge);
        ClipAndEmitEdge(a, b, planes);
        edge->cachededgeoffset = cache_word;
        EndClippedEdge();
        last_valid = true;
    }
    EmitBorderEdges(planes);
    if (!emitted) return;
    FillSurface(face, r_current_key++, r_in_submodel);
}

void R_EmitBrushFragment(BrushClipEdge* edges, BspSurface* face) {
    // A fragment cut by world planes has more edges than its face.
    int64_t count = 0;
    for (const BrushClipEdge* e = edges; e; e = e->next) count++;
    if (!RoomForFace(count)) return;
    r_faces_tried++;
    PrepareProjection();
    ClipPlane* planes = BuildClipList(r_brush_clip_flags);
    BeginFace();

    for (const BrushClipEdge* e = edges; e; e = e->next) {
        cache_word = EDGE_PARTLY_CLIPPED;
        BeginClippedEdge(&scratch_edge);
        last_valid = false;
        ClipAndEmitEdge(e->v[0]->position, e->v[1]->position, planes);
        EndClippedEdge();
    }
    EmitBorderEdges(planes);
    if (!emitted) return;
    FillSurface(face, r_fragment_key, 1);
}
