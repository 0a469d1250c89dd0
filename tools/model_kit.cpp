// The alias-model modeller: solids to faces, faces to skin patches and
// painted texels, bones to per-frame vertex positions and normal indexes.
#include "tools/model_kit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "render/r_alias.h"

namespace {

using V = ModelKitVec;

// Turns solids hung on bones into a finished alias model. The solid builders append faces that
// carry a bone, a tag, a smooth group and the index of their solid, and FinishSolid derives
// bounding planes from them. ModelKit_Build then poses the bones for each frame, drops the faces
// hidden throughout, lays out and paints a skin for the rest, and packs each frame's corners onto
// one byte grid. Solids and faces stay in rest pose in the kit; posing happens on copies. Bone
// indexes must be valid by the time ModelKit_Build runs.
V Add(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V Sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V Mul(V a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V Cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(V a) { return std::sqrt(Dot(a, a)); }
V Unit(V a) {
    const float l = Length(a);
    // A zero vector has no direction, so it becomes +z: nothing is divided by zero and the result
    // still has length 1.
    return l > 0 ? Mul(a, 1 / l) : V{0, 0, 1};
}

// The polygon's normal by Newell's sum: its length is twice the area.
V AreaNormal(const std::vector<V>& p) {
    V n;
    // The unit square (0,0), (1,0), (1,1), (0,1) at z = 0 sums to (0, 0, 2): corners that run
    // counter-clockwise as seen by the viewer give a normal towards the viewer.
    for (size_t i = 0; i < p.size(); i++) {
        const V& a = p[i];
        const V& b = p[(i + 1) % p.size()];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

// The plain average of the corners, not weighted by area. The list must not be empty.
V Centroid(const std::vector<V>& p) {
    V c;
    for (const V& q : p) c = Add(c, q);
    return Mul(c, 1.0f / (float)p.size());
}

// Drops repeated corners (a wedge's collapsed edge, a cone's point) with
// their unwrapped coordinates; gives false when too little of a face is
// left to draw.
bool CleanFace(std::vector<V>* p, std::vector<float>* u = nullptr, std::vector<float>* v = nullptr) {
    std::vector<V> out;
    std::vector<float> ou, ov;
    for (size_t i = 0; i < p->size(); i++) {
        const V& q = (*p)[i];
        // Each corner is compared with the last one kept, so a run of equal corners shrinks to its
        // first: a, b, tip, tip becomes a, b, tip.
        if (!out.empty() && Length(Sub(q, out.back())) <= 1e-4f) continue;
        out.push_back(q);
        if (u) ou.push_back((*u)[i]), ov.push_back((*v)[i]);
    }
    // The polygon is closed, so a last corner equal to the first is a repeat as well.
    while (out.size() > 1 && Length(Sub(out.front(), out.back())) <= 1e-4f) {
        out.pop_back();
        if (u) ou.pop_back(), ov.pop_back();
    }
    *p = out;
    if (u) *u = ou, *v = ov;
    // Three corners can still lie on one line; the area normal, twice the area long, is then close
    // to zero and the face is refused.
    return out.size() >= 3 && Length(AreaNormal(out)) > 1e-4f;
}

void AddFace(ModelKit* kit, int bone, int tag, int group, std::vector<V> points, std::vector<float> u = {},
             std::vector<float> v = {}) {
    // Flat faces come without u and v, and null keeps CleanFace from indexing the empty lists. A
    // face that collapses is dropped silently, which lets the builders emit degenerate sides
    // freely.
    if (!CleanFace(&points, u.empty() ? nullptr : &u, u.empty() ? nullptr : &v)) return;
    kit->faces.push_back({bone, tag, group, (int)kit->solids.size() - 1, std::move(points), std::move(u), std::move(v)});
}

// Distance, in model units, within which a point counts as lying on a plane. The convexity test
// and the buried test share it.
constexpr float ON_PLANE = 0.01f;

// Must come before the solid's first AddFace, which stamps each face with the index of the last
// solid.
void BeginSolid(ModelKit* kit, int bone) { kit->solids.push_back({bone, {}}); }

// The last solid's planes, from its faces; none when it is not convex.
void FinishSolid(ModelKit* kit) {
    const int solid = (int)kit->solids.size() - 1;
    std::vector<float>& planes = kit->solids.back().planes;
    for (const ModelKitFace& f : kit->faces) {
        if (f.solid != solid) continue;
        const V n = Unit(AreaNormal(f.points));
        // Four floats per face: the unit normal and the plane's distance along it. A face at x = 2
        // looking along +x gives 1, 0, 0, 2, and points inside the solid have a dot product of at
        // most 2.
        planes.insert(planes.end(), {n.x, n.y, n.z, Dot(n, f.points[0])});
    }
    for (const ModelKitFace& f : kit->faces) {
        if (f.solid != solid) continue;
        for (const V& p : f.points)
            for (size_t i = 0; i < planes.size(); i += 4)
                if (Dot({planes[i], planes[i + 1], planes[i + 2]}, p) - planes[i + 3] > ON_PLANE) {
                    // A corner outside one of the planes shows that the solid is not convex.
                    // Without planes it hides no other face, though its own faces are still drawn.
                    planes.clear();
                    return;
                }
    }
}

// ---- Transforms ---------------------------------------------------------------------------

struct Xform {
    // Rows of the matrix applied to a column vector; t is added afterwards. It may include a
    // uniform scale as well as a rotation.
    float m[3][3];
    V t;
};

V Apply(const Xform& x, V p) {
    return {x.m[0][0] * p.x + x.m[0][1] * p.y + x.m[0][2] * p.z + x.t.x,
            x.m[1][0] * p.x + x.m[1][1] * p.y + x.m[1][2] * p.z + x.t.y,
            x.m[2][0] * p.x + x.m[2][1] * p.y + x.m[2][2] * p.z + x.t.z};
}
// For directions: the shift is taken out again, but the scale stays in, so callers that need a
// unit vector must normalise the result.
V Turn(const Xform& x, V p) { return Sub(Apply(x, p), x.t); }

// The inner transform acts first: applying the result to p equals applying outer to what inner
// makes of p. That is why the inner shift is itself carried through outer.
Xform Then(const Xform& outer, const Xform& inner) {
    Xform r{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++) r.m[i][j] += outer.m[i][k] * inner.m[k][j];
    r.t = Apply(outer, inner.t);
    return r;
}

Xform Identity() {
    Xform x{};
    for (int i = 0; i < 3; i++) x.m[i][i] = 1;
    return x;
}

// Positive angles follow the right-hand rule. At 90 degrees roll takes +y to +z, pitch takes +x to
// -z and yaw takes +x to +y.
Xform Rotation(int axis, float degrees) {
    const float a = degrees * (float)M_PI / 180, c = std::cos(a), s = std::sin(a);
    Xform x = Identity();
    if (axis == 0) {  // roll
        x.m[1][1] = c, x.m[1][2] = -s, x.m[2][1] = s, x.m[2][2] = c;
    } else if (axis == 1) {  // pitch
        x.m[0][0] = c, x.m[0][2] = s, x.m[2][0] = -s, x.m[2][2] = c;
    } else {  // yaw
        x.m[0][0] = c, x.m[0][1] = -s, x.m[1][0] = s, x.m[1][1] = c;
    }
    return x;
}

Xform Shift(V t) {
    Xform x = Identity();
    x.t = t;
    return x;
}

// Each bone's placement in one frame, parents first.
std::vector<Xform> PoseBones(const ModelKit& kit, const ModelKitFrame& frame) {
    std::vector<Xform> world(kit.bones.size());
    for (size_t b = 0; b < kit.bones.size(); b++) {
        // A frame may list poses for just the first bones; the others get a default ModelKitPose.
        const ModelKitPose pose = b < frame.poses.size() ? frame.poses[b] : ModelKitPose{};
        const V pivot = kit.bones[b].pivot;
        Xform scale = Identity();
        for (int i = 0; i < 3; i++) scale.m[i][i] = pose.scale;
        Xform local = Then(Rotation(1, pose.pitch), Rotation(0, pose.roll));
        local = Then(Rotation(2, pose.yaw), local);
        // Read from the right: the pivot goes to the origin, the bone is scaled, rolled, pitched
        // and yawed, then put back at the pivot plus the move. With the pivot at (0, 0, 10) and a
        // yaw of 90, the point (1, 0, 10) lands on (0, 1, 10). Another order would swing the bone
        // round the model's origin instead of its joint.
        local = Then(Shift(Add(pivot, pose.move)), Then(local, Then(scale, Shift(Mul(pivot, -1)))));
        // The parent's entry is already filled in, because ModelKit_Bone gives each bone a parent
        // with a lower index or none. A child thereby inherits its parent's turn, scale and move.
        world[b] = kit.bones[b].parent < 0 ? local : Then(world[(size_t)kit.bones[b].parent], local);
    }
    return world;
}

// Whether the face, posed as in one frame, lies inside (or on) a convex
// solid other than its own, without being part of that solid's surface
// facing the same way.
bool BuriedInFrame(const ModelKit& kit, const ModelKitFace& f, const std::vector<Xform>& bones) {
    std::vector<V> points;
    for (const V& p : f.points) points.push_back(Apply(bones[(size_t)f.bone], p));
    const V n = Unit(AreaNormal(points));
    // Each solid is tried alone, so a face that two solids cover just between them still counts as
    // visible.
    for (size_t s = 0; s < kit.solids.size(); s++) {
        const ModelKitSolid& solid = kit.solids[s];
        if ((int)s == f.solid || solid.planes.empty()) continue;
        const Xform& x = bones[(size_t)solid.bone];
        bool inside = true, on_its_surface = false;
        for (size_t i = 0; i < solid.planes.size() && inside; i += 4) {
            // The plane moved with its bone (turned, scaled alike on every axis, shifted).
            V pn = Turn(x, {solid.planes[i], solid.planes[i + 1], solid.planes[i + 2]});
            const float scale = Length(pn);
            pn = Mul(pn, 1 / scale);
            // Scaling stretches the plane's distance and the shift adds its part along the normal.
            // The plane z = 2, scaled by 3 and raised by 1, ends up at z = 7.
            const float dist = solid.planes[i + 3] * scale + Dot(pn, x.t);
            bool all_on = true;
            for (const V& p : points) {
                const float d = Dot(pn, p) - dist;
                if (d > ON_PLANE) inside = false;
                if (std::fabs(d) > ON_PLANE) all_on = false;
            }
            // Where two solids are flush, both outer faces stay, since neither hides the other.
            // Faces that touch back to back look opposite ways, so they fail this test and count
            // as buried.
            if (all_on && Dot(pn, n) > 0.99f) on_its_surface = true;
        }
        if (inside && !on_its_surface) return true;
    }
    return false;
}

// A face buried in every frame can never be seen.
bool Buried(const ModelKit& kit, const ModelKitFace& f, const std::vector<std::vector<Xform>>& posed) {
    // One skin and one triangle list serve all frames, so a face visible in a single frame must be
    // kept. With no frames the answer is true.
    for (const std::vector<Xform>& bones : posed)
        if (!BuriedInFrame(kit, f, bones)) return false;
    return true;
}

// ---- Skin layout and painting ---------------------------------------------------------------

// A rectangle of the skin (with one texel of margin round what it holds)
// and, for each face it holds, each corner's texture coordinates in it.
struct Patch {
    // The position stays 0, 0 until PackPatches sets it. Width and height include the margin, and
    // s and t are relative to the patch and run parallel to faces.
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<size_t> faces;
    std::vector<std::vector<float>> s, t;
};

// A fixed scramble of two numbers, with unsigned arithmetic that wraps. PaintPatch feeds it texel
// positions, so the painter gets a varied value that is the same on each build.
uint32_t Hash(uint32_t a, uint32_t b) {
    uint32_t h = a * 2654435761u ^ (b + 0x9E3779B9u) * 2246822519u;
    h ^= h >> 15;
    h *= 2246822519u;
    return h ^ (h >> 13);
}

// The faces' corners at (u, v) units scaled into a patch at `density`
// texels per unit; up the faces is up the patch.
Patch MapPatch(const std::vector<size_t>& faces, const std::vector<std::vector<float>>& u,
               const std::vector<std::vector<float>>& v, float density, int max_width) {
    float umin = 1e9f, umax = -1e9f, vmin = 1e9f, vmax = -1e9f;
    for (size_t f = 0; f < faces.size(); f++)
        for (size_t k = 0; k < u[f].size(); k++) {
            umin = std::min(umin, u[f][k]), umax = std::max(umax, u[f][k]);
            vmin = std::min(vmin, v[f][k]), vmax = std::max(vmax, v[f][k]);
        }
    const float du = umax - umin, dv = vmax - vmin;
    // A patch too wide for the skin is squeezed sideways to fit, with two texels kept for the
    // margin; max_width must therefore be at least 3. Height has no such limit here, as
    // PackPatches judges the total.
    const int w = std::clamp((int)std::lround(du * density), 1, max_width - 2);
    const int h = std::max(1, (int)std::lround(dv * density));
    Patch p;
    p.width = w + 2;
    p.height = h + 2;
    p.faces = faces;
    for (size_t f = 0; f < faces.size(); f++) {
        p.s.emplace_back();
        p.t.emplace_back();
        for (size_t k = 0; k < u[f].size(); k++) {
            // Coordinates are rounded to whole texels because the model stores them as integers,
            // and the 1 skips the margin. At 2 texels per unit a span of 10 units gives w = 20 and
            // a width of 22, and a corner 5 units along gets s = 11.
            p.s.back().push_back(1 + std::round(du > 0 ? (u[f][k] - umin) / du * (float)w : 0));
            // Texture rows count downwards, so the highest v lands on row 1.
            p.t.back().push_back(1 + std::round(dv > 0 ? (vmax - v[f][k]) / dv * (float)h : 0));
        }
    }
    return p;
}

// A flat face alone, in its own plane.
Patch FacePatch(const ModelKit& kit, size_t face, float density, int max_width) {
    const ModelKitFace& f = kit.faces[face];
    const V n = Unit(AreaNormal(f.points));
    V u_axis{1, 0, 0};
    for (size_t i = 1; i < f.points.size(); i++) {
        const V e = Sub(f.points[i], f.points[0]);
        // The first edge of real length becomes the patch's horizontal, which keeps that edge
        // straight along a texel row.
        if (Length(e) > 1e-3f) {
            u_axis = Unit(e);
            break;
        }
    }
    // With this order u, v and the outward normal form a right-handed set, so the patch shows the
    // face as seen from outside, not mirrored.
    const V v_axis = Cross(n, u_axis);
    std::vector<float> u, v;
    for (const V& q : f.points) {
        u.push_back(Dot(Sub(q, f.points[0]), u_axis));
        v.push_back(Dot(Sub(q, f.points[0]), v_axis));
    }
    return MapPatch({face}, {u}, {v}, density, max_width);
}

// The patches of the faces: one for each flat face, one for each smooth
// solid (its faces sharing their corners' coordinates).
std::vector<Patch> LayOut(const ModelKit& kit, const std::vector<size_t>& shown, float density, int max_width) {
    std::vector<Patch> out;
    std::vector<int> done_groups;
    for (size_t i : shown) {
        const ModelKitFace& f = kit.faces[i];
        // No unwrapped coordinates means a flat face. The end caps of a smooth lathe come this way
        // too, each with its own patch.
        if (f.u.empty()) {
            out.push_back(FacePatch(kit, i, density, max_width));
            continue;
        }
        // The first shown face of a group lays out all its shown faces at once; later ones find
        // the group done. Buried faces are not in the list and take no skin space.
        if (std::find(done_groups.begin(), done_groups.end(), f.group) != done_groups.end()) continue;
        done_groups.push_back(f.group);
        std::vector<size_t> faces;
        std::vector<std::vector<float>> u, v;
        for (size_t j : shown)
            if (kit.faces[j].group == f.group && !kit.faces[j].u.empty()) {
                faces.push_back(j);
                u.push_back(kit.faces[j].u);
                v.push_back(kit.faces[j].v);
            }
        out.push_back(MapPatch(faces, u, v, density, max_width));
    }
    return out;
}

// Shelves of patches, tallest first; the skin's height, or -1 when it
// would pass the loader's limit.
int PackPatches(std::vector<Patch>* patches, int width) {
    std::vector<size_t> order(patches->size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    // Sorting indexes leaves the patches in place, and the stable sort keeps equal heights in
    // their order, so the layout is repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return (*patches)[a].height > (*patches)[b].height; });
    int x = 0, y = 0, shelf = 0;
    for (size_t i : order) {
        Patch& p = (*patches)[i];
        // A full shelf is closed for good and the next starts below its tallest patch. On a skin
        // 64 wide, patches of 40x20, 30x10 and 20x8 go to (0,0), (0,20) and (30,20), for a height
        // of 30.
        if (x + p.width > width) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        p.x = x;
        p.y = y;
        x += p.width;
        shelf = std::max(shelf, p.height);
    }
    const int height = y + shelf;
    return height <= MAX_SKIN_HEIGHT ? height : -1;
}

// Each texel of the patch painted from the point it shows: that of the fan
// triangle (of any face in the patch) holding the texel's centre best,
// stretched over the margin.
void PaintPatch(const ModelKit& kit, const Patch& p, const ModelKitPainter& paint, int skin_width,
                std::vector<uint8_t>* skin) {
    for (int ty = 0; ty < p.height; ty++) {
        for (int tx = 0; tx < p.width; tx++) {
            const float s = (float)tx + 0.5f, t = (float)ty + 0.5f;
            float best = -1e9f;
            const ModelKitFace* face = &kit.faces[p.faces[0]];
            // The fallback for a patch whose triangles have all collapsed under rounding: the
            // middle of its first face.
            V point = Centroid(face->points);
            for (size_t fi = 0; fi < p.faces.size(); fi++) {
                const ModelKitFace& f = kit.faces[p.faces[fi]];
                const std::vector<float>& fs = p.s[fi];
                const std::vector<float>& ft = p.t[fi];
                for (size_t i = 1; i + 1 < f.points.size(); i++) {
                    const size_t k[3] = {0, i, i + 1};
                    const float d1s = fs[k[1]] - fs[0], d1t = ft[k[1]] - ft[0];
                    const float d2s = fs[k[2]] - fs[0], d2t = ft[k[2]] - ft[0];
                    const float det = d1s * d2t - d2s * d1t;
                    // Rounding to whole texels can flatten a thin triangle to a line, which has no
                    // inverse mapping.
                    if (std::fabs(det) < 1e-6f) continue;
                    // Solves for the texel's weights on the triangle's corners. With corners at
                    // (1,1), (21,1) and (1,11), the centre (5.5, 5.5) gives det = 200, b1 = 0.225,
                    // b2 = 0.45 and b0 = 0.325.
                    const float b1 = ((s - fs[0]) * d2t - d2s * (t - ft[0])) / det;
                    const float b2 = (d1s * (t - ft[0]) - (s - fs[0]) * d1t) / det;
                    const float b0 = 1 - b1 - b2;
                    const float inside = std::min(b0, std::min(b1, b2));
                    // The smallest weight is negative outside a triangle, so the largest such
                    // value picks the triangle that holds the texel, or the one it misses least.
                    // For margin texels the weights then run past the edge and extend the surface.
                    if (inside <= best) continue;
                    best = inside;
                    face = &f;
                    // The corners are those of the rest pose, so the pattern stays fixed to the
                    // body however the frames move it.
                    point = Add(Add(Mul(f.points[k[0]], b0), Mul(f.points[k[1]], b1)), Mul(f.points[k[2]], b2));
                }
            }
            const int sx = p.x + tx, sy = p.y + ty;
            (*skin)[(size_t)sy * (size_t)skin_width + (size_t)sx] =
                paint({face->tag, point, Unit(AreaNormal(face->points)), Hash((uint32_t)sx, (uint32_t)sy)});
        }
    }
}

// ---- Normals ------------------------------------------------------------------------------------

int NormalIndex(V n) {
    // Called before the table is read, so no caller has to prepare the normals first.
    R_InitVertexNormals();
    int best = 0;
    // Lower than the dot product of any two unit vectors, so the first entry is accepted. On a tie
    // the lower index stays.
    float best_dot = -2;
    for (int i = 0; i < NUM_VERTEX_NORMALS; i++) {
        const float d = n.x * r_vertex_normals[i][0] + n.y * r_vertex_normals[i][1] + n.z * r_vertex_normals[i][2];
        if (d > best_dot) {
            best_dot = d;
            best = i;
        }
    }
    return best;
}

// Rest-pose normal of each face corner: the face's own, or the sum over the
// faces of its smooth group that share the corner.
std::vector<std::vector<V>> CornerNormals(const ModelKit& kit) {
    std::vector<std::vector<V>> out(kit.faces.size());
    for (size_t i = 0; i < kit.faces.size(); i++) {
        const ModelKitFace& f = kit.faces[i];
        const V own = Unit(AreaNormal(f.points));
        for (const V& p : f.points) {
            if (f.group < 0) {
                out[i].push_back(own);
                continue;
            }
            V sum;
            // All the kit's faces take part, buried ones too, so dropping a hidden face does not
            // change the shading next to it.
            for (const ModelKitFace& g : kit.faces) {
                if (g.group != f.group) continue;
                for (const V& q : g.points)
                    if (Length(Sub(p, q)) < 1e-3f) {
                        // Unit normals weigh large and small faces alike, and the break counts
                        // each face once per corner.
                        sum = Add(sum, Unit(AreaNormal(g.points)));
                        break;
                    }
            }
            out[i].push_back(Unit(sum));
        }
    }
    return out;
}

// Corners alike in texture coordinates and in every frame's packed vertex
// become one vertex: a smooth solid's faces share their corners.
void Weld(MdlWriterModel* m) {
    // Maps each distinct key to its new vertex index. Every frame must hold one body with as many
    // vertices as there are texture coordinates.
    std::map<std::vector<int32_t>, int32_t> seen;
    std::vector<int32_t> remap(m->stverts.size());
    std::vector<size_t> kept;
    for (size_t i = 0; i < m->stverts.size(); i++) {
        std::vector<int32_t> key = {m->stverts[i].s, m->stverts[i].t};
        for (const MdlWriterFrame& f : m->frames) {
            const AliasTriVertex& v = f.frames[0].verts[i];
            // Position and normal fit one 32-bit word per frame. Corners that coincide in one
            // frame but part in another get different keys and stay separate.
            key.push_back(v.v[0] | v.v[1] << 8 | v.v[2] << 16 | v.lightnormalindex << 24);
        }
        // When the key is already there, emplace changes nothing and returns the earlier entry.
        // Corners A, B, A, C give remap 0, 1, 0, 2 and kept 0, 1, 3.
        const auto [at, added] = seen.emplace(key, (int32_t)kept.size());
        if (added) kept.push_back(i);
        remap[i] = at->second;
    }
    std::vector<MdlWriterStVert> st;
    for (size_t i : kept) st.push_back(m->stverts[i]);
    m->stverts = st;
    // Each frame is thinned by the same list, so a vertex index means the same corner in all of
    // them.
    for (MdlWriterFrame& f : m->frames) {
        std::vector<AliasTriVertex> verts;
        for (size_t i : kept) verts.push_back(f.frames[0].verts[i]);
        f.frames[0].verts = verts;
    }
    // Vertex and texture indexes stay equal, as version 6 has one index for both.
    for (MdlWriterTriangle& t : m->triangles)
        for (int c = 0; c < 3; c++) t.vertindex[c] = t.stindex[c] = remap[(size_t)t.vertindex[c]];
}

}  // namespace

// ---- Solids ----------------------------------------------------------------------------------------

int ModelKit_Bone(ModelKit* kit, int parent, ModelKitVec pivot) {
    // Bones are posed parents first: a parent not made yet hangs it on the root.
    if (parent >= (int)kit->bones.size()) parent = kit->bones.empty() ? -1 : 0;
    // The parent index is now below the new bone's own, the order that PoseBones relies on.
    kit->bones.push_back({parent, pivot});
    return (int)kit->bones.size() - 1;
}

void ModelKit_Block(ModelKit* kit, int bone, int tag, const ModelKitVec c[8]) {
    // Corners 0 to 3 go round one end and 4 to 7 round the other, with i + 4 joined to i. The
    // windings in the table are mixed and get settled below.
    static const int sides[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    const V centre = Centroid(std::vector<V>(c, c + 8));
    BeginSolid(kit, bone);
    for (const auto& side : sides) {
        std::vector<V> p = {c[side[0]], c[side[1]], c[side[2]], c[side[3]]};
        // A collapsed side has no usable normal to orient it by, so it is left out before the
        // winding test.
        if (!CleanFace(&p)) continue;
        // Outward is away from the solid's middle (the solid is convex).
        if (Dot(AreaNormal(p), Sub(Centroid(p), centre)) < 0) std::reverse(p.begin(), p.end());
        AddFace(kit, bone, tag, -1, p);
    }
    FinishSolid(kit);
}

// The corners follow the numbering of ModelKit_Block, which settles the winding itself, so lo and
// hi may be swapped on an axis.
void ModelKit_Box(ModelKit* kit, int bone, int tag, ModelKitVec lo, ModelKitVec hi) {
    const V c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                    {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    ModelKit_Block(kit, bone, tag, c);
}

// The sizes are half-widths about the centres b and t. With tx and ty both 0 the top side
// collapses and is dropped, and the four walls become triangles: a pyramid.
void ModelKit_Taper(ModelKit* kit, int bone, int tag, ModelKitVec b, float bx, float by, ModelKitVec t, float tx,
                    float ty) {
    const V c[8] = {{b.x - bx, b.y - by, b.z}, {b.x + bx, b.y - by, b.z}, {b.x + bx, b.y + by, b.z},
                    {b.x - bx, b.y + by, b.z}, {t.x - tx, t.y - ty, t.z}, {t.x + tx, t.y - ty, t.z},
                    {t.x + tx, t.y + ty, t.z}, {t.x - tx, t.y + ty, t.z}};
    ModelKit_Block(kit, bone, tag, c);
}

void ModelKit_Lathe(ModelKit* kit, int bone, int tag, ModelKitVec from, ModelKitVec to,
                    const std::vector<ModelKitRing>& rings, int sides, bool smooth, float squash, float twist) {
    // Too few rings or sides enclose nothing; the kit is left untouched, without even an empty
    // solid.
    if (rings.size() < 2 || sides < 3) return;
    const V axis = Unit(Sub(to, from));
    // Cross axes with e1 x e2 = axis, so rings going round by angle run
    // counter-clockwise seen from the far end.
    V e2 = std::fabs(axis.z) > 0.9f ? V{0, 1, 0} : V{0, 0, 1};
    // Takes away the part of e2 along the axis, leaving it square to the axis. The choice above
    // avoids starting from a vector almost parallel to the axis, where little would be left.
    e2 = Unit(Sub(e2, Mul(axis, Dot(e2, axis))));
    const V e1 = Cross(e2, axis);
    const float length = Length(Sub(to, from));
    std::vector<std::vector<V>> ring_points;
    for (const ModelKitRing& r : rings) {
        std::vector<V> row;
        const V centre = Add(from, Mul(axis, r.along * length));
        for (int j = 0; j < sides; j++) {
            // Twist is in degrees. Four sides put corners at 0, 90, 180 and 270 degrees; a twist
            // of 45 turns the flat sides towards the cross axes instead.
            const float a = (float)(2 * M_PI * j / sides) + twist * (float)M_PI / 180;
            row.push_back(Add(centre, Add(Mul(e1, r.radius * std::cos(a)), Mul(e2, r.radius * squash * std::sin(a)))));
        }
        ring_points.push_back(row);
    }
    // A new group number per smooth solid keeps its normals and its patch apart from those of its
    // neighbours.
    const int group = smooth ? kit->next_group++ : -1;
    // A smooth solid is unwrapped into one patch: round the rings across,
    // along the profile's slant down.
    float around = 0;
    for (const ModelKitRing& r : rings) around = std::max(around, r.radius);
    // Approximates the ellipse's girth as pi times the sum of its half-axes: radius 2 with squash
    // 1 gives about 12.57. The widest ring sets the scale, and narrower rings are stretched to the
    // same width.
    around *= (float)M_PI * (1 + squash);
    // Running length along the profile: a step of 3 along the axis with a radius change of 4 adds
    // 5.
    std::vector<float> down = {0};
    for (size_t i = 1; i < rings.size(); i++)
        down.push_back(down.back() + std::hypot((rings[i].along - rings[i - 1].along) * length, rings[i].radius - rings[i - 1].radius));
    BeginSolid(kit, bone);
    for (size_t i = 0; i + 1 < ring_points.size(); i++)
        for (int j = 0; j < sides; j++) {
            const int k = (j + 1) % sides;
            std::vector<float> u, v;
            if (smooth) {
                // The last side ends at the full girth, not back at 0, so the seam's corners have
                // two texture columns and the closing side is not smeared across the patch.
                const float u0 = around * (float)j / (float)sides, u1 = around * (float)(j + 1) / (float)sides;
                u = {u0, u1, u1, u0};
                v = {down[i], down[i], down[i + 1], down[i + 1]};
            }
            // Round the ring first and then towards the far end, which is counter-clockwise from
            // outside when the rings advance along the axis. Beside a ring of radius 0 two corners
            // coincide, and AddFace turns the quad into a triangle.
            AddFace(kit, bone, tag, group,
                    {ring_points[i][(size_t)j], ring_points[i][(size_t)k], ring_points[i + 1][(size_t)k],
                     ring_points[i + 1][(size_t)j]},
                    u, v);
        }
    if (rings.front().radius > 0) {
        // Rings run counter-clockwise seen from the far end, so the near cap is reversed to look
        // outward. Caps have no group, which keeps the rim a hard edge.
        std::vector<V> cap(ring_points.front().rbegin(), ring_points.front().rend());
        AddFace(kit, bone, tag, -1, cap);
    }
    if (rings.back().radius > 0) AddFace(kit, bone, tag, -1, ring_points.back());
    FinishSolid(kit);
}

void ModelKit_Ball(ModelKit* kit, int bone, int tag, ModelKitVec centre, float radius, int bands, int sides,
                   float squash) {
    std::vector<ModelKitRing> rings;
    for (int k = 0; k <= bands; k++) {
        const float a = (float)M_PI * (float)k / (float)bands;
        // Bands are equal in angle, not in height: with 4 bands the second ring sits at 0.146 of
        // the way with 0.707 of the radius. The poles are set to exactly 0, because sin(pi) in
        // floats leaves a residue; the lathe closes them to points without caps.
        rings.push_back({(1 - std::cos(a)) / 2, k == 0 || k == bands ? 0.0f : radius * std::sin(a)});
    }
    ModelKit_Lathe(kit, bone, tag, Sub(centre, V{0, 0, radius}), Add(centre, V{0, 0, radius}), rings, sides, true,
                   squash);
}

// A ramp is 16 consecutive palette entries. The clamp keeps an overshooting shade in its own ramp:
// ramp 3 with shade 20 gives 63, not 68.
uint8_t ModelKit_Shade(int ramp, int shade) { return (uint8_t)(ramp * 16 + std::clamp(shade, 0, 15)); }

// ---- The model ---------------------------------------------------------------------------------------

MdlWriterModel ModelKit_Build(const ModelKit& kit, const std::vector<ModelKitFrame>& frames,
                              const ModelKitPainter& paint, const ModelKitOptions& options) {
    MdlWriterModel m;
    m.version = ALIAS_VERSION;
    m.flags = options.flags;
    m.eyeposition[0] = options.eye.x;
    m.eyeposition[1] = options.eye.y;
    m.eyeposition[2] = options.eye.z;

    // Posed once and used twice, to find buried faces and to place the vertices, so both see the
    // same placements.
    std::vector<std::vector<Xform>> posed;
    for (const ModelKitFrame& f : frames) posed.push_back(PoseBones(kit, f));
    std::vector<size_t> shown;
    for (size_t i = 0; i < kit.faces.size(); i++)
        if (!Buried(kit, kit.faces[i], posed)) shown.push_back(i);

    // The skin: patches at the asked density, less when they do not fit.
    std::vector<Patch> patches;
    int height = -1;
    // Each failed try lays everything out afresh with 15 percent fewer texels per unit, so 4
    // becomes 3.4 and then 2.89. The skin's width stays as asked.
    for (float density = options.texels_per_unit; height < 0; density *= 0.85f) {
        patches = LayOut(kit, shown, density, options.skin_width);
        height = PackPatches(&patches, options.skin_width);
    }
    m.skinwidth = options.skin_width;
    // With no face shown the packed height is 0; the skin still gets four rows.
    m.skinheight = std::max(4, height);
    MdlWriterSkin skin;
    skin.skins.emplace_back((size_t)m.skinwidth * (size_t)m.skinheight, 0);
    for (const Patch& p : patches) PaintPatch(kit, p, paint, m.skinwidth, &skin.skins[0]);
    m.skins.push_back(skin);

    // One vertex per face corner (equal ones merge below); fans wound
    // clockwise seen from outside, the way the rasteriser draws front faces.
    std::vector<size_t> corner_face;
    std::vector<size_t> corner_index;
    for (const Patch& p : patches)
        for (size_t fi = 0; fi < p.faces.size(); fi++) {
            const int first = (int)m.stverts.size();
            const int corners = (int)kit.faces[p.faces[fi]].points.size();
            for (int k = 0; k < corners; k++) {
                // The patch's place on the skin is added here. Both parts are whole numbers, so
                // the cast loses nothing.
                m.stverts.push_back({0, (int32_t)(p.x + p.s[fi][(size_t)k]), (int32_t)(p.y + p.t[fi][(size_t)k])});
                corner_face.push_back(p.faces[fi]);
                corner_index.push_back((size_t)k);
            }
            for (int k = 1; k + 1 < corners; k++) {
                MdlWriterTriangle tri;
                // Kit faces run counter-clockwise, so the last two corners are swapped. A quad
                // whose first vertex is 8 gives 8, 10, 9 and 8, 11, 10.
                const int corner[3] = {first, first + k + 1, first + k};
                for (int c = 0; c < 3; c++) tri.vertindex[c] = tri.stindex[c] = corner[c];
                m.triangles.push_back(tri);
            }
        }

    // Every frame's positions and normals, each frame settled on its floor
    // if it has one, then one grid over all frames.
    const std::vector<std::vector<V>> rest_normals = CornerNormals(kit);
    std::vector<std::vector<V>> positions(frames.size());
    std::vector<std::vector<int>> normals(frames.size());
    V lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    float radius = 0;
    for (size_t fi = 0; fi < frames.size(); fi++) {
        const std::vector<Xform>& bones = posed[fi];
        float lowest = 1e9f;
        for (size_t c = 0; c < corner_face.size(); c++) {
            const ModelKitFace& f = kit.faces[corner_face[c]];
            const Xform& x = bones[(size_t)f.bone];
            const V p = Apply(x, f.points[corner_index[c]]);
            positions[fi].push_back(p);
            // The smoothed rest normal turns with the face's bone. It is made unit length again
            // because a pose's scale lengthens it.
            normals[fi].push_back(NormalIndex(Unit(Turn(x, rest_normals[corner_face[c]][corner_index[c]]))));
            lowest = std::min(lowest, p.z);
        }
        // NaN stands for no floor. Otherwise the whole frame shifts so that its lowest shown
        // corner sits at the floor, which must happen before the bounds below are gathered.
        if (!std::isnan(frames[fi].floor))
            for (V& p : positions[fi]) p.z += frames[fi].floor - lowest;
        for (const V& p : positions[fi]) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            radius = std::max(radius, Length(p));
        }
    }
    const float lo3[3] = {lo.x, lo.y, lo.z}, hi3[3] = {hi.x, hi.y, hi.z};
    for (int a = 0; a < 3; a++) {
        m.scale_origin[a] = lo3[a];
        // The header has one scale and origin for all frames, so byte 0 is the lowest and 255 the
        // highest coordinate of any frame. From -10 to 41 the step is 0.2, and 0 packs to 50. A
        // flat axis gets step 1 to avoid dividing by zero.
        m.scale[a] = hi3[a] > lo3[a] ? (hi3[a] - lo3[a]) / 255.0f : 1.0f;
    }
    m.boundingradius = radius;
    for (size_t fi = 0; fi < frames.size(); fi++) {
        MdlWriterFrameBody body;
        body.name = frames[fi].name.substr(0, 16);
        // The box starts inside out so that the first vertex sets both ends. It is gathered from
        // packed bytes and so matches the stored vertices exactly.
        body.bboxmin = AliasTriVertex{{255, 255, 255}, 0};
        body.bboxmax = AliasTriVertex{{0, 0, 0}, 0};
        for (size_t k = 0; k < positions[fi].size(); k++) {
            const float p3[3] = {positions[fi][k].x, positions[fi][k].y, positions[fi][k].z};
            AliasTriVertex v{};
            for (int a = 0; a < 3; a++) {
                v.v[a] = (uint8_t)std::clamp((int)std::lround((p3[a] - m.scale_origin[a]) / m.scale[a]), 0, 255);
                body.bboxmin.v[a] = std::min(body.bboxmin.v[a], v.v[a]);
                body.bboxmax.v[a] = std::max(body.bboxmax.v[a], v.v[a]);
            }
            v.lightnormalindex = (uint8_t)normals[fi][k];
            body.verts.push_back(v);
        }
        MdlWriterFrame frame;
        frame.frames.push_back(body);
        m.frames.push_back(frame);
    }
    // Has to come last: vertices are compared by their packed bytes in every frame, which exist
    // just from here on.
    Weld(&m);
    return m;
}
