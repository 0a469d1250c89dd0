// Alias models: bounds test, skin and frame choice, the model-to-screen
// transform, vertex lighting, projection and clipping of triangles before
// they reach the triangle rasteriser.
#include "render/r_alias.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "screen/draw.h"

// Takes the model of currententity from its header to triangles handed to the rasteriser.
// R_AliasCheckBounds runs first and leaves its verdict in the entity's trivial_accept;
// R_AliasDrawModel relies on that verdict to build the matrix and to choose between the unclipped
// and the clipped path. Skin, frame, light and matrix pass between the steps in file-level
// variables, so one model is handled at a time. Both paths fill a vertex array and submit
// triangles singly through d_triangle_set, and the clipped path sends crossing triangles through
// R_AliasClipAndFanTriangle.
extern uint8_t* tinttab;  // the particle system loads it

TriangleSetDesc d_triangle_set;
uint8_t* d_alias_colormap;
// Takes packed vertex coordinates to view space. After R_AliasBuildMatrix with a nonzero verdict
// the rows also carry the projection scales, so R_AliasProjectVertex must not be used with that
// form.
float r_alias_transform[3][4];
Vec3 r_alias_forward, r_alias_right, r_alias_up;
// Light is held inverted, in 64ths: a smaller number is brighter.
int32_t r_alias_ambient;
float r_alias_shade;
Vec3 r_alias_light_vector;
// What 1/z is multiplied by in R_AliasProjectVertex; R_AliasDrawModel sets it before the clipped
// path runs.
double r_alias_zscale;
AliasHeader* r_alias_header;
AliasModelHeader* r_alias_model;
AliasTriVertex* r_alias_frame_verts;
float r_vertex_normals[NUM_VERTEX_NORMALS][3];

static uint8_t shade_table[SHADE_TABLE_SIZE];
uint8_t* shade_colormap = shade_table;
// The shade and source colormap that shade_table was last built from. The source is compared by
// pointer, not by its bytes.
int32_t r_shade_built_shade;
const uint8_t* r_shade_built_source;

// The draw's vertex arrays (on the stack of R_AliasDrawModel) and the clip rows.
static AliasFinalVertex* alias_finals;
// Valid during R_AliasDrawModel alone, and null once it returns.
static AliasViewVertex* alias_views;
// Two rows, so that a clip pass can read one while writing the other.
static AliasFinalVertex clip_finals[2][ALIAS_CLIP_VERTS];
// View positions matching row 0 of clip_finals. No second row is kept, because the near plane is
// clipped first and the later planes work on screen coordinates.
static AliasViewVertex clip_views[ALIAS_CLIP_VERTS];

// ---- Vertex normals ------------------------------------------------------------------------

// A sphere of 162 directions: a twice-subdivided icosahedron, turned so that
// its corners lie at (+-1, 0, +-phi) and their cyclic shifts, which puts the
// directions the packed vertices' fixed indexes name among its points; those
// go to their places (the first four and the last), the rest follow in the
// order they were made.
void R_InitVertexNormals() {
    // R_AliasDrawModel calls this for every model, but the table is built once.
    static bool built;
    if (built) return;
    built = true;
    static const double pinned[5][3] = {{-0.525731, 0.0, 0.850651},
                                        {-0.442863, 0.238856, 0.864188},
                                        {-0.295242, 0.0, 0.955423},
                                        {-0.309017, 0.5, 0.809017},
                                        {-0.688191, -0.587785, -0.425325}};
    static const int pinned_index[5] = {0, 1, 2, 3, NUM_VERTEX_NORMALS - 1};

    // p is the golden ratio, and n, about 1.902, is the length of a corner such as (1, 0, p), so
    // dividing by it puts the corners on the unit sphere.
    const double p = (1.0 + std::sqrt(5.0)) / 2.0;
    const double n = std::sqrt(1.0 + p * p);
    double ico[12][3];
    int k = 0;
    for (int a = -1; a <= 1; a += 2)
        for (int b = -1; b <= 1; b += 2) {
            // Four sign pairs with three shifts each give the 12 corners.
            const double rows[3][3] = {{0, a * p, (double)b}, {a * p, (double)b, 0}, {(double)a, 0, b * p}};
            for (const auto& r : rows) {
                for (int c = 0; c < 3; c++) ico[k][c] = r[c] / n;
                k++;
            }
        }
    // The shortest distance from one corner to another is the edge length, which is then used to
    // recognise neighbours.
    double edge = 1e9;
    auto dist = [](const double* x, const double* y) {
        return std::sqrt((x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]));
    };
    for (int i = 1; i < 12; i++) edge = std::fmin(edge, dist(ico[0], ico[i]));
    // Points of each face at quarter steps, projected onto the sphere.
    static double points[12 * 20 * 15][3];
    int count = 0;
    for (int i = 0; i < 12; i++)
        for (int j = i + 1; j < 12; j++)
            for (int m = j + 1; m < 12; m++) {
                // Three corners form a face when all their distances equal the edge length, which
                // picks out the 20 faces.
                if (std::fabs(dist(ico[i], ico[j]) - edge) > 1e-6 || std::fabs(dist(ico[j], ico[m]) - edge) > 1e-6 ||
                    std::fabs(dist(ico[i], ico[m]) - edge) > 1e-6)
                    continue;
                // The weights x, y and z sum to 4, giving 15 points on a face. Without repeats
                // that leaves 12 corners, 3 points on each of 30 edges and 3 inside each of 20
                // faces: 162.
                for (int x = 0; x <= 4; x++)
                    for (int y = 0; y <= 4 - x; y++) {
                        const int z = 4 - x - y;
                        double q[3], len = 0;
                        for (int c = 0; c < 3; c++) {
                            q[c] = x * ico[i][c] + y * ico[j][c] + z * ico[m][c];
                            len += q[c] * q[c];
                        }
                        len = std::sqrt(len);
                        for (int c = 0; c < 3; c++) q[c] /= len;
                        bool seen = false;
                        // Points on corners and edges come up again from neighbouring faces, with
                        // slightly different rounding, hence a tolerance instead of equality.
                        for (int e = 0; e < count && !seen; e++) seen = dist(points[e], q) < 1e-4;
                        if (seen) continue;
                        for (int c = 0; c < 3; c++) points[count][c] = q[c];
                        count++;
                    }
            }
    int next = 4;  // after the pinned first four
    for (int e = 0; e < count; e++) {
        int slot = -1;
        for (int i = 0; i < 5 && slot < 0; i++) {
            // The pinned directions are written to six decimals, so the match allows for that
            // rounding.
            if (dist(pinned[i], points[e]) < 1e-5) slot = pinned_index[i];
        }
        if (slot < 0) {
            // The last slot is kept for its pinned direction, so the running index must stop
            // before it.
            if (next >= NUM_VERTEX_NORMALS - 1) continue;
            slot = next++;
        }
        for (int c = 0; c < 3; c++) r_vertex_normals[slot][c] = (float)points[e][c];
    }
}

