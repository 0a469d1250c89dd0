// The alias models' vertex normal table: a geodesic sphere of 162 unit
// directions whose fixed entries (the first four and the last) hold the
// directions the packed vertices name by those indexes.
#include <gtest/gtest.h>

#include <cmath>

#include "render/r_alias.h"

namespace {

double Distance(const float* a, const float* b) {
    double s = 0;
    for (int c = 0; c < 3; c++) s += ((double)a[c] - b[c]) * ((double)a[c] - b[c]);
    return std::sqrt(s);
}

TEST(VertexNormals, FixedEntriesSitAtTheirIndexes) {
    R_InitVertexNormals();
    const struct {
        int index;
        float direction[3];
    } fixed[] = {
        {0, {-0.525731f, 0.0f, 0.850651f}},
        {1, {-0.442863f, 0.238856f, 0.864188f}},
        {2, {-0.295242f, 0.0f, 0.955423f}},
        {3, {-0.309017f, 0.5f, 0.809017f}},
        {NUM_VERTEX_NORMALS - 1, {-0.688191f, -0.587785f, -0.425325f}},
    };
    for (const auto& f : fixed) {
        SCOPED_TRACE(f.index);
        EXPECT_LT(Distance(r_vertex_normals[f.index], f.direction), 2e-6);
    }
}

// Every entry a unit vector, no two alike, and each with a neighbour at the
// sphere's grid spacing: a whole geodesic sphere, not one with gaps or
// doubled points where the fixed entries were put in.
TEST(VertexNormals, TableIsAnEvenSphere) {
    R_InitVertexNormals();
    double widest_gap = 0, closest = 1e9;
    for (int i = 0; i < NUM_VERTEX_NORMALS; i++) {
        const float* n = r_vertex_normals[i];
        EXPECT_NEAR(1.0, std::sqrt((double)n[0] * n[0] + (double)n[1] * n[1] + (double)n[2] * n[2]), 1e-6) << i;
        double nearest = 1e9;
        for (int j = 0; j < NUM_VERTEX_NORMALS; j++)
            if (j != i) nearest = std::fmin(nearest, Distance(n, r_vertex_normals[j]));
        widest_gap = std::fmax(widest_gap, nearest);
        closest = std::fmin(closest, nearest);
    }
    // The grid's spacing runs from about 0.253 to 0.299 on this sphere.
    EXPECT_GT(closest, 0.25);
    EXPECT_LT(widest_gap, 0.3);
}

}  // namespace
