// The box compiler. Space is cut along the faces of the boxes (a k-d tree whose
// splits are box faces), so every cell of the partition is a box with one
// kind of contents; a cell inside a slanted box is cut once more by its plane.
// Faces are found by comparing each open cell with the cells across each of
// its sides; each face goes on the node whose split made that side.
#include "tools/box_compiler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

namespace {

// Compiles a level described as boxes into the lumps of a BSP file. BoxCompiler_Build runs one
// Compiler, which handles the world first and then each submodel: MakeGeometry prepares the shapes
// for a hull, BuildTree partitions the space, and the tree is emitted as drawing nodes, leaves and
// faces for hull 0 or as clip nodes for hulls 1 to 5. All models append to the same record lists,
// and records refer to each other by position, so nothing may be removed or reordered once
// emitted. Visibility comes last and needs the world's tree and leaf numbers kept from the first
// step. The functions at the end put together small levels to feed the compiler.
constexpr double EPS = 0.01;
// Must be larger than the farthest a hull pushes a box face outward, which is 50 for the largest
// hull's height. Otherwise the outer faces of grown boxes would not lie inside the region and
// could not become splits.
constexpr double REGION_MARGIN = 64;
// Both owner codes are negative so that they cannot be mistaken for an index into the shapes.
constexpr int OWNER_NONE = -2;
constexpr int OWNER_ROOM = -1;
constexpr int BOX_LIGHT_STYLES = 64;

struct Box3 {
    double mins[3];
    double maxs[3];
};

// A brush as one hull sees it: the box is already grown and the plane already moved. A slanted
// shape is solid where dot(n, p) <= d inside its box; n and d have no use for other shapes.
struct Shape {
    Box3 box;
    int contents;
    // Needed because clip hulls leave liquids out, so a shape's position in its list can differ
    // from its brush's.
    int owner;  // index of the brush in its list
    bool slanted;
    double n[3];
    double d;
};

struct Geometry {
    bool world;  // outside the room is solid
    Box3 room;
    std::vector<Shape> shapes;
    Box3 region;
    std::vector<double> coords[3];  // every face of every box, sorted
};

// The two halves of a cut region are two cells with the same box and neighbouring indices, the
// front half first. The plane n, d and cut_node have a meaning only when cut is not 0.
struct Cell {
    Box3 box;
    int contents;
    int owner;
    int cut;  // 0: whole box; 1: the part with dot(n, p) >= d; -1: the other part
    double n[3];
    double d;
    int cut_node;
    // A side that no split made, on the border of the whole region, holds -1 and gets no faces.
    int side_nodes[6];  // node that made the min (2a) and max (2a + 1) side on axis a
};

struct KdNode {
    int planenum;
    // Child 0 is the side with the larger coordinate, or in front of a slanted plane. Cell 0 is
    // written as -1 and cell 5 as -6, so the sign alone tells nodes from cells.
    int children[2];  // >= 0 node; < 0: -1 - cell
    Box3 region;
};

// Merging drops references, not entries: nodes and cells that were merged away stay in the lists.
// A walk must therefore start at root, which is itself a cell reference when nothing split the
// region.
struct KdTree {
    std::vector<KdNode> nodes;
    std::vector<Cell> cells;
    int root = 0;
    bool clip = false;  // a clip hull: only solid and open space, equal halves merge
};

// The corners of a convex polygon in order; the last one joins the first.
typedef std::vector<std::array<double, 3>> Poly;

double Dot(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A point on a face counts as outside. Classify is given the centres of cells, which lie between
// the split coordinates, so they do not fall on a face.
bool Inside(const Box3& b, const double p[3]) {
    for (int k = 0; k < 3; k++) {
        if (p[k] <= b.mins[k] || p[k] >= b.maxs[k]) return false;
    }
    return true;
}

void Centre(const Box3& b, double out[3]) {
    for (int k = 0; k < 3; k++) out[k] = (b.mins[k] + b.maxs[k]) / 2;
}

// ---- Planes ------------------------------------------------------------------------------

struct Planes {
    std::vector<BspDiskPlane> list;
    std::map<std::tuple<float, float, float, float>, int> index;

    // Planes are shared when normal and distance are exactly equal as floats. The type is the axis
    // number for an axial plane and 3 plus the longest axis for others: a normal of (-0.45, 0,
    // 0.89) gives type 5. On equal lengths the earlier axis wins.
    int Find(const float n[3], float dist) {
        const auto key = std::make_tuple(n[0], n[1], n[2], dist);
        auto it = index.find(key);
        if (it != index.end()) return it->second;
        BspDiskPlane p{};
        int major = 0;
        for (int k = 0; k < 3; k++) {
            p.normal[k] = n[k];
            if (std::fabs(n[k]) > std::fabs(n[major])) major = k;
        }
        p.dist = dist;
        const bool axial = std::fabs(n[major]) == 1.0f;
        p.type = axial ? major : 3 + major;
        index[key] = (int)list.size();
        list.push_back(p);
        return (int)list.size() - 1;
    }
    // The normal points along the positive axis, so the two directions of a face share one plane
    // and FindFaces tells them apart with the face's side.
    int Axial(int axis, double coord) {
        float n[3] = {0, 0, 0};
        n[axis] = 1;
        return Find(n, (float)coord);
    }
};

// ---- Partition -----------------------------------------------------------------------------

void Classify(const Geometry& g, const double p[3], int exclude, int* contents, int* owner) {
    *contents = CONTENTS_EMPTY;
    *owner = OWNER_NONE;
    // Space outside the room is decided first, before any box is looked at, so a box that sticks
    // out of the room changes nothing there.
    if (g.world && !Inside(g.room, p)) {
        *contents = CONTENTS_SOLID;
        *owner = OWNER_ROOM;
        return;
    }
    // A solid shape wins wherever it stands in the list. Among liquids the first in the list wins,
    // so where water overlaps a later slime the point is water.
    for (int i = 0; i < (int)g.shapes.size(); i++) {
        const Shape& s = g.shapes[i];
        if (!Inside(s.box, p)) continue;
        // Beyond its plane a slanted box is not there. The excluded index lets Build ask what
        // fills the open half of a slanted box as if that box did not exist.
        if (s.slanted && (i == exclude || Dot(s.n, p) > s.d)) continue;
        if (s.contents == CONTENTS_SOLID) {
            *contents = CONTENTS_SOLID;
            *owner = i;
            return;
        }
        if (*owner == OWNER_NONE) {
            *contents = s.contents;
            *owner = i;
        }
    }
}

// Returns the reference to store in a node, -1 - index, and not the index itself.
int AddCell(KdTree* t, const Box3& box, int contents, int owner, const int sides[6]) {
    Cell c{};
    c.box = box;
    c.contents = contents;
    c.owner = owner;
    c.cut = 0;
    c.cut_node = -1;
    for (int k = 0; k < 6; k++) c.side_nodes[k] = sides[k];
    t->cells.push_back(c);
    return -1 - (int)(t->cells.size() - 1);
}

// Only two cells can merge, never a node. In a draw tree open cells stay apart because each
// becomes a leaf with its own box and faces; a clip hull keeps nothing but contents, so any equal
// pair can collapse. Since Build passes the merged reference upward, a whole subtree can shrink to
// one cell.
bool Mergeable(const KdTree& t, int a, int b) {
    if (a >= 0 || b >= 0) return false;
    const int ca = t.cells[-1 - a].contents;
    const int cb = t.cells[-1 - b].contents;
    if (t.clip) return ca == cb;
    return ca == CONTENTS_SOLID && cb == CONTENTS_SOLID;
}

// Splits the region at a box face until none crosses it, then cuts it by a slanted plane if one
// passes through, and otherwise makes it one cell. The sides array carries down which node made
// each of the region's six sides.
int Build(KdTree* t, const Geometry& g, Planes* planes, const Box3& region, const int sides[6]) {
    // The box face nearest the middle of the region, relative to its size.
    int best_axis = -1;
    double best_coord = 0;
    // A coordinate inside the region scores below 0.5, so 2 stands for nothing found yet.
    double best_score = 2;
    for (int a = 0; a < 3; a++) {
        const double mid = (region.mins[a] + region.maxs[a]) / 2;
        const double extent = region.maxs[a] - region.mins[a];
        for (double c : g.coords[a]) {
            // Skips faces on or next to the region's border, which would split off an empty slab.
            // It also ends the recursion, because a coordinate once used is on the border of both
            // halves.
            if (c <= region.mins[a] + EPS || c >= region.maxs[a] - EPS) continue;
            // For a region from 0 to 128, a face at 32 scores 0.25 and one at 64 scores 0, so 64
            // is taken. On a tie the lower axis and then the lower coordinate stay.
            const double score = std::fabs(c - mid) / extent;
            if (score < best_score) {
                best_score = score;
                best_axis = a;
                best_coord = c;
            }
        }
    }

    if (best_axis >= 0) {
        const int node = (int)t->nodes.size();
        // The node takes its place before its children are built, and they are filled in later by
        // index, since the recursion can move the vector's storage.
        t->nodes.push_back(KdNode{planes->Axial(best_axis, best_coord), {0, 0}, region});
        Box3 front = region;
        Box3 back = region;
        front.mins[best_axis] = best_coord;
        back.maxs[best_axis] = best_coord;
        int front_sides[6];
        int back_sides[6];
        // Both halves inherit the sides of the region except the new one: the split made the front
        // half's min side and the back half's max side.
        for (int k = 0; k < 6; k++) front_sides[k] = back_sides[k] = sides[k];
        front_sides[2 * best_axis] = node;
        back_sides[2 * best_axis + 1] = node;
        const int f = Build(t, g, planes, front, front_sides);
        const int b = Build(t, g, planes, back, back_sides);
        // The new node is then left without a reference, and f stands for the whole region
        // although its cell's box covers just the front half.
        if (Mergeable(*t, f, b)) return f;
        t->nodes[node].children[0] = f;
        t->nodes[node].children[1] = b;
        return node;
    }

    // No box face crosses the region any more, so a box covers all of it or none of it and the
    // centre can speak for the whole.
    double centre[3];
    Centre(region, centre);
    for (int i = 0; i < (int)g.shapes.size(); i++) {
        const Shape& s = g.shapes[i];
        // The first slanted shape in list order whose plane really crosses the region makes the
        // cut; a region is cut this way at most once.
        if (!s.slanted || !Inside(s.box, centre)) continue;
        double lo = 1e30;
        double hi = -1e30;
        for (int corner = 0; corner < 8; corner++) {
            double p[3];
            // Bit k of the corner number chooses the max side on axis k: corner 5, binary 101, is
            // max x, min y, max z.
            for (int k = 0; k < 3; k++) p[k] = (corner >> k) & 1 ? region.maxs[k] : region.mins[k];
            const double v = Dot(s.n, p) - s.d;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // With all corners on one side of the plane there is nothing to cut, and the centre
        // classifies the region correctly in the code after the loop.
        if (lo > -EPS || hi < EPS) continue;

        int contents, owner;
        // The slanted shape itself is left out because the region's centre may lie in its solid
        // half, while this asks about the open one.
        Classify(g, centre, i, &contents, &owner);
        float n[3] = {(float)s.n[0], (float)s.n[1], (float)s.n[2]};
        const int node = (int)t->nodes.size();
        t->nodes.push_back(KdNode{planes->Find(n, (float)s.d), {0, 0}, region});
        // The front half must be added directly before the back half: FindFaces takes the cell
        // after the front one to find the slanted box's texture.
        const int f = AddCell(t, region, contents, owner, sides);
        const int b = AddCell(t, region, CONTENTS_SOLID, i, sides);
        for (int ref : {f, b}) {
            Cell& c = t->cells[-1 - ref];
            c.cut = ref == f ? 1 : -1;
            for (int k = 0; k < 3; k++) c.n[k] = s.n[k];
            c.d = s.d;
            c.cut_node = node;
        }
        // Both halves are solid where the slanted box lies inside another solid box, so its plane
        // is of no interest there.
        if (Mergeable(*t, f, b)) return f;
        t->nodes[node].children[0] = f;
        t->nodes[node].children[1] = b;
        return node;
    }

    int contents, owner;
    Classify(g, centre, -1, &contents, &owner);
    return AddCell(t, region, contents, owner, sides);
}

KdTree BuildTree(const Geometry& g, Planes* planes, bool clip) {
    KdTree t;
    t.clip = clip;
    // The outermost sides belong to no node.
    const int sides[6] = {-1, -1, -1, -1, -1, -1};
    t.root = Build(&t, g, planes, g.region, sides);
    return t;
}

// A hull's geometry: solid boxes grown by the hull's box; liquids are left out.
Geometry MakeGeometry(bool world, const Box3& room, const std::vector<BoxBrush>& brushes, const float* hmins,
                      const float* hmaxs) {
    Geometry g{};
    g.world = world;
    // A null hull box asks for hull 0, with shapes as given and liquids kept. For a clip hull
    // hmins and hmaxs must both be set.
    const bool clip = hmins != nullptr;
    for (int k = 0; k < 3; k++) {
        // The room shrinks, since the hull's origin has to stay away from the walls by the hull's
        // own extent: a room from 0 to 256 with a hull from -16 to 16 leaves 16 to 240.
        g.room.mins[k] = room.mins[k] - (clip ? hmins[k] : 0);
        g.room.maxs[k] = room.maxs[k] - (clip ? hmaxs[k] : 0);
    }
    for (int i = 0; i < (int)brushes.size(); i++) {
        const BoxBrush& b = brushes[i];
        if (clip && b.contents != CONTENTS_SOLID) continue;
        Shape s{};
        s.contents = b.contents;
        s.owner = i;
        s.slanted = b.slanted;
        for (int k = 0; k < 3; k++) {
            // A box grows by the hull mirrored through its origin, which is why mins uses hmaxs. A
            // step from 0 to 16 in z, met by a hull from -24 to 32, becomes -32 to 40: an origin
            // at 40 has its feet at 16.
            s.box.mins[k] = b.mins[k] - (clip ? hmaxs[k] : 0);
            s.box.maxs[k] = b.maxs[k] - (clip ? hmins[k] : 0);
            s.n[k] = b.normal[k];
        }
        s.d = b.dist;
        if (clip && b.slanted) {
            // Moves the plane outward until the hull's box just touches the old one, choosing on
            // each axis the hull side that reaches farthest against the normal. For normal
            // (-0.447, 0, 0.894) and the hull -16 -16 -24 to 16 16 32, d grows by 7.16 + 21.47 =
            // 28.6.
            for (int k = 0; k < 3; k++) s.d += s.n[k] >= 0 ? s.n[k] * -hmins[k] : s.n[k] * -hmaxs[k];
        }
        g.shapes.push_back(s);
    }
    // The region: the room (or the boxes) with a margin wider than any hull.
    Box3 r = world ? room : Box3{{1e30, 1e30, 1e30}, {-1e30, -1e30, -1e30}};
    if (!world) {
        // The bounds come from the boxes as given, liquids included, and the margin added below
        // leaves room for their growth. The list must not be empty, which Model checks before it
        // calls this for a submodel.
        for (const BoxBrush& b : brushes) {
            for (int k = 0; k < 3; k++) {
                r.mins[k] = std::min(r.mins[k], (double)b.mins[k]);
                r.maxs[k] = std::max(r.maxs[k], (double)b.maxs[k]);
            }
        }
    }
    for (int k = 0; k < 3; k++) {
        g.region.mins[k] = r.mins[k] - REGION_MARGIN;
        g.region.maxs[k] = r.maxs[k] + REGION_MARGIN;
        std::vector<double>& c = g.coords[k];
        // The room's sides must be split coordinates too, or the cells at its edge would be partly
        // inside and partly outside.
        if (world) {
            c.push_back(g.room.mins[k]);
            c.push_back(g.room.maxs[k]);
        }
        for (const Shape& s : g.shapes) {
            c.push_back(s.box.mins[k]);
            c.push_back(s.box.maxs[k]);
        }
        std::sort(c.begin(), c.end());
        // This removes exact repeats. Coordinates that are merely close stay, and Build skips the
        // second of them as lying too near the border.
        c.erase(std::unique(c.begin(), c.end()), c.end());
    }
    return g;
}

// ---- Polygons -------------------------------------------------------------------------------

// Keeps the part where dot(n, p) - d >= 0 (front) or <= 0.
Poly Clip(const Poly& in, const double n[3], double d, bool front) {
    // Walks the corners of a convex polygon in order and keeps their winding. An empty polygon
    // gives an empty one, so several clips can be chained without a check between them.
    Poly out;
    const size_t count = in.size();
    for (size_t i = 0; i < count; i++) {
        const auto& a = in[i];
        const auto& b = in[(i + 1) % count];
        double da = Dot(n, a.data()) - d;
        double db = Dot(n, b.data()) - d;
        // Turning both distances round lets the tests below serve either side.
        if (!front) {
            da = -da;
            db = -db;
        }
        // A corner within EPS of the plane is kept for both sides, so the two halves of a cut
        // share it.
        if (da >= -EPS) out.push_back(a);
        // A new point is made only where the edge clearly crosses; an end lying on the plane is
        // already the crossing point. With distances 3 and -1 the point is at 3 / 4 of the edge.
        if ((da > EPS && db < -EPS) || (da < -EPS && db > EPS)) {
            const double f = da / (da - db);
            out.push_back({a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])});
        }
    }
    return out;
}

// Sums over the edges, so one bad corner triple does not spoil the result. The vector's length is
// twice the area, and it points to the viewer who sees the corners counter-clockwise: the unit
// square (0,0), (1,0), (1,1), (0,1) gives (0, 0, 2).
void PolyNormal(const Poly& p, double out[3]) {
    out[0] = out[1] = out[2] = 0;
    for (size_t i = 0; i < p.size(); i++) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        out[0] += (a[1] - b[1]) * (a[2] + b[2]);
        out[1] += (a[2] - b[2]) * (a[0] + b[0]);
        out[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
}

double PolyArea(const Poly& p) {
    double n[3];
    PolyNormal(p, n);
    return std::sqrt(Dot(n, n)) / 2;
}

// The rectangle of a box's side s (axis s / 2, max side when s is odd).
Poly SideRect(const Box3& b, int s) {
    // Side 5 is the max side on axis 2, with u = 0 and v = 1. The winding is the same for min and
    // max sides; EmitFace turns the corners round where needed.
    const int a = s / 2;
    const int u = (a + 1) % 3;
    const int v = (a + 2) % 3;
    const double c = (s & 1) ? b.maxs[a] : b.mins[a];
    Poly p(4);
    const double us[4] = {b.mins[u], b.maxs[u], b.maxs[u], b.mins[u]};
    const double vs[4] = {b.mins[v], b.mins[v], b.maxs[v], b.maxs[v]};
    for (int i = 0; i < 4; i++) {
        p[i][a] = c;
        p[i][u] = us[i];
        p[i][v] = vs[i];
    }
    return p;
}

// For a cut cell this leaves the part of the side on the cell's half, which can be fewer than
// three points when the plane keeps the half away from that side.
Poly CutSide(const Cell& c, Poly p) {
    if (c.cut) p = Clip(p, c.n, c.d, c.cut > 0);
    return p;
}

// The plane of a cut cell inside its box.
Poly CutPolygon(const Cell& c) {
    // Makes a huge square on the plane and trims it to the cell's box. The normal must have length
    // 1, both for the projection and for the point n * d to lie on the plane.
    double u[3] = {0, 0, 0};
    int major = 0;
    for (int k = 0; k < 3; k++) {
        if (std::fabs(c.n[k]) > std::fabs(c.n[major])) major = k;
    }
    // Starts from z, or from x when the normal is mostly z, so that the axis is not parallel to
    // the normal and len below cannot be zero.
    u[major == 2 ? 0 : 2] = 1;
    double dotun = Dot(u, c.n);
    for (int k = 0; k < 3; k++) u[k] -= dotun * c.n[k];
    const double len = std::sqrt(Dot(u, u));
    for (int k = 0; k < 3; k++) u[k] /= len;
    // The cross product of the normal and u, which completes a right-angled frame with two axes in
    // the plane.
    const double v[3] = {c.n[1] * u[2] - c.n[2] * u[1], c.n[2] * u[0] - c.n[0] * u[2], c.n[0] * u[1] - c.n[1] * u[0]};
    double org[3];
    for (int k = 0; k < 3; k++) org[k] = c.n[k] * c.d;
    constexpr double BIG = 65536;
    Poly p;
    const double su[4] = {-1, 1, 1, -1};
    const double sv[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; i++) {
        p.push_back({org[0] + BIG * (su[i] * u[0] + sv[i] * v[0]), org[1] + BIG * (su[i] * u[1] + sv[i] * v[1]),
                     org[2] + BIG * (su[i] * u[2] + sv[i] * v[2])});
    }
    for (int k = 0; k < 3; k++) {
        double n[3] = {0, 0, 0};
        n[k] = 1;
        p = Clip(p, n, c.box.mins[k], true);
        p = Clip(p, n, c.box.maxs[k], false);
    }
    return p;
}

// ---- Faces ----------------------------------------------------------------------------------

struct FaceDraft {
    Poly poly;
    // Points into the open cell that sees the face, whatever the direction of the plane's normal.
    double facing[3];
    int planenum;
    int side;
    std::string texture;
    // The open cell whose leaf will list the face among its mark surfaces.
    int cell;
};

// Six groups of three rows: the direction a face looks to, then the world axes for the texture's s
// and t.
const float kBaseAxis[18][3] = {
    {0, 0, 1}, {1, 0, 0}, {0, -1, 0},   // floor
    {0, 0, -1}, {1, 0, 0}, {0, -1, 0},  // ceiling
    {1, 0, 0}, {0, 1, 0}, {0, 0, -1},   // west wall
    {-1, 0, 0}, {0, 1, 0}, {0, 0, -1},  // east wall
    {0, 1, 0}, {1, 0, 0}, {0, 0, -1},   // south wall
    {0, -1, 0}, {1, 0, 0}, {0, 0, -1},  // north wall
};

void TextureAxes(const double facing[3], float vecs[2][4]) {
    int best = 0;
    double best_dot = -1;
    for (int i = 0; i < 6; i++) {
        const double d = facing[0] * kBaseAxis[i * 3][0] + facing[1] * kBaseAxis[i * 3][1] + facing[2] * kBaseAxis[i * 3][2];
        // The small margin keeps the earlier group on a tie, so a face at 45 degrees between floor
        // and wall is textured as floor in spite of rounding errors.
        if (d > best_dot + 1e-9) {
            best_dot = d;
            best = i;
        }
    }
    for (int j = 0; j < 2; j++) {
        for (int k = 0; k < 3; k++) vecs[j][k] = kBaseAxis[best * 3 + 1 + j][k];
        // Without an offset the texture is fixed to the world's origin, so neighbouring faces with
        // the same axes line up.
        vecs[j][3] = 0;
    }
}

// Faces with such a name are neither cut up nor given light maps.
bool IsSpecialName(const std::string& name) {
    return name.compare(0, 3, "sky") == 0 || (!name.empty() && name[0] == '*');
}

// ---- Visibility behind walls ----------------------------------------------------------
// A conservative test for BOX_VIS_WALLS. Two open boxes are hidden from each
// other only where a plane through the middle of a solid box meets every
// sight line between them inside solid. The lines between two boxes on
// either side of a plane meet it inside the bounding rectangle of where the
// lines between their corners do (the section of the hull of both boxes),
// so that rectangle, grown by a margin, must miss every hole in the plane's
// solid.

constexpr double WALL_MARGIN = 4;

struct WallRect {
    double u0, v0, u1, v1;  // in the plane's two other axes
};

struct WallPlane {
    double coord;
    // The open cells of the room's section that no solid box covers: the
    // grid of the covering boxes' sides, cell by cell.
    std::vector<WallRect> holes;
};

struct WallOccluders {
    // The sorted order is needed by the binary search in Hidden.
    std::vector<WallPlane> planes[3];  // by axis, sorted by coordinate

    explicit WallOccluders(const Geometry& g) {
        for (int k = 0; k < 3; k++) {
            const int u = (k + 1) % 3, v = (k + 2) % 3;
            std::set<double> coords;
            for (const Shape& s : g.shapes) {
                // The middle of each solid box is a candidate plane on each axis. The set sorts
                // the coordinates and joins boxes that share a middle, such as the pieces of one
                // wall around a door.
                if (s.contents == CONTENTS_SOLID && !s.slanted) coords.insert((s.box.mins[k] + s.box.maxs[k]) / 2);
            }
            for (double c : coords) {
                if (c <= g.room.mins[k] || c >= g.room.maxs[k]) continue;
                // Liquids are seen through and slanted boxes are only partly
                // solid: neither hides anything here.
                std::vector<WallRect> solid;
                // Collects the boxes that cross this plane, including those whose own middle is
                // elsewhere, because they block sight lines at this coordinate too.
                for (const Shape& s : g.shapes) {
                    if (s.contents != CONTENTS_SOLID || s.slanted || c <= s.box.mins[k] || c >= s.box.maxs[k]) continue;
                    solid.push_back({s.box.mins[u], s.box.mins[v], s.box.maxs[u], s.box.maxs[v]});
                }
                planes[k].push_back({c, Holes(solid, {g.room.mins[u], g.room.mins[v], g.room.maxs[u], g.room.maxs[v]})});
            }
        }
    }

    // All box edges inside the room become grid lines, so each grid cell is covered as a whole by
    // a box or not at all. A room 0 to 100 both ways with a box from 40 to 60 across its full
    // height has three grid cells: the middle one is covered and the two others are holes.
    static std::vector<WallRect> Holes(const std::vector<WallRect>& solid, const WallRect& room) {
        std::vector<double> us{room.u0, room.u1}, vs{room.v0, room.v1};
        for (const WallRect& s : solid) {
            for (double x : {s.u0, s.u1}) {
                if (x > room.u0 && x < room.u1) us.push_back(x);
            }
            for (double y : {s.v0, s.v1}) {
                if (y > room.v0 && y < room.v1) vs.push_back(y);
            }
        }
        std::sort(us.begin(), us.end());
        us.erase(std::unique(us.begin(), us.end()), us.end());
        std::sort(vs.begin(), vs.end());
        vs.erase(std::unique(vs.begin(), vs.end()), vs.end());
        std::vector<WallRect> holes;
        for (size_t i = 0; i + 1 < us.size(); i++) {
            for (size_t j = 0; j + 1 < vs.size(); j++) {
                // The middle point decides for the whole grid cell and stays clear of the edges.
                const double mu = (us[i] + us[i + 1]) / 2, mv = (vs[j] + vs[j + 1]) / 2;
                bool covered = false;
                for (const WallRect& s : solid) covered |= mu >= s.u0 && mu <= s.u1 && mv >= s.v0 && mv <= s.v1;
                if (!covered) holes.push_back({us[i], vs[j], us[i + 1], vs[j + 1]});
            }
        }
        return holes;
    }

    // lo lies on the low side of the plane on axis k, hi on the high side.
    // Where a line from a to b meets the plane, each other coordinate is a
    // weighted mean of a's and b's, so its extremes come from the boxes'
    // extremes at the four pairs of depths.
    static WallRect Section(const Box3& lo, const Box3& hi, int k, double c) {
        const int u = (k + 1) % 3, v = (k + 2) % 3;
        WallRect r{1e30, 1e30, -1e30, -1e30};
        // The weights belong to the low box and the high box and add up to 1. Neither is negative,
        // so mins give the smallest value and maxs the largest.
        auto add = [&](double wa, double wb) {
            r.u0 = std::min(r.u0, wa * lo.mins[u] + wb * hi.mins[u]);
            r.u1 = std::max(r.u1, wa * lo.maxs[u] + wb * hi.maxs[u]);
            r.v0 = std::min(r.v0, wa * lo.mins[v] + wb * hi.mins[v]);
            r.v1 = std::max(r.v1, wa * lo.maxs[v] + wb * hi.maxs[v]);
        };
        for (double ak : {lo.mins[k], lo.maxs[k]}) {
            for (double bk : {hi.mins[k], hi.maxs[k]}) {
                // Hidden passes planes from the low box's far side to the high box's near side, so
                // equal depths mean that both lie on the plane. The division below would then be
                // by zero; the full extents of both boxes are taken instead.
                if (bk == ak) {  // both ends on the plane: the line lies in it
                    add(1, 0);
                    add(0, 1);
                    continue;
                }
                // How far along the line the plane lies: for depths 0 and 100 and a plane at 25, t
                // is 0.25, so the low box counts for three quarters.
                const double t = (c - ak) / (bk - ak);
                add(1 - t, t);
            }
        }
        // Growing the rectangle makes the test stricter, which errs towards calling boxes visible.
        r.u0 -= WALL_MARGIN;
        r.v0 -= WALL_MARGIN;
        r.u1 += WALL_MARGIN;
        r.v1 += WALL_MARGIN;
        return r;
    }

    // Sharing just an edge with a hole is not an overlap.
    static bool MissesHoles(const WallRect& r, const std::vector<WallRect>& holes) {
        for (const WallRect& h : holes) {
            if (r.u0 < h.u1 && r.u1 > h.u0 && r.v0 < h.v1 && r.v1 > h.v0) return false;
        }
        return true;
    }

    // True means that some plane between the boxes blocks all lines between them. False means that
    // none was found, not that the boxes see each other, and WallRows then keeps them visible.
    bool Hidden(const Box3& a, const Box3& b) const {
        for (int k = 0; k < 3; k++) {
            const Box3* lo = &a;
            const Box3* hi = &b;
            // Orders the pair along this axis. If the boxes still overlap after that, no plane on
            // the axis separates them and the next axis is tried.
            if (b.maxs[k] <= a.mins[k]) std::swap(lo, hi);
            if (lo->maxs[k] > hi->mins[k]) continue;
            const std::vector<WallPlane>& list = planes[k];
            // Skips the planes before the gap between the boxes; the loop then stops at the first
            // one beyond it.
            auto it = std::lower_bound(list.begin(), list.end(), lo->maxs[k],
                                       [](const WallPlane& p, double c) { return p.coord < c; });
            for (; it != list.end() && it->coord <= hi->mins[k]; ++it) {
                if (MissesHoles(Section(*lo, *hi, k, it->coord), it->holes)) return true;
            }
        }
        return false;
    }
};

// Contents other than slime and lava get the water texture.
const std::string& LiquidTexture(int contents) {
    static const std::string water = "*water", slime = "*slime", lava = "*lava";
    if (contents == CONTENTS_SLIME) return slime;
    if (contents == CONTENTS_LAVA) return lava;
    return water;
}

// Gathers the records of one compile. The lists grow together through the emit methods, and a
// record's position is the number others use for it, so an object serves for a single Run.
struct Compiler {
    // A reference, so the level must outlive the compiler.
    const BoxLevel& level;
    Planes planes;
    std::vector<BspDiskNode> nodes;
    std::vector<BspDiskLeaf> leafs;
    std::vector<BspDiskClipNode> clipnodes;
    std::vector<BspDiskFace> faces;
    std::vector<BspDiskTexinfo> texinfo;
    std::vector<BspDiskVertex> vertexes;
    std::vector<BspDiskEdge> edges;
    std::vector<int32_t> surfedges;
    std::vector<int16_t> marksurfaces;
    std::vector<uint8_t> lighting;
    std::vector<BspDiskModel> models;
    std::vector<std::string> texture_names;
    // Keyed by coordinates in steps of 1/64 of a unit.
    std::map<std::tuple<int64_t, int64_t, int64_t>, int> vertex_index;
    // From an edge's first and second vertex to its number. If the same pair is added again, the
    // newest edge replaces the older one here.
    std::map<std::pair<int, int>, int> edge_index;
    // Runs parallel to edges and marks those already used backwards by a second face.
    std::vector<bool> edge_reversed;
    std::string error;
    BoxCompileInfo info;
    // The world's hull-0 tree and geometry, for the visibility.
    KdTree world_tree;
    Geometry world_geometry;
    std::vector<int> world_leaf_cells;  // file leaf 1 + i -> cell

    explicit Compiler(const BoxLevel& l) : level(l) {
        // A face refers to an edge by a signed number, with minus meaning backwards. Zero has no
        // minus, so number 0 cannot be used.
        edges.push_back(BspDiskEdge{{0, 0}});  // edge 0 is never used by a face
        edge_reversed.push_back(false);
        // The level's own textures come first and keep their order; names found on faces are added
        // behind them.
        for (const BspWriterTexture& t : level.textures) texture_names.push_back(t.name);
    }

    int TextureIndex(const std::string& name) {
        for (size_t i = 0; i < texture_names.size(); i++) {
            if (texture_names[i] == name) return (int)i;
        }
        texture_names.push_back(name);
        return (int)texture_names.size() - 1;
    }

    int TexinfoIndex(const float vecs[2][4], int miptex, int flags) {
        for (size_t i = 0; i < texinfo.size(); i++) {
            if (texinfo[i].miptex == miptex && texinfo[i].flags == flags && !std::memcmp(texinfo[i].vecs, vecs, sizeof texinfo[i].vecs))
                return (int)i;
        }
        BspDiskTexinfo t{};
        std::memcpy(t.vecs, vecs, sizeof t.vecs);
        t.miptex = miptex;
        t.flags = flags;
        texinfo.push_back(t);
        return (int)texinfo.size() - 1;
    }

    // Rounding the key and the stored point alike makes points that two clips computed slightly
    // differently into one vertex: 10.003 * 64 is 640.19, which rounds to 640 and is stored as 10.
    // Without this, neighbouring faces would not share edges.
    int VertexIndex(const std::array<double, 3>& p) {
        const auto key = std::make_tuple((int64_t)std::llround(p[0] * 64), (int64_t)std::llround(p[1] * 64),
                                         (int64_t)std::llround(p[2] * 64));
        auto it = vertex_index.find(key);
        if (it != vertex_index.end()) return it->second;
        BspDiskVertex v{};
        for (int k = 0; k < 3; k++) v.point[k] = (float)(std::llround(p[k] * 64) / 64.0);
        vertexes.push_back(v);
        vertex_index[key] = (int)vertexes.size() - 1;
        return (int)vertexes.size() - 1;
    }

    // Two faces that meet walk their common edge in opposite directions. If the first walks from
    // vertex 3 to 7 and gets edge 12, the second asks for 7 to 3 and gets -12. An edge serves two
    // faces at most, so a further face gets a new one.
    int32_t EdgeNumber(int a, int b) {
        auto it = edge_index.find({b, a});
        if (it != edge_index.end() && !edge_reversed[it->second]) {
            edge_reversed[it->second] = true;
            return -it->second;
        }
        edges.push_back(BspDiskEdge{{(uint16_t)a, (uint16_t)b}});
        edge_reversed.push_back(false);
        edge_index[{a, b}] = (int)edges.size() - 1;
        return (int)edges.size() - 1;
    }

    // Cuts a light-mapped face along its texture axes until its extents fit.
    void Subdivide(const Poly& poly, const float vecs[2][4], std::vector<Poly>* out) {
        // A subdivide of 0 or less turns cutting off.
        if (level.subdivide > 0) {
            for (int k = 0; k < 2; k++) {
                double lo = 1e30, hi = -1e30;
                const double axis[3] = {vecs[k][0], vecs[k][1], vecs[k][2]};
                for (const auto& p : poly) {
                    const double s = Dot(axis, p.data()) + vecs[k][3];
                    lo = std::min(lo, s);
                    hi = std::max(hi, s);
                }
                if (hi - lo > level.subdivide + EPS) {
                    // The cut is put on the 16-unit grid of the light samples: a face from 8 to
                    // 500 with subdivide 240 is cut at 240, and its second part at 480. It lies at
                    // most subdivide above lo, hence below hi, and subdivide must be over 16 for
                    // it to lie above lo. The axis offset is taken off because Clip measures along
                    // the axis alone.
                    const double cut = std::floor(lo / 16) * 16 + level.subdivide - vecs[k][3];
                    Subdivide(Clip(poly, axis, cut, false), vecs, out);
                    Subdivide(Clip(poly, axis, cut, true), vecs, out);
                    return;
                }
            }
        }
        out->push_back(poly);
    }

    // The point on the face's plane at texture coordinates (s, t): the two
    // texture axes and the plane make three equations, which a slanted face
    // needs as much as an axial one.
    static void SamplePoint(const float vecs[2][4], const double n[3], double d, double s, double t, double out[3]) {
        // Solves the three equations by Cramer's rule: rows are the two texture axes and the
        // normal, and r holds the wanted values. For a floor at height 0 with axes (1,0,0) and
        // (0,-1,0), s = 32 and t = 48 give the point (32, -48, 0).
        const double m[3][3] = {{vecs[0][0], vecs[0][1], vecs[0][2]}, {vecs[1][0], vecs[1][1], vecs[1][2]}, {n[0], n[1], n[2]}};
        const double r[3] = {s - vecs[0][3], t - vecs[1][3], d};
        auto det = [](const double a[3], const double b[3], const double c[3]) {
            return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
        };
        // Never zero: the texture axes are those of the base plane nearest the face's.
        const double whole = det(m[0], m[1], m[2]);
        for (int k = 0; k < 3; k++) {
            double c[3][3];
            for (int i = 0; i < 3; i++) {
                // Column k is replaced by the right-hand side to get coordinate k.
                for (int j = 0; j < 3; j++) c[i][j] = j == k ? r[i] : m[i][j];
            }
            out[k] = det(c[0], c[1], c[2]) / whole;
        }
    }

    // The face's maps from the level's lights, in the order the renderer reads
    // them: style 0 (ambient and steady lights), then each other style that
    // reaches the face, size[0] x size[1] samples each.
    void LightSamples(const float vecs[2][4], int planenum, int side, const double tmins[2], const int size[2],
                      BspDiskFace* f) {
        const BspDiskPlane& pl = planes.list[planenum];
        // A face on side 1 looks against its plane's normal, so both normal and distance are
        // turned to describe the plane as the face sees it.
        const double sign = side ? -1 : 1;
        const double n[3] = {sign * pl.normal[0], sign * pl.normal[1], sign * pl.normal[2]};
        const double d = sign * pl.dist;
        const int count = size[0] * size[1];
        std::vector<std::array<double, 3>> points((size_t)count);
        for (int t = 0; t < size[1]; t++) {
            for (int s = 0; s < size[0]; s++)
                SamplePoint(vecs, n, d, tmins[0] + 16.0 * s, tmins[1] + 16.0 * t, points[(size_t)(t * size[0] + s)].data());
        }

        // One sum per map; a style takes a slot once one of its lights adds
        // something, and a style that finds the slots full is left out.
        std::vector<double> sums((size_t)count * MAXLIGHTMAPS, 0.0);
        // The ambient level goes into the first map alone. The other maps start at zero, as they
        // hold just what their own style adds.
        std::fill(sums.begin(), sums.begin() + count, (double)level.light_level);
        int maps = 1;
        for (const BoxLight& light : level.lights) {
            const double origin[3] = {light.origin[0], light.origin[1], light.origin[2]};
            // A light behind the face or exactly in its plane adds nothing.
            if (!(Dot(n, origin) - d > 0)) continue;
            int slot = 0;
            if (light.style != 0) {
                // Looks for the style among the maps in use. Ending with slot equal to maps means
                // that it has none yet, and one is taken when a sample first gets light. This
                // depends on EmitFace having set the face's styles before the call.
                slot = 1;
                while (slot < maps && f->styles[slot] != light.style) slot++;
            }
            for (int i = 0; i < count; i++) {
                const double delta[3] = {origin[0] - points[(size_t)i][0], origin[1] - points[(size_t)i][1],
                                         origin[2] - points[(size_t)i][2]};
                // Light falls off evenly with distance: an intensity of 300 adds 200 at a distance
                // of 100 and nothing from 300 on. Angle and obstacles do not count.
                const double add = light.intensity - std::sqrt(Dot(delta, delta));
                if (!(add > 0)) continue;
                if (slot == maps) {
                    // Leaves the loop over the samples, so this light is dropped and the next one
                    // is tried.
                    if (maps == MAXLIGHTMAPS) break;
                    f->styles[maps++] = light.style;
                }
                sums[(size_t)slot * count + i] += add;
            }
        }
        // Writes just the maps in use, one after the other. The sums are limited to 0 to 255 here
        // at the end, so several lights can add up first.
        for (size_t i = 0; i < (size_t)maps * count; i++)
            lighting.push_back((uint8_t)std::min(255.0, std::max(0.0, std::floor(sums[i]))));
    }

    // One face record per piece; gives the number made.
    int EmitFace(const FaceDraft& draft) {
        float vecs[2][4];
        TextureAxes(draft.facing, vecs);
        const bool special = IsSpecialName(draft.texture);
        const int ti = TexinfoIndex(vecs, TextureIndex(draft.texture), special ? TEXINFO_SPECIAL : 0);
        std::vector<Poly> pieces;
        // Without a light map the size of a face is not limited, so it stays in one piece.
        if (special)
            pieces.push_back(draft.poly);
        else
            Subdivide(draft.poly, vecs, &pieces);

        int made = 0;
        for (Poly& poly : pieces) {
            // Clockwise seen from the side the face looks to.
            double n[3];
            PolyNormal(poly, n);
            if (Dot(n, draft.facing) > 0) std::reverse(poly.begin(), poly.end());
            // Rounding to 1/64 can turn neighbouring corners into one vertex. Repeats are dropped,
            // also between the last and the first, and a piece with fewer than three corners left
            // makes no face. The number made can therefore be lower than the number of pieces.
            std::vector<int> verts;
            for (const auto& p : poly) {
                const int v = VertexIndex(p);
                if (verts.empty() || verts.back() != v) verts.push_back(v);
            }
            while (verts.size() > 1 && verts.front() == verts.back()) verts.pop_back();
            if (verts.size() < 3) continue;

            BspDiskFace f{};
            f.planenum = (int16_t)draft.planenum;
            f.side = (int16_t)draft.side;
            f.firstedge = (int32_t)surfedges.size();
            f.numedges = (int16_t)verts.size();
            f.texinfo = (int16_t)ti;
            // The index wraps round so that the last edge closes the face.
            for (size_t i = 0; i < verts.size(); i++) surfedges.push_back(EdgeNumber(verts[i], verts[(i + 1) % verts.size()]));

            if (special || !level.light) {
                // Style 255 in all four places together with offset -1 marks a face without light
                // maps.
                std::memset(f.styles, 255, sizeof f.styles);
                f.lightofs = -1;
            } else {
                // The extents as the loader computes them.
                float mins[2] = {999999, 999999}, maxs[2] = {-99999, -99999};
                // Uses the stored, rounded vertices in float and not the exact polygon. A
                // different rounding here could give another sample count than the one the reader
                // expects, and later faces would be read from the wrong place.
                for (int v : verts) {
                    for (int k = 0; k < 2; k++) {
                        const float* p = vertexes[v].point;
                        const float val = p[0] * vecs[k][0] + p[1] * vecs[k][1] + p[2] * vecs[k][2] + vecs[k][3];
                        mins[k] = std::min(mins[k], val);
                        maxs[k] = std::max(maxs[k], val);
                    }
                }
                int size[2];
                // Samples stand at multiples of 16 and enclose the face: an extent from 8 to 100
                // runs from 0 to 7 in steps of 16, which makes 8 samples.
                for (int k = 0; k < 2; k++)
                    size[k] = (int)(std::ceil(maxs[k] / 16) - std::floor(mins[k] / 16)) + 1;
                f.styles[0] = 0;
                f.styles[1] = f.styles[2] = f.styles[3] = 255;
                // Must be taken before the samples are added, as it is the place where they start.
                f.lightofs = (int32_t)lighting.size();
                if (level.lights.empty()) {
                    for (int t = 0; t < size[1]; t++) {
                        // Without lights the level is varied by 0 to 7 along the diagonals, so
                        // neighbouring samples differ.
                        for (int s = 0; s < size[0]; s++) lighting.push_back((uint8_t)(level.light_level + ((s + t) & 7)));
                    }
                } else {
                    const double tmins[2] = {std::floor(mins[0] / 16) * 16, std::floor(mins[1] / 16) * 16};
                    LightSamples(vecs, draft.planenum, draft.side, tmins, size, &f);
                }
            }
            faces.push_back(f);
            made++;
        }
        return made;
    }

    std::string WallTexture(const Geometry& g, int axis, double coord) {
        // Chooses the room side nearer to the coordinate. The textures are ordered min then max
        // for x, y and z, so the floor is number 4 and the ceiling number 5.
        const bool hi = std::fabs(coord - g.room.maxs[axis]) < std::fabs(coord - g.room.mins[axis]);
        return level.room_textures[2 * axis + (hi ? 1 : 0)];
    }

    // The boxes of the model being compiled. Model sets this before faces are looked for, because
    // a shape's owner is an index into this list.
    const std::vector<BoxBrush>* brushes = nullptr;

    std::string OwnerTexture(const Geometry& g, const Cell& c, int axis, double coord) {
        if (c.owner == OWNER_ROOM) return WallTexture(g, axis, coord);
        if (c.owner >= 0) {
            const BoxBrush& b = (*brushes)[g.shapes[c.owner].owner];
            // A liquid that still carries the plain name "wall" gets the texture of its kind
            // instead; any other name is kept.
            if (b.contents != CONTENTS_SOLID && b.texture == "wall") return LiquidTexture(b.contents);
            return b.texture;
        }
        return "wall";
    }

    // Faces of every open cell, by the node each belongs to.
    std::map<int, std::vector<FaceDraft>> FindFaces(const Geometry& g, const KdTree& t) {
        std::map<int, std::vector<FaceDraft>> by_node;
        for (int ci = 0; ci < (int)t.cells.size(); ci++) {
            const Cell& c = t.cells[ci];
            // Faces are made from the open side only; solid cells take part as neighbours.
            if (c.contents == CONTENTS_SOLID) continue;
            for (int s = 0; s < 6; s++) {
                const int a = s / 2;
                const int u = (a + 1) % 3;
                const int v = (a + 2) % 3;
                const bool hi = s & 1;
                const double coord = hi ? c.box.maxs[a] : c.box.mins[a];
                const Poly side = CutSide(c, SideRect(c.box, s));
                // Nothing lies beyond the region's border, and a cut can leave this cell without
                // any part of the side.
                if (side.size() < 3 || c.side_nodes[s] < 0) continue;
                // Compares with all cells, including solid ones merged away in Build. They are
                // needed, as the cell that stands for a merged pair covers just one half of it.
                for (int ni = 0; ni < (int)t.cells.size(); ni++) {
                    const Cell& nb = t.cells[ni];
                    // No face stands between equal contents. Water against air passes this test
                    // from either cell, so the surface gets one face looking each way.
                    if (ni == ci || nb.contents == c.contents) continue;
                    // The neighbour must touch with its opposite side: its min side for this
                    // cell's max side, and the reverse.
                    const double other = hi ? nb.box.mins[a] : nb.box.maxs[a];
                    if (std::fabs(other - coord) > EPS) continue;
                    // Cells that meet in just an edge or a corner share no area. This also saves
                    // the clipping below for most pairs of a large level.
                    if (nb.box.mins[u] >= c.box.maxs[u] - EPS || nb.box.maxs[u] <= c.box.mins[u] + EPS) continue;
                    if (nb.box.mins[v] >= c.box.maxs[v] - EPS || nb.box.maxs[v] <= c.box.mins[v] + EPS) continue;
                    Poly q = side;
                    for (int k : {u, v}) {
                        double n[3] = {0, 0, 0};
                        n[k] = 1;
                        q = Clip(q, n, nb.box.mins[k], true);
                        q = Clip(q, n, nb.box.maxs[k], false);
                    }
                    // If the neighbour is half of a slanted pair, only its part of the touching
                    // side counts. The two halves have the same box and divide the side between
                    // them.
                    q = CutSide(nb, q);
                    if (q.size() < 3 || PolyArea(q) < 1e-3) continue;
                    FaceDraft f{};
                    f.poly = q;
                    // The face looks back into this cell, so on a max side it faces down the axis.
                    // Axial planes point up the axis, which makes that side 1.
                    f.facing[a] = hi ? -1 : 1;
                    f.planenum = planes.Axial(a, coord);
                    f.side = hi ? 1 : 0;
                    f.cell = ci;
                    // A solid neighbour gives the texture. Between two open cells it comes from
                    // the neighbour unless that is empty, and then from this cell, so both faces
                    // of a water surface show the water's texture.
                    if (nb.contents == CONTENTS_SOLID)
                        f.texture = OwnerTexture(g, nb, a, coord);
                    else
                        f.texture = nb.contents != CONTENTS_EMPTY ? OwnerTexture(g, nb, a, coord) : OwnerTexture(g, c, a, coord);
                    by_node[c.side_nodes[s]].push_back(f);
                }
            }
            // The sloping face itself belongs to the open half. The plane's normal already points
            // that way, so the face is on side 0.
            if (c.cut > 0) {
                const Poly q = CutPolygon(c);
                if (q.size() >= 3 && PolyArea(q) >= 1e-3) {
                    FaceDraft f{};
                    f.poly = q;
                    for (int k = 0; k < 3; k++) f.facing[k] = c.n[k];
                    f.planenum = t.nodes[c.cut_node].planenum;
                    f.side = 0;
                    f.cell = ci;
                    // The solid half directly follows the open one in the list, and its owner is
                    // the slanted box.
                    f.texture = (*brushes)[g.shapes[t.cells[ci + 1].owner].owner].texture;
                    by_node[c.cut_node].push_back(f);
                }
            }
        }
        return by_node;
    }

    void ShortBox(const Box3& b, int16_t mins[3], int16_t maxs[3]) {
        // Rounds outward, so the short box never cuts into the real one within the range of 16
        // bits.
        for (int k = 0; k < 3; k++) {
            mins[k] = (int16_t)std::max(-32768.0, std::floor(b.mins[k]));
            maxs[k] = (int16_t)std::min(32767.0, std::ceil(b.maxs[k]));
        }
    }

    // Hull 0 of one model: nodes, leaves, faces and mark surfaces.
    bool EmitDrawTree(const Geometry& g, const KdTree& t, bool world, int* headnode, int* firstface, int* numfaces) {
        std::map<int, std::vector<FaceDraft>> by_node = FindFaces(g, t);
        std::vector<int> cell_leaf(t.cells.size(), -1);
        std::vector<std::vector<int>> cell_faces(t.cells.size());
        *firstface = (int)faces.size();
        *headnode = (int)nodes.size();
        // The model's head must be a node, so a tree that is one single cell is refused.
        if (t.root < 0) {
            error = "a model without nodes";
            return false;
        }

        // Walks from the root and numbers what it reaches, so entries that Build merged away are
        // not written.
        struct Walk {
            Compiler* self;
            const KdTree& t;
            std::map<int, std::vector<FaceDraft>>& by_node;
            std::vector<int>& cell_leaf;
            std::vector<std::vector<int>>& cell_faces;
            int Leaf(int ref) {
                const int ci = -1 - ref;
                // All solid cells share leaf 0; an open cell gets its number when first reached.
                if (t.cells[ci].contents == CONTENTS_SOLID) return 0;
                if (cell_leaf[ci] < 0) {
                    cell_leaf[ci] = (int)self->leafs.size();
                    self->leafs.push_back(BspDiskLeaf{});
                }
                return cell_leaf[ci];
            }
            int Node(int ni) {
                // The place is reserved first so that a parent comes before its children. The
                // finished node is stored by index at the end, as the recursion can move the
                // vector.
                const int index = (int)self->nodes.size();
                self->nodes.push_back(BspDiskNode{});
                const KdNode& kn = t.nodes[ni];
                BspDiskNode n{};
                n.planenum = kn.planenum;
                self->ShortBox(kn.region, n.mins, n.maxs);
                const int first = (int)self->faces.size();
                // A node's faces are all written before its children are visited; this keeps them
                // in one run that firstface and numfaces can describe.
                for (const FaceDraft& f : by_node[ni]) {
                    const int made = self->EmitFace(f);
                    // One draft can become several faces, and they are the last ones in the list
                    // at this point.
                    for (int i = 0; i < made; i++) cell_faces[f.cell].push_back((int)self->faces.size() - made + i);
                }
                n.firstface = (uint16_t)first;
                n.numfaces = (uint16_t)(self->faces.size() - first);
                for (int j = 0; j < 2; j++) {
                    const int ref = kn.children[j];
                    // A leaf is stored as -1 minus its number: solid leaf 0 becomes -1 and leaf 3
                    // becomes -4.
                    n.children[j] = (int16_t)(ref >= 0 ? Node(ref) : -1 - Leaf(ref));
                }
                self->nodes[index] = n;
                return index;
            }
        };
        Walk walk{this, t, by_node, cell_leaf, cell_faces};
        walk.Node(t.root);
        *numfaces = (int)faces.size() - *firstface;

        // Fill the leaves made by this model.
        for (int ci = 0; ci < (int)t.cells.size(); ci++) {
            const int li = cell_leaf[ci];
            // Solid cells, merged ones among them, have no leaf of their own.
            if (li < 0) continue;
            const Cell& c = t.cells[ci];
            BspDiskLeaf& leaf = leafs[li];
            leaf.contents = c.contents;
            // No visibility row yet; Visibility fills this in for the world's leaves.
            leaf.visofs = -1;
            ShortBox(c.box, leaf.mins, leaf.maxs);
            leaf.firstmarksurface = (int16_t)marksurfaces.size();
            bool sky = false;
            // Only the world's leaves list their faces. A submodel's faces are reached through its
            // face range, so its leaves keep a count of 0.
            if (world) {
                for (int f : cell_faces[ci]) {
                    marksurfaces.push_back((int16_t)f);
                    if (texture_names[texinfo[faces[f].texinfo].miptex].compare(0, 3, "sky") == 0) sky = true;
                }
            }
            leaf.nummarksurfaces = (int16_t)(marksurfaces.size() - leaf.firstmarksurface);
            if (c.contents == CONTENTS_WATER || c.contents == CONTENTS_SLIME || c.contents == CONTENTS_LAVA)
                leaf.ambient_level[0] = 128;
            if (sky) leaf.ambient_level[1] = 128;

            // Keeps the caller's tables the same length as the leaves, so a leaf number is an
            // index into all of them.
            info.leaf_boxes.resize(leafs.size());
            info.leaf_contents.resize(leafs.size());
            info.leaf_boxes[li] = {(float)c.box.mins[0], (float)c.box.mins[1], (float)c.box.mins[2],
                                   (float)c.box.maxs[0], (float)c.box.maxs[1], (float)c.box.maxs[2]};
            info.leaf_contents[li] = c.contents;
        }
        if (world) {
            // Works because the world is emitted first: at this point all leaves but leaf 0 are
            // its own.
            world_leaf_cells.assign(leafs.size() - 1, -1);
            for (int ci = 0; ci < (int)t.cells.size(); ci++) {
                if (cell_leaf[ci] > 0) world_leaf_cells[cell_leaf[ci] - 1] = ci;
            }
        }
        return true;
    }

    // A clip hull: its head (a clip node, or contents when the hull is one leaf).
    int EmitClipTree(const KdTree& t) {
        struct Walk {
            Compiler* self;
            const KdTree& t;
            int Ref(int ref) {
                // In a clip hull the contents value itself stands where a child's number would, so
                // no leaf records are needed.
                if (ref < 0) return t.cells[-1 - ref].contents;
                // The hulls of all models share one list, so the returned head is a position in it
                // and not relative to the hull.
                const int index = (int)self->clipnodes.size();
                self->clipnodes.push_back(BspDiskClipNode{});
                BspDiskClipNode c{};
                c.planenum = t.nodes[ref].planenum;
                for (int j = 0; j < 2; j++) c.children[j] = (int16_t)Ref(t.nodes[ref].children[j]);
                self->clipnodes[index] = c;
                return index;
            }
        };
        Walk walk{this, t};
        return walk.Ref(t.root);
    }

    int PointContents(const KdTree& t, const double p[3]) {
        int ref = t.root;
        while (ref >= 0) {
            const BspDiskPlane& pl = planes.list[t.nodes[ref].planenum];
            const double d = pl.normal[0] * p[0] + pl.normal[1] * p[1] + pl.normal[2] * p[2] - pl.dist;
            // A point exactly on a plane goes to the back.
            ref = t.nodes[ref].children[d > 0 ? 0 : 1];
        }
        return t.cells[-1 - ref].contents;
    }

    // A point inside the cell (for a cut cell, on its side of the plane).
    void CellPoint(const Cell& c, double out[3]) {
        // Tries a grid of 27 points at one, three and five sixths of each side, with the first
        // replaced by the centre. A whole cell therefore takes its centre at once, and a cut cell
        // the first point clearly on its own half. If none is, the last point tried stays in out.
        for (int i = 0; i < 27; i++) {
            const double f[3] = {(1 + 2 * (i % 3)) / 6.0, (1 + 2 * (i / 3 % 3)) / 6.0, (1 + 2 * (i / 9)) / 6.0};
            for (int k = 0; k < 3; k++) out[k] = c.box.mins[k] + f[k] * (c.box.maxs[k] - c.box.mins[k]);
            if (i == 0) Centre(c.box, out);
            if (!c.cut || (Dot(c.n, out) - c.d) * c.cut > EPS) return;
        }
    }

    bool Sees(const double a[3], const double b[3]) {
        double delta[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double len = std::sqrt(Dot(delta, delta));
        // Samples the line about every 4 units: a length of 100 makes 25 steps and 24 points to
        // test. The end points are left out, and below 8 units nothing is tested, so the points
        // count as seeing each other.
        const int steps = std::max(1, (int)(len / 4));
        for (int i = 1; i < steps; i++) {
            const double f = (double)i / steps;
            const double p[3] = {a[0] + f * delta[0], a[1] + f * delta[1], a[2] + f * delta[2]};
            if (PointContents(world_tree, p) == CONTENTS_SOLID) return false;
        }
        return true;
    }

    void GatherCells(int ref, int region, std::vector<int>* cell_region) const {
        if (ref < 0) {
            (*cell_region)[-1 - ref] = region;
            return;
        }
        for (int child : world_tree.nodes[ref].children) GatherCells(child, region, cell_region);
    }

    // The leaves gather in regions: the largest subtrees that hold no cell
    // solid all through, each with its subtree's box. True when ref's own
    // subtree is such, its region then left to the caller to make.
    bool FindRegions(int ref, std::vector<Box3>* boxes, std::vector<int>* cell_region) const {
        if (ref < 0) {
            const Cell& c = world_tree.cells[-1 - ref];
            // The solid half of a slanted cut counts as open here, so a ramp does not break the
            // region around it apart.
            return c.contents != CONTENTS_SOLID || c.cut != 0;
        }
        const int* children = world_tree.nodes[ref].children;
        const bool open[2] = {FindRegions(children[0], boxes, cell_region),
                              FindRegions(children[1], boxes, cell_region)};
        // Passing the answer up instead of making a region at once is what makes the regions as
        // large as possible.
        if (open[0] && open[1]) return true;
        // The subtree ends here because the other child holds solid, so the open child becomes a
        // region of its own.
        for (int j = 0; j < 2; j++) {
            if (open[j]) AddRegion(children[j], boxes, cell_region);
        }
        return false;
    }

    void AddRegion(int ref, std::vector<Box3>* boxes, std::vector<int>* cell_region) const {
        // The region's number is its position in boxes, so the box must be added before the cells
        // are marked.
        boxes->push_back(ref < 0 ? world_tree.cells[-1 - ref].box : world_tree.nodes[ref].region);
        GatherCells(ref, (int)boxes->size() - 1, cell_region);
    }

    // The leaves gathered in open regions, each region tested against every
    // other behind the walls between them.
    void WallRows(int count, std::vector<std::vector<uint8_t>>* rows) const {
        std::vector<Box3> boxes;
        std::vector<int> cell_region(world_tree.cells.size(), -1);
        // True for the root means that no solid cell was found at all; the whole tree is then one
        // region that still has to be made.
        if (FindRegions(world_tree.root, &boxes, &cell_region)) AddRegion(world_tree.root, &boxes, &cell_region);
        const WallOccluders occluders(world_geometry);
        const size_t n = boxes.size();
        // Starts with all pairs visible, each region with itself included, and takes away those
        // proven hidden.
        std::vector<uint8_t> sees(n * n, 1);
        for (size_t i = 0; i < n; i++) {
            for (size_t j = i + 1; j < n; j++) {
                // Being hidden works both ways, so one test settles both entries.
                if (occluders.Hidden(boxes[i], boxes[j])) sees[i * n + j] = sees[j * n + i] = 0;
            }
        }
        std::vector<int> leaf_region(count);
        // Leaves in the same region get the same answers and see each other.
        for (int i = 0; i < count; i++) leaf_region[i] = cell_region[world_leaf_cells[i]];
        for (int i = 0; i < count; i++) {
            for (int j = 0; j < count; j++) {
                // Bit j & 7 of byte j >> 3 stands for leaf 1 + j: for j = 10 that is bit 2 of byte
                // 1.
                if (sees[(size_t)leaf_region[i] * n + leaf_region[j]]) (*rows)[i][j >> 3] |= (uint8_t)(1 << (j & 7));
            }
        }
    }

    std::vector<uint8_t> Visibility(int count) {
        std::vector<uint8_t> vis;
        // With no visibility data the lump stays empty and the leaves keep their offset of -1.
        if (level.vis == BOX_VIS_NONE) return vis;
        // Rounded up to whole bytes: 10 leaves take 2.
        const int rowbytes = (count + 7) / 8;
        std::vector<std::vector<uint8_t>> rows(count, std::vector<uint8_t>(rowbytes, 0));
        if (level.vis == BOX_VIS_WALLS) {
            WallRows(count, &rows);
        } else {
            std::vector<std::array<double, 3>> points(count);
            for (int i = 0; i < count; i++) CellPoint(world_tree.cells[world_leaf_cells[i]], points[i].data());
            for (int i = 0; i < count; i++) {
                // Each pair is tested once and set in both rows, which keeps the result symmetric
                // even though the sampled points depend on the direction.
                for (int j = i; j < count; j++) {
                    if (level.vis == BOX_VIS_ALL || i == j || Sees(points[i].data(), points[j].data())) {
                        rows[i][j >> 3] |= (uint8_t)(1 << (j & 7));
                        rows[j][i >> 3] |= (uint8_t)(1 << (i & 7));
                    }
                }
            }
        }
        for (int i = 0; i < count; i++) {
            // Rows are compressed one by one, so each leaf needs the place where its own row
            // starts. Leaf 0 has no row, hence the 1.
            leafs[1 + i].visofs = (int32_t)vis.size();
            const std::vector<uint8_t> code = BspWriter_CompressVis(rows[i]);
            vis.insert(vis.end(), code.begin(), code.end());
        }
        return vis;
    }

    // Must run for the world before any submodel, since the world's leaves have to be numbered
    // from 1 and its model has to be number 0.
    bool Model(bool world, const std::vector<BoxBrush>& model_brushes) {
        // The mins and maxs of each hull around its origin. Entry 0 is a placeholder for hull 0,
        // which is built from the boxes as they are.
        static const float hull_boxes[6][2][3] = {
            {{0, 0, 0}, {0, 0, 0}},
            {{-16, -16, -24}, {16, 16, 32}},
            {{-24, -24, -20}, {24, 24, 20}},
            {{-16, -16, -12}, {16, 16, 16}},
            {{-8, -8, -8}, {8, 8, 8}},
            {{-48, -48, -50}, {48, 48, 50}},
        };
        brushes = &model_brushes;
        Box3 room{};
        for (int k = 0; k < 3; k++) {
            room.mins[k] = level.room_mins[k];
            room.maxs[k] = level.room_maxs[k];
        }
        // Checked before any geometry is made, because the bounds of no boxes would be inside out.
        if (!world && model_brushes.empty()) {
            error = "a submodel without boxes";
            return false;
        }
        BspDiskModel m{};
        const Geometry g0 = MakeGeometry(world, room, model_brushes, nullptr, nullptr);
        KdTree t0 = BuildTree(g0, &planes, false);
        int head0 = 0, firstface = 0, numfaces = 0;
        const int leafs_before = (int)leafs.size();
        if (!EmitDrawTree(g0, t0, world, &head0, &firstface, &numfaces)) return false;
        m.headnode[0] = head0;
        m.firstface = firstface;
        m.numfaces = numfaces;
        // For the world leaf 0 was added before the count was taken, so it is not included.
        m.visleafs = world ? (int)leafs.size() - leafs_before : 0;
        if (world) {
            // Kept for Visibility, which runs after all models are done.
            world_tree = t0;
            world_geometry = g0;
        }
        for (int h = 1; h <= 5; h++) {
            const Geometry g = MakeGeometry(world, room, model_brushes, hull_boxes[h][0], hull_boxes[h][1]);
            m.headnode[h] = EmitClipTree(BuildTree(g, &planes, true));
        }
        // The model's bounds are those of the room or the boxes as given, without the growth of
        // any hull.
        Box3 bounds = world ? room : Box3{{1e30, 1e30, 1e30}, {-1e30, -1e30, -1e30}};
        if (!world) {
            for (const BoxBrush& b : model_brushes) {
                for (int k = 0; k < 3; k++) {
                    bounds.mins[k] = std::min(bounds.mins[k], (double)b.mins[k]);
                    bounds.maxs[k] = std::max(bounds.maxs[k], (double)b.maxs[k]);
                }
            }
        }
        for (int k = 0; k < 3; k++) {
            m.mins[k] = (float)bounds.mins[k];
            m.maxs[k] = (float)bounds.maxs[k];
        }
        models.push_back(m);
        return true;
    }

    std::string DefaultEntities() {
        char text[512];
        std::string out = "{\n\"class_name\" \"worldspawn\"\n}\n";
        // The start is in the middle of the room, 24 above its floor, which is how far the first
        // clip hull reaches below its origin.
        std::snprintf(text, sizeof text, "{\n\"class_name\" \"info_player_start\"\n\"origin\" \"%g %g %g\"\n}\n",
                      (level.room_mins[0] + level.room_maxs[0]) / 2, (level.room_mins[1] + level.room_maxs[1]) / 2,
                      level.room_mins[2] + 24);
        out += text;
        for (size_t i = 0; i < level.submodels.size(); i++) {
            // Model 0 is the world, so the first submodel is named "*1".
            std::snprintf(text, sizeof text, "{\n\"class_name\" \"func_wall\"\n\"model_name\" \"*%i\"\n}\n", (int)(i + 1));
            out += text;
        }
        return out;
    }

    bool Run(BspWriter* out) {
        // Build makes the back half of a slanted cut solid whatever the box holds, so a slanted
        // liquid has to be turned away here.
        for (const BoxBrush& b : level.brushes) {
            if (b.slanted && b.contents != CONTENTS_SOLID) {
                error = "a slanted box that is not solid";
                return false;
            }
        }
        // 255 ends a face's style list, and the game sets only 64 styles.
        for (const BoxLight& l : level.lights) {
            if (l.style >= BOX_LIGHT_STYLES) {
                error = "a light style outside 0 to 63";
                return false;
            }
        }
        // Leaf 0 and its entries in the info tables must be in place before the first model, so
        // that the numbers of open leaves start at 1.
        leafs.push_back(BspDiskLeaf{CONTENTS_SOLID, -1, {}, {}, 0, 0, {}});  // leaf 0: every solid part
        info.leaf_boxes.push_back({});
        info.leaf_contents.push_back(CONTENTS_SOLID);
        if (!Model(true, level.brushes)) return false;
        info.world_leafs = (int)leafs.size() - 1;
        for (const BoxSubmodel& s : level.submodels) {
            if (!Model(false, s.brushes)) return false;
        }
        // The world's leaves are numbers 1 to world_leafs; leaves of submodels come after them and
        // get no rows.
        const std::vector<uint8_t> vis = Visibility(info.world_leafs);

        // The limits come from the fields that hold the numbers. A child is a signed 16-bit value
        // and leaf 32767 is stored as -32768, so 32768 leaves still fit, one more than for nodes.
        // Vertex numbers are unsigned. The check comes before out is touched, so numbers cut short
        // while emitting are thrown away with the failed compile.
        if (nodes.size() > 32767 || leafs.size() > 32768 || faces.size() > 32767 || clipnodes.size() > 32767 ||
            vertexes.size() > 65535 || planes.list.size() > 32767 || texinfo.size() > 32767 || marksurfaces.size() > 32767) {
            error = "the level is too large for its records";
            return false;
        }

        std::vector<BspWriterTexture> textures;
        // The order must stay that of texture_names, since the texinfo records hold positions in
        // it.
        for (const std::string& name : texture_names) {
            BspWriterTexture t;
            bool given = false;
            for (const BspWriterTexture& g : level.textures) {
                if (g.name == name) {
                    t = g;
                    given = true;
                    break;
                }
            }
            // A name without a given texture gets one with just a name and a size.
            if (!given) {
                t.name = name;
                const bool sky = name.compare(0, 3, "sky") == 0;
                t.width = sky ? SKY_TEXTURE_WIDTH : 64;
                t.height = sky ? SKY_TEXTURE_HEIGHT : 64;
            }
            textures.push_back(t);
        }

        *out = BspWriter{};
        BspWriter_SetPlanes(out, planes.list);
        BspWriter_SetTextures(out, textures);
        BspWriter_SetVertexes(out, vertexes);
        out->lumps[LUMP_VISIBILITY] = vis;
        BspWriter_SetNodes(out, nodes);
        BspWriter_SetTexinfo(out, texinfo);
        BspWriter_SetFaces(out, faces);
        out->lumps[LUMP_LIGHTING] = lighting;
        BspWriter_SetClipnodes(out, clipnodes);
        BspWriter_SetLeafs(out, leafs);
        BspWriter_SetMarksurfaces(out, marksurfaces);
        BspWriter_SetEdges(out, edges);
        BspWriter_SetSurfedges(out, surfedges);
        BspWriter_SetModels(out, models);
        BspWriter_SetEntities(out, level.entities.empty() ? DefaultEntities() : level.entities);
        return true;
    }
};

}  // namespace

// The error and info pointers may be null. On failure out and info are left as they were, because
// both are written after the last check.
bool BoxCompiler_Build(const BoxLevel& level, BspWriter* out, BoxCompileInfo* info, std::string* error) {
    Compiler c(level);
    const bool ok = c.Run(out);
    if (!ok && error) *error = c.error;
    if (ok && info) *info = c.info;
    return ok;
}

std::vector<uint8_t> BoxCompiler_Compile(const BoxLevel& level) {
    BspWriter bsp;
    // A level that cannot be compiled gives an empty vector; a caller who needs the reason has to
    // use BoxCompiler_Build.
    if (!BoxCompiler_Build(level, &bsp, nullptr, nullptr)) return {};
    return BspWriter_Bytes(&bsp);
}

// ---- Levels ---------------------------------------------------------------------------------

BoxBrush BoxCompiler_Box(float x0, float y0, float z0, float x1, float y1, float z1, const std::string& texture,
                         int32_t contents) {
    BoxBrush b;
    b.mins[0] = x0;
    b.mins[1] = y0;
    b.mins[2] = z0;
    b.maxs[0] = x1;
    b.maxs[1] = y1;
    b.maxs[2] = z1;
    b.texture = texture;
    b.contents = contents;
    return b;
}

BoxLight BoxCompiler_Light(float x, float y, float z, float intensity, uint8_t style) {
    BoxLight l;
    l.origin[0] = x;
    l.origin[1] = y;
    l.origin[2] = z;
    l.intensity = intensity;
    l.style = style;
    return l;
}

BoxLevel BoxCompiler_Room(const float mins[3], const float maxs[3], const std::string& walls, const std::string& floor,
                          const std::string& ceiling) {
    BoxLevel level;
    std::copy(mins, mins + 3, level.room_mins);
    std::copy(maxs, maxs + 3, level.room_maxs);
    // The first four are the x and y sides, min before max, followed by floor and ceiling, the
    // order WallTexture reads.
    for (int i = 0; i < 4; i++) level.room_textures[i] = walls;
    level.room_textures[4] = floor;
    level.room_textures[5] = ceiling;
    return level;
}

BoxLevel BoxCompiler_OneRoom() {
    return BoxLevel{};
}

BoxLevel BoxCompiler_WaterRoom() {
    BoxLevel level;
    level.room_mins[0] = -512;
    level.room_mins[1] = -256;
    level.room_mins[2] = -64;
    level.room_maxs[0] = 512;
    level.room_maxs[1] = 256;
    level.room_maxs[2] = 256;
    // The floor at height 0 around a sunken pool, water up to 8 below the floor.
    level.brushes.push_back(BoxCompiler_Box(128, -256, -64, 512, 256, 0, "floor"));
    level.brushes.push_back(BoxCompiler_Box(-512, -256, -64, 128, -128, 0, "floor"));
    level.brushes.push_back(BoxCompiler_Box(-512, 128, -64, 128, 256, 0, "floor"));
    level.brushes.push_back(BoxCompiler_Box(-512, -128, -64, -384, 128, 0, "floor"));
    level.brushes.push_back(BoxCompiler_Box(-384, -128, -64, 128, 128, -8, "*water", CONTENTS_WATER));
    // A step, then a ramp rising one unit for every two up to a ledge.
    level.brushes.push_back(BoxCompiler_Box(192, -256, 0, 256, 256, 16, "step"));
    BoxBrush ramp = BoxCompiler_Box(256, -256, 0, 384, 256, 64, "ramp");
    ramp.slanted = true;
    // The slope climbs 64 over a run of 128, so its normal is (-64, 0, 128) divided by its length
    // of about 143.1, roughly (-0.447, 0, 0.894). Cutting and moving the plane both need it at
    // length 1.
    const float len = std::sqrt(64.0f * 64.0f + 128.0f * 128.0f);
    ramp.normal[0] = -64.0f / len;
    ramp.normal[1] = 0;
    ramp.normal[2] = 128.0f / len;
    // The plane passes through the ramp's lower edge at x = 256, z = 0, where z adds nothing. The
    // upper edge at x = 384, z = 64 gives the same value, since -64 * 384 + 128 * 64 equals -64 *
    // 256.
    ramp.dist = ramp.normal[0] * 256.0f;
    level.brushes.push_back(ramp);
    level.brushes.push_back(BoxCompiler_Box(384, -256, 0, 512, 256, 64, "ledge"));
    // A translucent window set into the -y wall.
    level.brushes.push_back(BoxCompiler_Box(-64, -256, 64, 64, -240, 128, "*lowlight1", CONTENTS_WATER));
    return level;
}

BoxLevel BoxCompiler_PillarGrid(int n) {
    BoxLevel level;
    const float cell = 96;
    // Pillars and gaps are one cell wide with a gap on each side: n = 2 gives a room of 480 with
    // pillars at 96 and 288. An n of 0 leaves one empty cell.
    const float size = cell * (2 * n + 1);
    for (int k = 0; k < 2; k++) {
        level.room_mins[k] = 0;
        level.room_maxs[k] = size;
    }
    level.room_mins[2] = 0;
    level.room_maxs[2] = 128;
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            const float x = cell * (2 * i + 1);
            const float y = cell * (2 * j + 1);
            // Reaches from floor to ceiling, so no sight line passes over a pillar.
            level.brushes.push_back(BoxCompiler_Box(x, y, 0, x + cell, y + cell, 128, "pillar"));
        }
    }
    return level;
}

BoxLevel BoxCompiler_Submodels(int n) {
    BoxLevel level;
    // The room grows by 256 for each submodel, the distance between two of them: n = 2 gives -384
    // to 384 with doors at -256 and 0.
    level.room_mins[0] = -128.0f - 128.0f * (float)n;
    level.room_maxs[0] = 128.0f + 128.0f * (float)n;
    for (int i = 0; i < n; i++) {
        BoxSubmodel s;
        const float x = -128.0f * (float)n + 256.0f * (float)i;
        // Each door is 8 wider than the one before, so no two submodels have the same bounds.
        s.brushes.push_back(BoxCompiler_Box(x, -64, 0, x + 32 + 8 * (float)i, 64, 128, "door"));
        // Every second submodel gets another box on top, so models made of more than one box occur
        // as well.
        if (i % 2) s.brushes.push_back(BoxCompiler_Box(x, -64, 128, x + 32, 64, 144, "door"));
        level.submodels.push_back(s);
    }
    return level;
}