// ---- Helpers ------------------------------------------------------------------------------

static AliasModelHeader* ModelHeaderOf(AliasHeader* header) {
    // The header stores byte offsets from its own start instead of pointers. This and InBlock turn
    // them into addresses, so they must be given the block's first byte.
    return reinterpret_cast<AliasModelHeader*>(reinterpret_cast<uint8_t*>(header) + header->model);
}

template <typename T>
static T* InBlock(AliasHeader* header, int32_t offset) {
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(header) + offset);
}

// The member of a timed group showing now: the first whose interval lies past
// the time within the group's cycle, else the last.
static int GroupMember(const float* intervals, int count, double base) {
    // The intervals are rising end times and the last one is the cycle's length. With 0.2, 0.4,
    // 0.6 and a time of 1.45, two whole cycles are taken off, 0.25 is left, and member 1 is shown.
    // count must be at least 1.
    const float full = intervals[count - 1];
    float t = (float)(cl.time + base);
    t -= (float)COM_SaturateInt(t / full) * full;
    for (int i = 0; i < count - 1; i++)
        if (intervals[i] > t) return i;
    return count - 1;
}

static int32_t VertexLight(int normal_index) {
    // An index beyond the table falls back to normal 0, so the vertex byte cannot lead to a read
    // outside it.
    const float* n = r_vertex_normals[normal_index < NUM_VERTEX_NORMALS ? normal_index : 0];
    int32_t light = r_alias_ambient;
    const float c = Vec_DotProduct(n, r_alias_light_vector);
    // A negative product means the normal points against the light's direction, so the vertex is
    // lit and its number goes down. With an ambient of 9920, a shade of 6400 and a product of -1
    // the result is 3520. Vertices turned away keep the ambient value.
    if (c < 0) {
        light += COM_SaturateInt(r_alias_shade * c);
        if (light < 0) light = 0;
    }
    return light;
}

// The comparisons are strict, so a vertex exactly on an edge counts as inside. Nearness is not
// tested here: ALIAS_Z_CLIP is set by R_AliasDrawClipped.
int32_t R_AliasEdgeFlags(const AliasFinalVertex* f) {
    int32_t flags = 0;
    if (f->u < R_View.alias_rect.x) flags |= ALIAS_LEFT_CLIP;
    if (f->v < R_View.alias_rect.y) flags |= ALIAS_TOP_CLIP;
    if (f->u > R_View.alias_right) flags |= ALIAS_RIGHT_CLIP;
    if (f->v > R_View.alias_bottom) flags |= ALIAS_BOTTOM_CLIP;
    return flags;
}

// ---- Bounds test ----------------------------------------------------------------------------

void R_AliasTransformPoint(const float point[3], float out[3]) {
    for (int i = 0; i < 3; i++)
        out[i] = point[0] * r_alias_transform[i][0] + point[1] * r_alias_transform[i][1] +
                 point[2] * r_alias_transform[i][2] + r_alias_transform[i][3];
}

// Returns 0 when the frame's bounding box cannot be seen, else 1. trivial_accept becomes 0 when
// clipping is needed, 1 when the box is wholly in view, and 3 when it is also far enough away for
// subdivision.
int R_AliasCheckBounds() {
    ClientEntity* ent = currententity;
    // Cleared first so that the early returns leave no verdict from a former frame.
    ent->trivial_accept = 0;
    Model* model = ent->model;
    r_alias_header = static_cast<AliasHeader*>(Mod_Extradata(model));
    r_alias_model = ModelHeaderOf(r_alias_header);
    // Verdict 0 asks for the plain view-space matrix, since the near test and the projection below
    // need real depths. The model header must be set before this call, which reads its scale.
    R_AliasBuildMatrix(0);

    int frame = ent->frame;
    if (frame < 0 || frame >= r_alias_model->numframes) {
        Con_DevPrintf("No such frame %d %s\n", frame, model->name);
        frame = 0;
    }
    const AliasFrameDesc* desc = &r_alias_header->frames[frame];
    // The box is in the same packed coordinates as the vertices, so the same matrix serves for
    // both.
    const float lo[3] = {(float)desc->bboxmin.v[0], (float)desc->bboxmin.v[1], (float)desc->bboxmin.v[2]};
    const float hi[3] = {(float)desc->bboxmax.v[0], (float)desc->bboxmax.v[1], (float)desc->bboxmax.v[2]};
    // The order of the corners matters: the edge table below names them by index, and each of its
    // pairs differs in one axis.
    static const uint8_t corner_bits[8][3] = {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1},
                                              {1, 1, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 1}};
    // Room for the 8 corners and one near-plane crossing on each of the 12 edges.
    float points[8 + 12][3];
    bool near_clipped[8];
    int nearest = 9999;
    bool crosses_near = false, all_near = true;
    for (int i = 0; i < 8; i++) {
        float corner[3];
        for (int c = 0; c < 3; c++) corner[c] = corner_bits[i][c] ? hi[c] : lo[c];
        R_AliasTransformPoint(corner, points[i]);
        near_clipped[i] = points[i][2] < ALIAS_Z_CLIP_PLANE;
        if (near_clipped[i]) {
            crosses_near = true;
        } else {
            all_near = false;
            if (points[i][2] < nearest) nearest = COM_SaturateInt(points[i][2]);
        }
    }
    // The whole box lies before the near plane, so nothing is visible.
    if (all_near) return 0;

    // The flag sits on the model, which entities may share, and the next check of that model
    // decides it afresh. R_AliasSetupSkin reads it, so the check has to belong to the entity about
    // to be drawn.
    if ((float)nearest >= r_aliasmip.value && !crosses_near)
        model->flags |= MODEL_DRAWN_FAR;
    else
        model->flags &= ~MODEL_DRAWN_FAR;

    int count = 8;
    if (crosses_near) {
        static const uint8_t edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                             {6, 7}, {7, 4}, {0, 5}, {1, 4}, {2, 7}, {3, 6}};
        for (const auto& e : edges) {
            // An edge with both ends on one side has no crossing. Passing this test also means the
            // two depths differ, so the division below is sound.
            if (near_clipped[e[0]] == near_clipped[e[1]]) continue;
            const float* a = points[e[0]];
            const float* b = points[e[1]];
            const float f = (ALIAS_Z_CLIP_PLANE - a[2]) / (b[2] - a[2]);
            points[count][0] = a[0] + (b[0] - a[0]) * f;
            points[count][1] = a[1] + (b[1] - a[1]) * f;
            points[count][2] = ALIAS_Z_CLIP_PLANE;
            count++;
        }
    }

    int any = 0, all = 15;
    for (int i = 0; i < count; i++) {
        // A corner before the near plane cannot be projected; the crossings added above stand in
        // for it.
        if (i < 8 && near_clipped[i]) continue;
        const double zi = 1.0 / points[i][2];
        const float u = (float)(points[i][0] * r_proj.x_scale * zi + r_proj.centre_x);
        const float v = (float)(points[i][1] * r_proj.y_scale * zi + r_proj.centre_y);
        int flags = 0;
        if (u < R_View.left_f) flags |= 1;
        if (v < R_View.top_f) flags |= 2;
        if (u > R_View.right_f) flags |= 4;
        if (v > R_View.bottom_f) flags |= 8;
        any |= flags;
        all &= flags;
    }
    // A bit left in all means that every point lies past the same side of the view. Points past
    // different sides do not count, since the box may still cover the view between them.
    if (all) return 0;

    // One point outside, or a crossing of the near plane, is enough to require clipping.
    ent->trivial_accept = (any == 0 && !crosses_near) ? 1 : 0;
    if (ent->trivial_accept &&
        (float)nearest > r_proj.alias_transform_base + r_alias_model->size * r_proj.alias_transform_adjust)
        ent->trivial_accept |= 2;
    return 1;
}

// ---- Set-up steps ------------------------------------------------------------------------------

void R_AliasSetupSkin() {
    ClientEntity* ent = currententity;
    const int numskins = r_alias_model->numskins;
    // Numbers from 100 up name a picture file. The model's own skin 0 is still chosen first and
    // stays in use if that picture is too small.
    int n = ent->skin > 99 ? 0 : ent->skin;
    if (n < 0 || n >= numskins) {
        Con_DevPrintf("R_AliasSetupSkin: no such skin # %d\n", n);
        n = 0;
    }
    // A model that is far away may use the skin after the requested one, provided there is one.
    if ((ent->model->flags & MODEL_FAR_SKIN) && (ent->model->flags & MODEL_DRAWN_FAR) && n + 1 < numskins) n++;

    AliasSkinDesc* desc = InBlock<AliasSkinDesc>(r_alias_header, r_alias_header->skindesc) + n;
    // For an animated skin desc moves on to the member showing now, so the code below handles both
    // kinds alike. syncbase shifts the entity's place in the cycle.
    if (desc->type == 1) {
        AliasSkinGroup* group = InBlock<AliasSkinGroup>(r_alias_header, desc->skin);
        const float* intervals = InBlock<float>(r_alias_header, group->intervals);
        desc = &group->skindescs[GroupMember(intervals, group->numskins, ent->syncbase)];
    }
    TriangleSetDesc& set = d_triangle_set;
    set.skin_desc = desc;
    set.skin_pixels = InBlock<uint8_t>(r_alias_header, desc->skin);
    set.skin_width = r_alias_model->skinwidth;
    set.skin_height = r_alias_model->skinheight;
    if (ent->skin >= 100) {
        char path[64];
        snprintf(path, sizeof path, "gfx/skin%d.lmp", ent->skin);
        const Picture* pic = Draw_CachePic(path);
        // The model's texture coordinates span its own skin: a smaller
        // picture would be read past its end.
        if (pic->width >= set.skin_width && pic->height >= set.skin_height) {
            set.skin_pixels = const_cast<uint8_t*>(Draw_PicPixels(pic));
            set.skin_width = pic->width;
            set.skin_height = pic->height;
        } else {
            Con_DevPrintf("R_AliasSetupSkin: %s is smaller than the model's skin\n", path);
        }
    }
    // Half the skin's width in 16.16: 128 gives 64 * 65536. It comes after the picture may have
    // replaced the skin, so that it fits the width in use.
    set.seam_fixup = (int32_t)((uint32_t)(set.skin_width >> 1) << 16);
}

void R_AliasSetupFrame() {
    ClientEntity* ent = currententity;
    int frame = ent->frame;
    if (frame < 0 || frame >= r_alias_model->numframes) {
        Con_DevPrintf("R_AliasSetupFrame: no such frame %d\n", frame);
        frame = 0;
    }
    const AliasFrameDesc* desc = &r_alias_header->frames[frame];
    // Type 0 is a single pose. Otherwise the offset leads to a group, and the pose is picked by
    // time.
    if (desc->type == 0) {
        r_alias_frame_verts = InBlock<AliasTriVertex>(r_alias_header, desc->frame);
        return;
    }
    AliasFrameGroup* group = InBlock<AliasFrameGroup>(r_alias_header, desc->frame);
    const float* intervals = InBlock<float>(r_alias_header, group->intervals);
    const int member = GroupMember(intervals, group->numframes, ent->syncbase);
    r_alias_frame_verts = InBlock<AliasTriVertex>(r_alias_header, group->frames[member].frame);
}

void R_AliasComputeShading(const AliasLighting* lighting) {
    // The floor of 5 applies before and after the inversion: 0 is raised to 5 and gives 250 * 64 =
    // 16000, while 255 gives 0, which is raised to 5.
    int32_t ambient = lighting->ambient;
    if (ambient < 5) ambient = 5;
    ambient = (255 - ambient) * 64;
    if (ambient < 5) ambient = 5;
    r_alias_ambient = ambient;
    float shade = (float)lighting->shade;
    if (shade < 0) shade = 0;
    r_alias_shade = shade * 64;
    const float* d = lighting->direction;
    // The direction is turned into the model's own axes, where the normals are, so the vertices
    // need no rotation for lighting. The axes come from R_AliasBuildMatrix, which must run first.
    // The second is negated because the model's y axis points left, as in the matrix.
    r_alias_light_vector[0] = Vec_DotProduct(d, r_alias_forward);
    r_alias_light_vector[1] = -Vec_DotProduct(d, r_alias_right);
    r_alias_light_vector[2] = Vec_DotProduct(d, r_alias_up);
}

// Builds the matrix as view * rotation * scale, the scale acting first. It reads currententity,
// r_alias_model and r_model_eye and also leaves the model's axes in r_alias_forward, r_alias_right
// and r_alias_up for the lighting.
void R_AliasBuildMatrix(int verdict) {
    ClientEntity* ent = currententity;
    const int32_t model_flags = ent->model->flags;
    Vec3 angles;
    // The model turns towards the eye: yaw and pitch come from the direction between them, and the
    // entity's own roll is kept.
    if (model_flags & MODEL_FACE_VIEWER) {
        Vec3 d;
        Vec_Subtract(R_View.view_origin, ent->origin, d);
        Vec_Normalize(d);
        float yaw, pitch;
        // With the eye straight above or below there is no yaw to derive, so it is fixed at 0.
        if (d[0] == 0 && d[1] == 0) {
            yaw = 0;
            pitch = d[2] > 0 ? 90.0f : 270.0f;
        } else {
            int y = COM_SaturateInt(std::atan2(d[1], d[0]) * 180.0 / M_PI);
            if (y < 0) y += 360;
            int p = COM_SaturateInt(std::atan2(d[2], std::sqrt(d[0] * d[0] + d[1] * d[1])) * 180.0 / M_PI);
            if (p < 0) p += 360;
            yaw = (float)y;
            pitch = (float)p;
        }
        angles[0] = -pitch;
        angles[1] = yaw;
        angles[2] = ent->angles[2];
    } else {
        angles[0] = -ent->angles[0];
        angles[1] = ent->angles[1];
        angles[2] = ent->angles[2];
        // Turns at 108 degrees a second, a full circle in about 3.3 seconds. The origin's x + y
        // shifts the phase, so models at different places need not turn in step.
        if (model_flags & MODEL_ROTATE)
            angles[1] = Vec_AngleMod((float)((double)(ent->origin[0] + ent->origin[1]) * 0.8 + cl.time * 108.0));
    }
    Vec_AngleVectors(angles, r_alias_forward, r_alias_right, r_alias_up);

    float s[3][4] = {};
    const float* sc = r_alias_model->scale;
    const float* so = r_alias_model->scale_origin;
    // 0 means that no scale was set, and is treated like 100 percent.
    if (ent->scale == 0 || ent->scale == 100) {
        for (int i = 0; i < 3; i++) {
            s[i][i] = sc[i];
            s[i][3] = so[i];
        }
    } else {
        const float f = ent->scale / 100.0f;
        // 127.95 is about the middle of the packed range, and this shift keeps it in place. At 150
        // percent k is 63.975, and 127.95 * 1.5 - 63.975 is again 127.95.
        const float k = (f - 1) * 127.95f;
        float h = k, w = k;
        const int axes = ent->drawflags & 0x18;
        s[0][0] = sc[0] * f;
        s[1][1] = sc[1] * f;
        s[2][2] = sc[2] * f;
        // 0x08 scales x and y and leaves the height alone; 0x10 scales the height alone.
        if (axes == 0x08) {
            s[2][2] = sc[2];
            w = 1.0f;
        } else if (axes == 0x10) {
            s[0][0] = sc[0];
            s[1][1] = sc[1];
            h = 1.0f;
        }
        s[0][3] = so[0] - sc[0] * h;
        s[1][3] = so[1] - sc[1] * h;
        // These bits choose which height stays still while scaling: 0x20 the bottom, because
        // packed z 0 keeps so[2], and 0x40 the top, because twice the shift holds 255.9 in place.
        switch (ent->drawflags & 0x60) {
        case 0x20: s[2][3] = so[2]; break;
        case 0x40: s[2][3] = so[2] - sc[2] * w * 2; break;
        default: s[2][3] = so[2] - sc[2] * w; break;  // the centre, also for both bits
        }
    }
    // Bobs up and down by as much as 5.5 units, again with a phase taken from the origin.
    if (model_flags & MODEL_ROTATE)
        s[2][3] += (float)(std::sin((double)(ent->origin[0] + ent->origin[1]) + cl.time * 3.0) * 5.5);

    float r[3][4];
    for (int i = 0; i < 3; i++) {
        r[i][0] = r_alias_forward[i];
        r[i][1] = -r_alias_right[i];
        r[i][2] = r_alias_up[i];
        // The eye is the sole translation, so r_model_eye must already be relative to the entity's
        // origin.
        r[i][3] = -r_model_eye[i];
    }
    float v[3][4] = {};
    for (int i = 0; i < 3; i++) {
        v[0][i] = R_ViewRight[i];
        // Up is negated, so y grows downwards as screen rows do and the projections need no sign
        // change.
        v[1][i] = -R_ViewUp[i];
        v[2][i] = R_ViewForward[i];
    }
    float rs[3][4];
    Vec_ConcatTransforms(r, s, rs);
    Vec_ConcatTransforms(v, rs, r_alias_transform);

    // With 2^-31 in the depth row, the inverse of the transformed z is already the 2^31 / z wanted
    // for zi. The other rows carry the same factor, so multiplying them by that inverse cancels it
    // and leaves pixels.
    if (verdict) {
        const double unit = 1.0 / 2147483648.0;
        const double row_scale[3] = {r_proj.alias_x_scale * unit, r_proj.alias_y_scale * unit, unit};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 4; j++) r_alias_transform[i][j] = (float)(r_alias_transform[i][j] * row_scale[i]);
    }
}

// ---- Drawing ---------------------------------------------------------------------------------------

void R_AliasDrawModel(AliasLighting* lighting) {
    ClientEntity* ent = currententity;
    r_alias_drawn++;
    AliasViewVertex views[MAX_ALIAS_VERTS];
    alignas(32) AliasFinalVertex finals[MAX_ALIAS_VERTS];
    // The arrays live on this stack frame, and these pointers let the drawing functions reach
    // them.
    alias_views = views;
    alias_finals = finals;
    R_InitVertexNormals();

    r_alias_header = static_cast<AliasHeader*>(Mod_Extradata(ent->model));
    r_alias_model = ModelHeaderOf(r_alias_header);
    R_AliasSetupSkin();
    // Has to come before the shading, which uses the axes made here, and it passes the verdict on
    // so that the matrix suits the path taken below.
    R_AliasBuildMatrix(ent->trivial_accept);

    // A copy, so the caller's lighting is not changed by the modes below.
    AliasLighting light = *lighting;
    // The low three bits choose the light: 0 uses the caller's, 1 to 6 a light style, 7 the
    // entity's abslight. A rotating model ignores them.
    const int mode = ent->drawflags & 7;
    if (ent->model->flags & MODEL_ROTATE) {
        const float sum = ent->origin[0] + ent->origin[1];
        // Pulses between 60 and 128.
        light.ambient = light.shade = COM_SaturateInt(94.0 + 34.0 * std::sin((double)sum + cl.time * 3.8));
        R_AliasComputeShading(&light);
        // Must follow R_AliasComputeShading, which writes this vector. With a zero vector
        // VertexLight returns the ambient value for each normal, so the model is lit evenly.
        Vec_Clear(r_alias_light_vector);
    } else if (mode == 7) {
        light.ambient = light.shade = ent->abslight;
        R_AliasComputeShading(&light);
        Vec_Clear(r_alias_light_vector);
    } else {
        // Mode 2, for example, takes half of R_LightStyleValues[26].
        if (mode) light.ambient = light.shade = R_LightStyleValues[24 + mode] / 2;
        R_AliasComputeShading(&light);
    }

    R_AliasSetupFrame();
    if (!ent->colormap) Sys_FatalError("R_AliasDrawModel: !currententity->colormap");

    TriangleSetDesc& set = d_triangle_set;
    // Needs verdict 3, in view and far enough away, as well as the global switch.
    set.subdivide = ent->trivial_accept == 3 && d_subdivide_triangles;
    if (set.subdivide) D_BuildSkinRowTable();

    d_alias_colormap = ent->colormap;
    // The table is rebuilt when the shade or the source differs from the last build, so entities
    // drawn in a row with the same pair share it.
    if (ent->colorshade && ent->base_colormap && tinttab &&
        (ent->colorshade != r_shade_built_shade || ent->base_colormap != r_shade_built_source)) {
        r_shade_built_shade = ent->colorshade;
        r_shade_built_source = ent->base_colormap;
        // The tint table has 256 rows: a shade past them would read beyond it.
        const int row = ent->colorshade & 0xFF;
        const uint8_t* tint = tinttab + row * 256;
        // Each colormap entry is passed through the tint row, so a single lookup later gives both
        // light and tint.
        for (int i = 0; i < SHADE_TABLE_SIZE; i++) shade_table[i] = tint[ent->base_colormap[i]];
    }

    // The entity cl.viewent gets three times the 1/z. Larger values are nearer in the z-buffer, so
    // in the clipped path it counts as three times closer than it is.
    r_alias_zscale = ent == &cl.viewent ? 3.0 * 2147483648.0 : 2147483648.0;
    if (ent->trivial_accept)
        R_AliasDrawUnclipped();
    else
        R_AliasDrawClipped();
    alias_views = nullptr;
    alias_finals = nullptr;
}

// Transforms and projects in one pass with the scaled matrix. There is no near test, so it may be
// used only when the bounds check has found the box clear of the near plane; otherwise the
// division could meet a depth of zero.
void R_AliasTransformProjectVertex(AliasFinalVertex* finals, const AliasStVert* stverts) {
    const int numverts = r_alias_model->numverts;
    const int numst = r_alias_model->numstverts;
    const AliasTriVertex* packed = r_alias_frame_verts;
    for (int i = 0; i < numverts; i++) {
        AliasFinalVertex* f = &finals[i];
        const float p[3] = {(float)packed[i].v[0], (float)packed[i].v[1], (float)packed[i].v[2]};
        const float (*m)[4] = r_alias_transform;
        const float zi = (float)(1.0 / (double)(m[2][0] * p[0] + m[2][1] * p[1] + m[2][2] * p[2] + m[2][3]));
        f->zi = COM_SaturateInt(zi);
        f->u = COM_SaturateInt((m[0][0] * p[0] + m[0][1] * p[1] + m[0][2] * p[2] + m[0][3]) * zi + r_proj.alias_centre_x);
        f->v = COM_SaturateInt((m[1][0] * p[0] + m[1][1] * p[1] + m[1][2] * p[2] + m[1][3]) * zi + r_proj.alias_centre_y);
        // A model with fewer texture vertices than vertices gives the rest
        // the skin's corner until a triangle names them.
        if (i < numst) {
            f->s = stverts[i].s;
            f->t = stverts[i].t;
            f->flags = stverts[i].onseam ? ALIAS_ONSEAM : 0;
        } else {
            f->s = f->t = f->flags = 0;
        }
        f->light = VertexLight(packed[i].lightnormalindex);
    }
}

void R_AliasDrawUnclipped() {
    const AliasStVert* stverts = InBlock<AliasStVert>(r_alias_header, r_alias_header->stverts);
    AliasTriangle* tris = InBlock<AliasTriangle>(r_alias_header, r_alias_header->triangles);
    R_AliasTransformProjectVertex(alias_finals, stverts);
    TriangleSetDesc& set = d_triangle_set;
    // Triangles go out one at a time because texture coordinates belong to a triangle's corners
    // while vertices are shared: the loop rewrites s, t and the seam flag before each submission.
    set.triangle_count = 1;
    set.finals = alias_finals;
    const int numtris = r_alias_model->numtris;
    for (int i = 0; i < numtris; i++) {
        AliasTriangle* tri = &tris[i];
        for (int j = 0; j < 3; j++) {
            AliasFinalVertex* f = &alias_finals[tri->vertindex[j]];
            const AliasStVert* st = &stverts[tri->stindex[j]];
            f->s = st->s;
            f->t = st->t;
            f->flags = st->onseam ? ALIAS_ONSEAM : 0;
        }
        set.triangles = tri;
        if (set.subdivide) D_DrawTriangleSetPoints(alias_finals, r_alias_model->numverts);
        D_DrawTriangleSet();
    }
}

// Keeps the view position apart from the screen vertex, since near clipping needs real x, y and z.
void R_AliasTransformVertex(AliasFinalVertex* final, AliasViewVertex* view, const AliasTriVertex* packed) {
    const float p[3] = {(float)packed->v[0], (float)packed->v[1], (float)packed->v[2]};
    float out[3];
    R_AliasTransformPoint(p, out);
    view->x = out[0];
    view->y = out[1];
    view->z = out[2];
    final->light = VertexLight(packed->lightnormalindex);
}

// z must not be zero. Callers test it against the near plane first or set it to that plane.
void R_AliasProjectVertex(AliasFinalVertex* final, const AliasViewVertex* view) {
    const float zi = 1.0f / view->z;
    final->zi = COM_SaturateInt(zi * r_alias_zscale);
    final->u = COM_SaturateInt(view->x * r_proj.alias_x_scale * zi + r_proj.alias_centre_x);
    final->v = COM_SaturateInt(view->y * r_proj.alias_y_scale * zi + r_proj.alias_centre_y);
}

void R_AliasDrawClipped() {
    const AliasStVert* stverts = InBlock<AliasStVert>(r_alias_header, r_alias_header->stverts);
    AliasTriangle* tris = InBlock<AliasTriangle>(r_alias_header, r_alias_header->triangles);
    const int numverts = r_alias_model->numverts;
    for (int i = 0; i < numverts; i++) {
        AliasFinalVertex* f = &alias_finals[i];
        f->flags = 0;
        f->u = f->v = f->zi = 0;
        R_AliasTransformVertex(f, &alias_views[i], &r_alias_frame_verts[i]);
        // A vertex before the near plane is not projected. Its screen fields stay 0, and it gets
        // no edge flags, because those would be meaningless.
        if (alias_views[i].z < ALIAS_Z_CLIP_PLANE) {
            f->flags |= ALIAS_Z_CLIP;
        } else {
            R_AliasProjectVertex(f, &alias_views[i]);
            f->flags |= R_AliasEdgeFlags(f);
        }
    }
    TriangleSetDesc& set = d_triangle_set;
    set.triangle_count = 1;
    const int numtris = r_alias_model->numtris;
    for (int i = 0; i < numtris; i++) {
        AliasTriangle* tri = &tris[i];
        AliasFinalVertex* f[3] = {&alias_finals[tri->vertindex[0]], &alias_finals[tri->vertindex[1]],
                                  &alias_finals[tri->vertindex[2]]};
        // The three corners share a flag, so the triangle lies wholly beyond one plane and is
        // dropped.
        if (f[0]->flags & f[1]->flags & f[2]->flags & ALIAS_ANY_CLIP) continue;
        for (int j = 0; j < 3; j++) {
            const AliasStVert* st = &stverts[tri->stindex[j]];
            f[j]->s = st->s;
            f[j]->t = st->t;
            // Added to the flags instead of replacing them, as the clip bits are tested just
            // below.
            if (st->onseam) f[j]->flags |= ALIAS_ONSEAM;
        }
        // One corner outside is enough to need clipping; a triangle fully inside is drawn from the
        // shared array.
        if ((f[0]->flags | f[1]->flags | f[2]->flags) & ALIAS_ANY_CLIP) {
            R_AliasClipAndFanTriangle(tri);
        } else {
            set.finals = alias_finals;
            set.triangles = tri;
            D_DrawTriangleSet();
        }
    }
}

// ---- Clipping ----------------------------------------------------------------------------------------

// Interpolates the screen fields from a toward b by f, rounded.
static void LerpScreen(const AliasFinalVertex* a, const AliasFinalVertex* b, float f, AliasFinalVertex* out) {
    out->u = COM_SaturateInt(a->u + (b->u - a->u) * f + 0.5f);
    out->v = COM_SaturateInt(a->v + (b->v - a->v) * f + 0.5f);
    // s, t and zi use double because they can need more bits than a float holds exactly; u, v and
    // light are small enough for float.
    out->s = COM_SaturateInt(a->s + ((double)b->s - a->s) * f + 0.5);
    out->t = COM_SaturateInt(a->t + ((double)b->t - a->t) * f + 0.5);
    out->light = COM_SaturateInt(a->light + (b->light - a->light) * f + 0.5f);
    out->zi = COM_SaturateInt(a->zi + ((double)b->zi - a->zi) * f + 0.5);
}

void R_AliasClipNear(AliasFinalVertex* a, AliasFinalVertex* b, AliasFinalVertex* out) {
    // The lower end on screen is put first, so two triangles sharing an edge compute the same
    // crossing whichever way they run along it, and no crack opens. With equal v the given order
    // stands.
    if (a->v < b->v) {
        AliasFinalVertex* swap = a;
        a = b;
        b = swap;
    }
    // The index into clip_views is the vertex's index in row 0, so both ends must be in
    // clip_finals[0]. This is why the near plane has to be clipped before the others.
    const AliasViewVertex* va = &clip_views[a - clip_finals[0]];
    const AliasViewVertex* vb = &clip_views[b - clip_finals[0]];
    const float f = (ALIAS_Z_CLIP_PLANE - va->z) / (vb->z - va->z);
    AliasViewVertex view;
    view.x = va->x + (vb->x - va->x) * f;
    view.y = va->y + (vb->y - va->y) * f;
    view.z = ALIAS_Z_CLIP_PLANE;
    out->s = COM_SaturateInt(a->s + ((double)b->s - a->s) * f);
    out->t = COM_SaturateInt(a->t + ((double)b->t - a->t) * f);
    out->light = COM_SaturateInt(a->light + (b->light - a->light) * f);
    // The crossing is projected afresh from its view position, since an end before the near plane
    // has no usable screen coordinates to blend.
    R_AliasProjectVertex(out, &view);
    out->flags = R_AliasEdgeFlags(out);
}

// The ends lie on opposite sides of the edge, so their u values differ. From (-20, 80) to (60, 40)
// with the edge at 0 the fraction is 0.25, and the new point has v 70.
static void ClipAtU(AliasFinalVertex* a, AliasFinalVertex* b, AliasFinalVertex* out, int32_t edge) {
    if (a->v < b->v) {
        AliasFinalVertex* swap = a;
        a = b;
        b = swap;
    }
    LerpScreen(a, b, (float)(edge - a->u) / (float)(b->u - a->u), out);
}

static void ClipAtV(AliasFinalVertex* a, AliasFinalVertex* b, AliasFinalVertex* out, int32_t edge) {
    if (a->v < b->v) {
        AliasFinalVertex* swap = a;
        a = b;
        b = swap;
    }
    LerpScreen(a, b, (float)(edge - a->v) / (float)(b->v - a->v), out);
}

// The four side clippers pass the same limits that R_AliasEdgeFlags tests, and the two must stay
// in agreement.
void R_AliasClipLeft(AliasFinalVertex* a, AliasFinalVertex* b, AliasFinalVertex* out) {
    ClipAtU(a, b, out, R_View.alias_rect.x);
}
void R_AliasClipRight(AliasFinalVertex* a, AliasFinalVertex* b, AliasFinalVertex* out) {
    ClipAtU(a, b, out, R_View.alias_right);
}
void R_AliasClipTop(AliasFinalVertex* a, AliasFinalVertex* b, AliasFinalVertex* out) {
    ClipAtV(a, b, out, R_View.alias_rect.y);
}
void R_AliasClipBottom(AliasFinalVertex* a, AliasFinalVertex* b, AliasFinalVertex* out) {
    ClipAtV(a, b, out, R_View.alias_bottom);
}

// Walks round the polygon, starting with the edge from the last corner to the first. A change of
// side adds the crossing, and a corner inside is copied after it, which preserves the order. One
// corner of a triangle outside gives 4 points; 0 means nothing is left. in and out must be
// different rows.
int R_AliasClipPolygon(AliasFinalVertex* in, AliasFinalVertex* out, int flag, int count, AliasClipper clipper) {
    int written = 0;
    for (int i = 0, prev = count - 1; i < count; prev = i, i++) {
        const bool prev_out = (in[prev].flags & flag) != 0;
        const bool cur_out = (in[i].flags & flag) != 0;
        if (prev_out && cur_out) continue;
        if (prev_out != cur_out) {
            clipper(&in[i], &in[prev], &out[written]);
            // The new point lies on this plane but may still be outside another, so its flags are
            // worked out again for the later passes.
            out[written].flags = R_AliasEdgeFlags(&out[written]);
            written++;
        }
        if (!cur_out) out[written++] = in[i];
    }
    return written;
}

void R_AliasClipAndFanTriangle(const AliasTriangle* triangle) {
    // Saved whole because the set is pointed at the clip rows and a local triangle below. The
    // early returns come before those changes, so they have nothing to restore.
    const TriangleSetDesc saved = d_triangle_set;
    for (int j = 0; j < 3; j++) {
        // Clipping works on copies, as the originals are shared with other triangles.
        clip_finals[0][j] = alias_finals[triangle->vertindex[j]];
        // On a triangle that does not face front, seam vertices move half a skin over. This
        // happens before clipping so that crossings are blended from the shifted s.
        if (!triangle->facesfront && (clip_finals[0][j].flags & ALIAS_ONSEAM))
            clip_finals[0][j].s = (int32_t)((uint32_t)clip_finals[0][j].s + (uint32_t)d_triangle_set.seam_fixup);
    }
    int32_t flags = clip_finals[0][0].flags | clip_finals[0][1].flags | clip_finals[0][2].flags;
    int row = 0, k = 3;
    if (flags & ALIAS_Z_CLIP) {
        // Copied in the same order as row 0, which is how R_AliasClipNear finds them.
        for (int j = 0; j < 3; j++) clip_views[j] = alias_views[triangle->vertindex[j]];
        k = R_AliasClipPolygon(clip_finals[0], clip_finals[1], ALIAS_Z_CLIP, 3, R_AliasClipNear);
        if (k == 0) return;
        row = 1;
        flags = clip_finals[1][0].flags | clip_finals[1][1].flags | clip_finals[1][2].flags;
    }
    static const struct {
        int32_t flag;
        AliasClipper clipper;
    } planes[4] = {{ALIAS_LEFT_CLIP, R_AliasClipLeft},
                   {ALIAS_RIGHT_CLIP, R_AliasClipRight},
                   {ALIAS_BOTTOM_CLIP, R_AliasClipBottom},
                   {ALIAS_TOP_CLIP, R_AliasClipTop}};
    // Each pass reads the current row, writes the other and swaps. A convex polygon gains at most
    // one corner per plane, so a triangle cut by all five planes has up to 8, and a row must hold
    // them.
    for (const auto& plane : planes) {
        if (!(flags & plane.flag)) continue;
        k = R_AliasClipPolygon(clip_finals[row], clip_finals[row ^ 1], plane.flag, k, plane.clipper);
        if (k == 0) return;
        row ^= 1;
    }
    AliasFinalVertex* poly = clip_finals[row];
    for (int i = 0; i < k; i++) {
        AliasFinalVertex* f = &poly[i];
        // Rounding can leave a crossing just off an edge, so corners are forced back into the
        // rectangle, whose edges count as inside.
        if (f->u < R_View.alias_rect.x) f->u = R_View.alias_rect.x;
        else if (f->u > R_View.alias_right) f->u = R_View.alias_right;
        if (f->v < R_View.alias_rect.y) f->v = R_View.alias_rect.y;
        else if (f->v > R_View.alias_bottom) f->v = R_View.alias_bottom;
        // Also drops the seam flag, whose shift is already in s.
        f->flags = 0;
    }
    AliasTriangle fan;
    fan.facesfront = triangle->facesfront;
    // The texture coordinates are already in the vertices, so no index into the model's list is
    // needed.
    fan.stindex[0] = fan.stindex[1] = fan.stindex[2] = 0;
    d_triangle_set.finals = poly;
    d_triangle_set.triangles = &fan;
    d_triangle_set.triangle_count = 1;
    // k corners make k - 2 triangles round corner 0: with 5 they are 0 1 2, 0 2 3 and 0 3 4.
    for (int i = 1; i < k - 1; i++) {
        fan.vertindex[0] = 0;
        fan.vertindex[1] = (int16_t)i;
        fan.vertindex[2] = (int16_t)(i + 1);
        D_DrawTriangleSet();
    }
    // Without this the set would keep pointing at fan, which ends with this call.
    d_triangle_set = saved;
}
