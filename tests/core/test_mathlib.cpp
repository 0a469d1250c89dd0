// Vector math and fixed-point arithmetic.
#include <gtest/gtest.h>

#include "tests/test_support.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include <unistd.h>

#include "core/fixed.h"
#include "core/mathlib.h"
#include "platform/dev_test.h"

namespace {

// A NaN is not equal to itself, which the angle and compare tests below rely on.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares the three components apart, so a failure names the one that is off. A tolerance of 0
// asks for exact equality.
void ExpectNear(const Vec3 actual, float x, float y, float z, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual[0], x, tolerance) << what;
    EXPECT_NEAR(actual[1], y, tolerance) << what;
    EXPECT_NEAR(actual[2], z, tolerance) << what;
}

class MathTest : public ::testing::Test {
protected:
    void SetUp() override { DevTest_Reset(); }
};

// ---- Angles ------------------------------------------------------------------------

TEST_F(MathTest, AngleModReducesInStepsTruncatingTowardZero) {
    // One step is 360 / 65536 = 0.0054931640625 degrees. For 720.5 the step count is 131163, whose
    // low 16 bits are 91, and 91 steps are 0.4998779296875. For -0.001 the count is a fraction of
    // one step and is cut to 0. A saturated count has low bits 65535, one step short of a full
    // turn.
    const struct {
        float in;
        float out;
    } cases[] = {
        {-90.0f, 270.0f},
        {360.0f, 0.0f},
        {720.5f, 0.4998779296875f},
        {359.99f, 359.989013671875f},
        {-0.001f, 0.0f},
        {0.0f, 0.0f},
        {45.0f, 45.0f},
        {-360.0f, 0.0f},
        // Beyond the integer range the step count saturates instead of wrapping.
        {1e10f, 359.9945068359375f},
        {kNaN, 0.0f},
    };
    for (const auto& c : cases) {
        // Exact comparison works because each result is a whole number of steps, which a float
        // holds without rounding.
        EXPECT_EQ(Vec_AngleMod(c.in), c.out) << c.in;
    }
}

TEST_F(MathTest, AngleVectorsOfPrincipalAngles) {
    const struct {
        // Pitch, yaw and roll in degrees. With all three at zero, forward is +x, right is -y and
        // up is +z.
        Vec3 angles;
        Vec3 forward, right, up;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {{0, 90, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 180, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, -90, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 0, 1}},
        // Positive pitch looks down.
        {{90, 0, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}},
        {{-90, 0, 0}, {0, 0, 1}, {0, -1, 0}, {-1, 0, 0}},
        {{0, 0, 90}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
    };
    for (const auto& c : cases) {
        Vec3 f, r, u;
        Vec_AngleVectors(c.angles, f, r, u);
        const std::string what = "angles " + std::to_string(c.angles[0]) + " " + std::to_string(c.angles[1]) +
                                 " " + std::to_string(c.angles[2]);
        // A small tolerance is needed because the cosine of 90 degrees does not come out as
        // exactly zero in floating point.
        ExpectNear(f, c.forward[0], c.forward[1], c.forward[2], 1e-6f, what + " forward");
        ExpectNear(r, c.right[0], c.right[1], c.right[2], 1e-6f, what + " right");
        ExpectNear(u, c.up[0], c.up[1], c.up[2], 1e-6f, what + " up");
    }
}

// With sine 0 and cosine 1 nothing is rounded, so no tolerance is allowed here. A negative zero
// would still pass, since it compares equal to zero.
TEST_F(MathTest, AngleVectorsOfZeroAnglesAreExact) {
    const Vec3 angles = {0, 0, 0};
    Vec3 f, r, u;
    Vec_AngleVectors(angles, f, r, u);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_EQ(f[2], 0.0f);
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_EQ(r[1], -1.0f);
    EXPECT_EQ(r[2], 0.0f);
    EXPECT_EQ(u[0], 0.0f);
    EXPECT_EQ(u[1], 0.0f);
    EXPECT_EQ(u[2], 1.0f);
}

TEST_F(MathTest, AngleVectorsFormAnOrthonormalFrame) {
    // right x forward = up: a left-handed view frame in a right-handed world.
    for (float pitch = -80.0f; pitch <= 80.0f; pitch += 40.0f) {
        // Runs from -170 to 163, inside the range in which atan2 answers, so the yaw can be
        // compared without wrapping.
        for (float yaw = -170.0f; yaw <= 180.0f; yaw += 37.0f) {
            for (float roll = -30.0f; roll <= 30.0f; roll += 15.0f) {
                const Vec3 angles = {pitch, yaw, roll};
                Vec3 f, r, u, cross;
                Vec_AngleVectors(angles, f, r, u);
                EXPECT_NEAR(Vec_Length(f), 1.0f, 1e-5f);
                EXPECT_NEAR(Vec_Length(r), 1.0f, 1e-5f);
                EXPECT_NEAR(Vec_Length(u), 1.0f, 1e-5f);
                EXPECT_NEAR(Vec_DotProduct(f, r), 0.0f, 1e-5f);
                EXPECT_NEAR(Vec_DotProduct(f, u), 0.0f, 1e-5f);
                EXPECT_NEAR(Vec_DotProduct(r, u), 0.0f, 1e-5f);
                Vec_CrossProduct(r, f, cross);
                ExpectNear(cross, u[0], u[1], u[2], 1e-5f, "r x f");
                // Yaw turns about z, pitch tilts forward down.
                EXPECT_NEAR(f[2], -std::sin(pitch * M_PI / 180.0), 1e-5f);
                // The tolerance is wider here. At 80 degrees of pitch the horizontal part of
                // forward is only about 0.17 long, which magnifies rounding errors in the angle.
                EXPECT_NEAR(std::atan2(f[1], f[0]) * 180.0 / M_PI, yaw, 1e-3);
            }
        }
    }
}

// ---- Box against plane --------------------------------------------------------------

BspPlane MakePlane(float nx, float ny, float nz, float dist) {
    BspPlane p{};
    p.normal[0] = nx;
    p.normal[1] = ny;
    p.normal[2] = nz;
    p.dist = dist;
    p.type = 5;
    for (int k = 0; k < 3; k++) {
        if (p.normal[k] < 0) p.signbits |= (uint8_t)(1 << k);
    }
    return p;
}

TEST_F(MathTest, BoxOnPlaneSideForEverySignCode) {
    // A normal of magnitudes 1, 2, 4 and the cube -1..1: the dot products over
    // the corners run from -7 to 7 whatever the signs.
    const Vec3 mins = {-1, -1, -1};
    const Vec3 maxs = {1, 1, 1};
    // Bit 1 of the answer means that some part is in front, bit 2 that some part is behind. The
    // farthest corner counts as in front when its product is at least dist, the nearest as behind
    // when it is less. At dist 7 both hold and give 3; at -7 the nearest corner equals dist, which
    // is not behind, and 1 remains.
    const struct {
        float dist;
        int sides;
    } cases[] = {
        {8.0f, 2},   // wholly behind
        {7.0f, 3},   // touches from behind: counts as both sides
        {6.5f, 3},
        {0.0f, 3},
        {-7.0f, 1},  // touches from the front: in front only
        {-8.0f, 1},  // wholly in front
    };
    // The bits of code choose the signs of x, y and z in the same order as MakePlane sets
    // signbits, so the eight passes reach each valid code once.
    for (int code = 0; code < 8; code++) {
        const float nx = (code & 1) ? -1.0f : 1.0f;
        const float ny = (code & 2) ? -2.0f : 2.0f;
        const float nz = (code & 4) ? -4.0f : 4.0f;
        for (const auto& c : cases) {
            const BspPlane plane = MakePlane(nx, ny, nz, c.dist);
            // Checked first, since a wrong code here would make the result below meaningless.
            ASSERT_EQ(plane.signbits, code);
            EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &plane), c.sides) << "code " << code << " dist " << c.dist;
        }
    }
}

TEST_F(MathTest, BoxOnPlaneSideAgreesWithEveryCorner) {
    // Small whole numbers make ties with the plane frequent and every sum exact.
    uint32_t seed = 12345;
    // Returns a whole number from -range to range: for 4 the remainder is taken modulo 9 and
    // lowered by 4. The upper half of the seed is used because the low bits of such a generator
    // repeat after a short period. Unsigned arithmetic makes the overflow well defined.
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) % (uint32_t)(2 * range + 1)) - range;
    };
    for (int trial = 0; trial < 5000; trial++) {
        Vec3 mins, maxs;
        for (int k = 0; k < 3; k++) {
            const float a = (float)next(4);
            const float b = (float)next(4);
            // The two draws come in either order and may be equal, so mins is kept at or below
            // maxs and some boxes are flat.
            mins[k] = std::fmin(a, b);
            maxs[k] = std::fmax(a, b);
        }
        // The normal may come out as all zeros. Each corner then has the product 0, and the rule
        // for the expected value still holds.
        const BspPlane plane = MakePlane((float)next(3), (float)next(3), (float)next(3), (float)next(12));
        // Starting at the infinities lets the first corner replace both values.
        float lowest = INFINITY;
        float highest = -INFINITY;
        // The three bits of corner pick the low or high bound on each axis, which lists all eight
        // corners. The function under test is thus compared with a plain search.
        for (int corner = 0; corner < 8; corner++) {
            const Vec3 p = {(corner & 1) ? maxs[0] : mins[0], (corner & 2) ? maxs[1] : mins[1],
                            (corner & 4) ? maxs[2] : mins[2]};
            const float d = Vec_DotProduct(plane.normal, p);
            lowest = std::fmin(lowest, d);
            highest = std::fmax(highest, d);
        }
        // The tie rule in full: equal to dist counts as in front and not as behind.
        const int expected = (highest >= plane.dist ? 1 : 0) | (lowest < plane.dist ? 2 : 0);
        // Stops at the first mismatch, or one mistake could print thousands of failures.
        ASSERT_EQ(BoxOnPlaneSide(mins, maxs, &plane), expected) << "trial " << trial;
    }
}

TEST_F(MathTest, BoxOnPlaneSideIgnoresThePlaneType) {
    const Vec3 mins = {0, 0, 0};
    const Vec3 maxs = {1, 1, 1};
    // The box reaches from 0 to 1 along x and the plane stands at x = 2, so the answer is 2
    // whatever type says.
    BspPlane plane = MakePlane(1, 0, 0, 2);
    for (uint8_t type : {0, 1, 2, 5}) {
        plane.type = type;
        EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &plane), 2);
    }
}

TEST_F(MathTest, BoxOnPlaneSideWithABadSignCodeIsFatal) {
    const Vec3 mins = {0, 0, 0};
    const Vec3 maxs = {1, 1, 1};
    for (uint8_t code : {8, 255}) {
        BspPlane plane = MakePlane(1, 0, 0, 0);
        // Valid codes end at 7. The plane is built properly first and its code is overwritten
        // afterwards, so the code is the only thing wrong with it.
        plane.signbits = code;
        EXPECT_EQ(FatalMessage([&] { BoxOnPlaneSide(mins, maxs, &plane); }), "BoxOnPlaneSide:  Bad signbits");
    }
}

// ---- Lengths and small operations --------------------------------------------------------

TEST_F(MathTest, NormalizeGivesTheFormerLength) {
    // The zero vector returns 0 and stays as it is, without a division. The expected components
    // are written as a product with the reciprocal, since dividing directly may round the last bit
    // differently and the comparison is exact.
    const struct {
        Vec3 in;
        float length;
        Vec3 out;
    } cases[] = {
        {{0, 0, 0}, 0.0f, {0, 0, 0}},
        {{3, 4, 0}, 5.0f, {3.0f * (1.0f / 5.0f), 4.0f * (1.0f / 5.0f), 0}},
        {{0, 0, -2}, 2.0f, {0, 0, -1}},
        {{2, 3, 6}, 7.0f, {2.0f * (1.0f / 7.0f), 3.0f * (1.0f / 7.0f), 6.0f * (1.0f / 7.0f)}},
    };
    for (const auto& c : cases) {
        // Vec_Normalize works in place, so it gets a copy of the constant row.
        Vec3 v = {c.in[0], c.in[1], c.in[2]};
        EXPECT_EQ(Vec_Normalize(v), c.length);
        EXPECT_EQ(v[0], c.out[0]);
        EXPECT_EQ(v[1], c.out[1]);
        EXPECT_EQ(v[2], c.out[2]);
    }
    Vec3 v = {3, 4, 0};
    Vec_Normalize(v);
    // This is the float nearest to 0.6, written out so that the rounding is pinned by a number and
    // not only by the formula used in the table.
    EXPECT_EQ(v[0], 0.6000000238418579f);
}

TEST_F(MathTest, LengthOfVectors) {
    // Squares such as 9 + 16 + 144 = 169 are exact in a float, so the roots can be compared
    // without tolerance.
    const struct {
        Vec3 v;
        float length;
    } cases[] = {{{0, 0, 0}, 0}, {{3, 4, 12}, 13}, {{-1, 0, 0}, 1}, {{0, -5, 0}, 5}, {{1, 1, 1}, std::sqrt(3.0f)}};
    for (const auto& c : cases) EXPECT_EQ(Vec_Length(c.v), c.length);
}

TEST_F(MathTest, SmallVectorOperations) {
    const Vec3 a = {2, 3, 4};
    const Vec3 b = {5, 6, 7};
    Vec3 out;
    Vec_CrossProduct(a, b, out);
    // Worked out: 3*7 - 4*6 = -3, 4*5 - 2*7 = 6 and 2*6 - 3*5 = -3.
    ExpectNear(out, -3, 6, -3, 0, "cross");
    const Vec3 x = {1, 0, 0};
    const Vec3 y = {0, 1, 0};
    Vec_CrossProduct(x, y, out);
    ExpectNear(out, 0, 0, 1, 0, "x cross y");
    Vec_MultiplyAdd(a, 2.0f, b, out);
    // The scale belongs to the last vector: 2 + 2*5 = 12.
    ExpectNear(out, 12, 15, 18, 0, "multiply-add");
    Vec_Scale(a, -0.5f, out);
    ExpectNear(out, -1, -1.5f, -2, 0, "scale");
    // Negates in place what the scaling left in out, so these two steps must stay together.
    Vec_Negate(out);
    ExpectNear(out, 1, 1.5f, 2, 0, "negate");
    EXPECT_EQ(Vec_DotProduct(a, b), 56.0f);
    Vec_Add(a, b, out);
    ExpectNear(out, 7, 9, 11, 0, "add");
    Vec_Subtract(a, b, out);
    ExpectNear(out, -3, -3, -3, 0, "subtract");
}

// Equality is by value and not by bits: 0 equals -0 although their bits differ, and a NaN differs
// from itself although its bits are the same. A byte comparison would get both rows wrong.
TEST_F(MathTest, CompareIsEqualityOfFloats) {
    const struct {
        Vec3 a, b;
        int equal;
    } cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 1},  {{1, 2, 3}, {0, 2, 3}, 0},        {{1, 2, 3}, {1, 0, 3}, 0},
        {{1, 2, 3}, {1, 2, 0}, 0},  {{0.0f, 0, 0}, {-0.0f, 0, 0}, 1}, {{kNaN, 0, 0}, {kNaN, 0, 0}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Vec_Compare(c.a, c.b), c.equal);
}

// ---- Matrices and rotation -------------------------------------------------------------

TEST_F(MathTest, ConcatRotationsIsTheMatrixProduct) {
    const float a[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const float b[3][3] = {{9, 8, 7}, {6, 5, 4}, {3, 2, 1}};
    // The first entry is row times column: 1*9 + 2*6 + 3*3 = 30. With the operands exchanged the
    // result would be a different matrix.
    const float expected[3][3] = {{30, 24, 18}, {84, 69, 54}, {138, 114, 90}};
    float out[3][3];
    Vec_ConcatRotations(a, b, out);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) EXPECT_EQ(out[i][j], expected[i][j]) << i << "," << j;
    }
}

TEST_F(MathTest, ConcatTransformsAppliesTheSecondThenTheFirst) {
    const float t1[3][4] = {{1, 2, 3, 10}, {4, 5, 6, 20}, {7, 8, 9, 30}};
    const float t2[3][4] = {{9, 8, 7, 1}, {6, 5, 4, 2}, {3, 2, 1, 3}};
    // The fourth column is the translation. The first matrix turns the offset of the second and
    // adds its own: 1*1 + 2*2 + 3*3 + 10 = 24.
    const float expected[3][4] = {{30, 24, 18, 24}, {84, 69, 54, 52}, {138, 114, 90, 80}};
    float out[3][4];
    Vec_ConcatTransforms(t1, t2, out);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 4; j++) EXPECT_EQ(out[i][j], expected[i][j]) << i << "," << j;
    }
    // The same as applying t2, then t1, to a point.
    const float p[3] = {1, -2, 3};
    float q[3], r[3];
    for (int i = 0; i < 3; i++) q[i] = t2[i][0] * p[0] + t2[i][1] * p[1] + t2[i][2] * p[2] + t2[i][3];
    for (int i = 0; i < 3; i++) r[i] = t1[i][0] * q[0] + t1[i][1] * q[1] + t1[i][2] * q[2] + t1[i][3];
    for (int i = 0; i < 3; i++) {
        // The entries are small whole numbers, so both ways of computing are exact and may be
        // compared as equal.
        EXPECT_EQ(out[i][0] * p[0] + out[i][1] * p[1] + out[i][2] * p[2] + out[i][3], r[i]);
    }
}

TEST_F(MathTest, ProjectPointOnPlane) {
    // In the third row the point lies 7 along the normal, since 5*0.6 + 5*0.8 = 7, and 7 times the
    // normal is taken away. In the last row the product 6 and the normal are each divided by 4: 3
    // - 1.5*0.5 = 2.25. Callers must therefore pass a normal of unit length.
    const struct {
        Vec3 point, normal, out;
    } cases[] = {
        {{1, 2, 3}, {0, 0, 1}, {1, 2, 0}},
        {{1, 2, 3}, {1, 0, 0}, {0, 2, 3}},
        {{5, 5, 0}, {0.6f, 0.8f, 0}, {5 - 7 * 0.6f, 5 - 7 * 0.8f, 0}},
        // A normal of length 2 divides by its squared length twice: not a projection.
        {{1, 2, 3}, {0, 0, 2}, {1, 2, 2.25f}},
    };
    for (const auto& c : cases) {
        Vec3 out;
        Vec_ProjectPointOnPlane(out, c.point, c.normal);
        ExpectNear(out, c.out[0], c.out[1], c.out[2], 1e-5f, "projection");
    }
}

TEST_F(MathTest, PerpendicularVectorUsesTheShortestAxis) {
    // The axis with the smallest component is chosen, and on a tie the earlier one: (0, 0, 1) ties
    // on x and y and gives x. Sizes are compared without the sign, or -1 in the third row would
    // count as the smallest.
    const struct {
        Vec3 source, out;
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}},
        {{1, 0, 0}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}},
        {{0.6f, 0.8f, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        Vec3 out;
        Vec_PerpendicularVector(out, c.source);
        ExpectNear(out, c.out[0], c.out[1], c.out[2], 1e-6f, "perpendicular");
    }
    Vec3 source = {1, 2, 3};
    // Made unit length first, as the projection onto its plane needs. For a slanted source only
    // the properties are checked: a right angle and length 1.
    Vec_Normalize(source);
    Vec3 out;
    Vec_PerpendicularVector(out, source);
    EXPECT_NEAR(Vec_DotProduct(out, source), 0.0f, 1e-6f);
    EXPECT_NEAR(Vec_Length(out), 1.0f, 1e-6f);
}

TEST_F(MathTest, RotatePointAroundVectorTurnsCounterClockwise) {
    // Rodrigues' formula in double as the reference.
    auto reference = [](const Vec3 k, const Vec3 v, double degrees, double out[3]) {
        const double t = degrees * M_PI / 180.0;
        const double c = std::cos(t), s = std::sin(t);
        const double kv = (double)k[0] * v[0] + (double)k[1] * v[1] + (double)k[2] * v[2];
        const double cross[3] = {(double)k[1] * v[2] - (double)k[2] * v[1], (double)k[2] * v[0] - (double)k[0] * v[2],
                                 (double)k[0] * v[1] - (double)k[1] * v[0]};
        for (int i = 0; i < 3; i++) out[i] = v[i] * c + cross[i] * s + k[i] * kv * (1 - c);
    };
    // An axis that matches no coordinate axis, so that all three components take part in the
    // rotation.
    Vec3 tilted = {1, 2, 3};
    Vec_Normalize(tilted);
    // Includes a negative angle, a reversed axis, an angle past half a turn and no turn at all,
    // which must give the point back.
    const struct {
        Vec3 axis, point;
        float degrees;
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, 90},   {{1, 0, 0}, {0, 1, 0}, 90},   {{0, 1, 0}, {0, 0, 1}, 90},
        {{0, 0, 1}, {1, 2, 3}, -45},  {{0, 0, -1}, {1, 0, 0}, 90},  {{tilted[0], tilted[1], tilted[2]}, {4, -1, 2}, 30},
        {{tilted[0], tilted[1], tilted[2]}, {4, -1, 2}, 200}, {{1, 0, 0}, {3, 4, 5}, 0},
    };
    for (const auto& c : cases) {
        Vec3 out;
        double expected[3];
        Vec_RotatePointAroundVector(out, c.axis, c.point, c.degrees);
        reference(c.axis, c.point, c.degrees, expected);
        ExpectNear(out, (float)expected[0], (float)expected[1], (float)expected[2], 1e-5f,
                   "rotation by " + std::to_string(c.degrees));
    }
    // Checked against plain numbers as well, so that a turning direction mistaken in the same way
    // in the reference would still show: x turned by 90 degrees about z is y.
    Vec3 out;
    const Vec3 z = {0, 0, 1};
    const Vec3 x = {1, 0, 0};
    Vec_RotatePointAroundVector(out, z, x, 90);
    ExpectNear(out, 0, 1, 0, 1e-6f, "x about z");
}

// ---- Integer helpers ---------------------------------------------------------------------

TEST_F(MathTest, FloorDivModRemainderIsNeverNegative) {
    // The quotient is rounded down: -7 / 2 gives -4, and -7 - 2 * -4 leaves 1. The row -7.5, 2
    // gives 1 as when the magnitude is divided first: 7.5 leaves 1.5, cut to 1, and 2 - 1 is 1.
    const struct {
        double numerator, denominator;
        int quotient, remainder;
    } cases[] = {
        {7, 2, 3, 1},      {-7, 2, -4, 1},   {-6, 2, -3, 0}, {6, 2, 3, 0},     {0, 5, 0, 0},
        {-1, 5, -1, 4},    {1, 5, 0, 1},     {7.5, 2, 3, 1}, {-7.5, 2, -4, 1}, {-5, 1, -5, 0},
        {100, 7, 14, 2},   {-100, 7, -15, 5},
    };
    for (const auto& c : cases) {
        // Started at 99, a value no row expects, so an output that was not written is noticed.
        int q = 99, r = 99;
        FloorDivMod(c.numerator, c.denominator, &q, &r);
        EXPECT_EQ(q, c.quotient) << c.numerator << " / " << c.denominator;
        EXPECT_EQ(r, c.remainder) << c.numerator << " / " << c.denominator;
    }
}

TEST_F(MathTest, FloorDivModSaturatesHugeQuotients) {
    int q = 0, r = 0;
    // 1e12 does not fit in 32 bits, so the quotient stops at the end of the range on its own side.
    // The remainder is not checked here.
    FloorDivMod(1e12, 1, &q, &r);
    EXPECT_EQ(q, INT32_MAX);
    FloorDivMod(-1e12, 3, &q, &r);
    EXPECT_EQ(q, INT32_MIN);
}

TEST_F(MathTest, FloorDivModWithADenominatorNotAboveZeroIsFatal) {
    // The message shows the denominator as a whole number: -2.5 is cut to -2 and a NaN appears as
    // 0.
    const struct {
        double denominator;
        const char* message;
    } cases[] = {
        {0, "FloorDivMod: bad denominator 0\n"},
        {-3, "FloorDivMod: bad denominator -3\n"},
        {-2.5, "FloorDivMod: bad denominator -2\n"},
        {std::nan(""), "FloorDivMod: bad denominator 0\n"},
    };
    for (const auto& c : cases) {
        int q, r;
        EXPECT_EQ(FatalMessage([&] { FloorDivMod(7, c.denominator, &q, &r); }), c.message);
    }
}

TEST_F(MathTest, GreatestCommonDivisor) {
    // If one operand is 0, the other is the answer. The magnitude of INT32_MIN is 2147483648,
    // which an int cannot hold, so with 0 it comes back negative. With 6 the common divisor is 2,
    // since a power of two has no factor 3.
    const struct {
        int a, b, gcd;
    } cases[] = {
        {12, 18, 6}, {18, 12, 6}, {0, 0, 0}, {5, 0, 5}, {0, 5, 5}, {7, 13, 1}, {4, 1, 1}, {64, 48, 16},
        // Negative operands: the divisor of the magnitudes rather than an
        // endless descent.
        {-4, 6, 2}, {4, -6, 2}, {-12, -18, 6}, {-5, 0, 5}, {INT32_MIN, 6, 2}, {INT32_MIN, 0, INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(Vec_GreatestCommonDivisor(c.a, c.b), c.gcd) << c.a << ", " << c.b;
}

TEST_F(MathTest, Log2) {
    // The result is rounded down, so 1023 gives 9 and 1024 gives 10. Zero and negative numbers,
    // which have no logarithm, give 0.
    const struct {
        int n, log;
    } cases[] = {{0, 0},  {1, 0},         {2, 1},  {3, 1},         {4, 2}, {1023, 9}, {1024, 10},
                 {INT32_MAX, 30}, {-1, 0}, {-1024, 0}, {INT32_MIN, 0}};
    for (const auto& c : cases) EXPECT_EQ(Vec_Log2(c.n), c.log) << c.n;
}

TEST_F(MathTest, Invert24To16) {
    // The result is 2 to the 40th divided by the input: 1.0 in 8.24, or 16777216, gives 65536,
    // which is 1.0 in 16.16. At 512 the quotient is 2147483648, one more than an int holds, while
    // 513 just fits. Inputs below 256, negative ones included, give -1.
    const struct {
        int in, out;
    } cases[] = {
        {255, -1},
        {0, -1},
        {-16777216, -1},
        {16777216, 65536},
        {33554432, 32768},
        {3 << 24, 21845},
        {INT32_MAX, 512},
        {513, 2143297520},
        // Quotients beyond the integer range saturate.
        {256, INT32_MAX},
        {511, INT32_MAX},
        {512, INT32_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(Vec_Invert24To16(c.in), c.out) << c.in;
}

// ---- Value-range log ----------------------------------------------------------------------

class ValueLogTest : public MathTest {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place. The name is copied
        // into root before the array goes out of scope.
        char templ[] = "/tmp/torvi-math-XXXXXX";
        root = mkdtemp(templ);
        DevTest_Reset(root.c_str());
        // The log is global and would otherwise still hold the entries of the test before.
        Vec_ClearValueLog();
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    // A file that cannot be opened reads as an empty string, which the last test of this group
    // relies on. Binary mode keeps the bytes as they were written.
    std::string ReadFile(const std::string& name) {
        std::ifstream in(root + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string root;
};

TEST_F(ValueLogTest, RecordsRangePrecisionAndCount) {
    const float values[] = {3.0f, -2.0f, 0.25f, -0.125f, 0.5f, 0.0f};
    // The value is handed back unchanged, so a call can be wrapped around an expression without
    // altering it.
    for (float v : values) EXPECT_EQ(Vec_LogValue("speed", -1, v), v);
    ASSERT_EQ(Vec_ValueLogCount, 1);
    const ValueLogItem& item = Vec_ValueLog[0];
    EXPECT_STREQ(item.name, "speed");
    EXPECT_EQ(item.minimum, -2.0f);
    EXPECT_EQ(item.maximum, 3.0f);
    // The precision is the smallest magnitude seen other than zero, here that of -0.125. The final
    // 0.0 is counted but leaves it alone.
    EXPECT_EQ(item.precision, 0.125f);
    EXPECT_EQ(item.count, 6);
}

TEST_F(ValueLogTest, RangeAlwaysHoldsZero) {
    Vec_LogValue("height", -1, 5.0f);
    Vec_LogValue("depth", -1, -5.0f);
    // Both ends start at 0 and only move outward, so a value logged as 5 alone gives the range 0
    // to 5.
    EXPECT_EQ(Vec_ValueLog[0].minimum, 0.0f);
    EXPECT_EQ(Vec_ValueLog[0].maximum, 5.0f);
    EXPECT_EQ(Vec_ValueLog[1].minimum, -5.0f);
    EXPECT_EQ(Vec_ValueLog[1].maximum, 0.0f);
    // Precision starts at 1, and 5 is not smaller.
    EXPECT_EQ(Vec_ValueLog[0].precision, 1.0f);
}

TEST_F(ValueLogTest, IndexIsPartOfTheName) {
    Vec_LogValue("vel", 2, 1.0f);
    Vec_LogValue("vel", 0, 1.0f);
    Vec_LogValue("vel", 2, 1.0f);
    Vec_LogValue("vel", -1, 1.0f);
    // An index is appended in brackets and -1 means none. The four calls make three entries, kept
    // in the order in which each name first came.
    ASSERT_EQ(Vec_ValueLogCount, 3);
    EXPECT_STREQ(Vec_ValueLog[0].name, "vel[2]");
    EXPECT_EQ(Vec_ValueLog[0].count, 2);
    EXPECT_STREQ(Vec_ValueLog[1].name, "vel[0]");
    EXPECT_STREQ(Vec_ValueLog[2].name, "vel");
}

TEST_F(ValueLogTest, FullLogDropsNewNamesButKeepsCounting) {
    // On an empty log, item i lands in slot i. The checks on slot 999 below depend on this and on
    // the log having at least 1000 slots.
    for (int i = 0; i < VALUE_LOG_MAX_ITEMS; i++) Vec_LogValue("item", i, 1.0f);
    ASSERT_EQ(Vec_ValueLogCount, VALUE_LOG_MAX_ITEMS);
    // The new name finds no room and is not recorded, but the value still comes back to the
    // caller.
    EXPECT_EQ(Vec_LogValue("new", -1, 7.0f), 7.0f);
    EXPECT_EQ(Vec_ValueLogCount, VALUE_LOG_MAX_ITEMS);
    Vec_LogValue("item", 999, 9.0f);
    EXPECT_EQ(Vec_ValueLog[999].count, 2);
    EXPECT_EQ(Vec_ValueLog[999].maximum, 9.0f);
    Vec_ClearValueLog();
    EXPECT_EQ(Vec_ValueLogCount, 0);
    Vec_LogValue("new", -1, 7.0f);
    EXPECT_EQ(Vec_ValueLogCount, 1);
    // Slot 0 was used before the clearing; a count of 1 shows that nothing was carried over.
    EXPECT_EQ(Vec_ValueLog[0].count, 1);
}

TEST_F(ValueLogTest, LongNamesAreCutToTheField) {
    const std::string name(300, 'n');
    // The index is appended after 300 letters and falls to the cut, so the calls with 5 and 6 end
    // up with the same name and share one entry. The last byte of the field is kept for the
    // terminator.
    Vec_LogValue(name.c_str(), 5, 1.0f);
    Vec_LogValue(name.c_str(), 6, 1.0f);
    ASSERT_EQ(Vec_ValueLogCount, 1);
    EXPECT_EQ(std::string(Vec_ValueLog[0].name), std::string(VALUE_LOG_NAME_SIZE - 1, 'n'));
    EXPECT_EQ(Vec_ValueLog[0].count, 2);
}

TEST_F(ValueLogTest, WritesATextTable) {
    Vec_LogValue("speed", -1, 3.0f);
    Vec_LogValue("speed", -1, -0.125f);
    Vec_LogValue("vel", 1, 0.5f);
    Vec_WriteValueLog("values.txt");
    // Each row holds the name, the smallest and largest value, the precision in exponent form and
    // the count. The total counts the entries, 2, and not the three values logged. No newline
    // follows it.
    EXPECT_EQ(ReadFile("values.txt"),
              "ID\tMin\tMax\tPrecision\tCount\n\n"
              "speed:\t-0.125000\t3.000000\t1.250000e-01\t2\n"
              "vel[1]:\t0.000000\t0.500000\t5.000000e-01\t1\n"
              "\nTotal items logged: 2");
}

TEST_F(ValueLogTest, UnopenableFileWritesNothing) {
    Vec_LogValue("speed", -1, 3.0f);
    // The folder does not exist, so the file cannot be created. The call must return quietly and
    // not raise a fatal error.
    Vec_WriteValueLog("no such folder/values.txt");
    EXPECT_EQ(ReadFile("no such folder/values.txt"), "");
}

// ---- Fixed point: 16.16 ---------------------------------------------------------------------

constexpr Fixed16 F16(double v) {
    return (Fixed16)(v * 65536.0);
}
// The same with 24 fraction bits: F24(1.5) is 25165824. Only values from -128 up to but not
// including 128 fit.
constexpr Fixed24 F24(double v) {
    return (Fixed24)(v * 16777216.0);
}

// Whole and exact operations are usable in constant expressions.
static_assert(Vec_Fix16Mul(F16(1.5), F16(2.0)) == F16(3.0));
static_assert(Vec_Fix24Div(F24(1.0), F24(2.0)) == F24(0.5));
static_assert(Vec_Fix16Floor(F16(-1.5)) == F16(-2.0));

TEST(FixedTest, Fix16Conversions) {
    // Fractions of a unit are cut toward zero, so both 0.4 and -0.9 of a unit give 0. Values out
    // of range stop at the limits and a NaN becomes 0. The last row is 2147483646.69 before the
    // cut.
    const struct {
        double in;
        Fixed16 out;
    } from_double[] = {{1.5, 98304},   {-1.5, -98304}, {0.4 / 65536, 0},      {-0.9 / 65536, 0},
                       {1e10, INT32_MAX}, {-1e10, INT32_MIN}, {std::nan(""), 0}, {32767.99998, 2147483646}};
    for (const auto& c : from_double) EXPECT_EQ(Vec_Fix16FromDouble(c.in), c.out) << c.in;

    // This direction rounds down instead: the raw value -1 gives -1, and -65537, just below -1.0,
    // gives -2.
    const struct {
        Fixed16 in;
        int32_t out;
    } to_int[] = {{-1, -1}, {F16(-1.0), -1}, {65535, 0}, {65536, 1}, {-65537, -2}, {F16(5.75), 5}};
    for (const auto& c : to_int) EXPECT_EQ(Vec_Fix16ToInt(c.in), c.out) << c.in;

    EXPECT_EQ(Vec_Fix16ToFloat(98304), 1.5f);
    EXPECT_EQ(Vec_Fix16ToFloat(-1), -1.0f / 65536.0f);
    EXPECT_EQ(Vec_Fix16FromInt(3), 196608);
    EXPECT_EQ(Vec_Fix16FromInt(-2), -131072);
    // 32768 * 65536 is 2147483648, one past the largest int. Unlike the conversion from double,
    // this one does not saturate.
    EXPECT_EQ(Vec_Fix16FromInt(32768), INT32_MIN);  // wraps
}

TEST(FixedTest, Fix16Arithmetic) {
    // The product is shifted right by 16, which rounds down: -1 times 1 stays -1. Results too
    // large keep their low 32 bits: INT32_MAX squared, shifted, leaves -65536, and INT32_MIN
    // divided by -1 leaves 0.
    const struct {
        const char* what;
        // Division cuts toward zero, so -1/3 gives -21845 and not -21846. Dividing by zero gives
        // the limit with the sign of the numerator, and 0 by 0 gives 0. The root of a negative
        // value is 0, and that of 2 is 92681.9 cut to 92681.
        Fixed16 got, expected;
    } cases[] = {
        {"add", Vec_Fix16Add(F16(1.25), F16(-3.5)), F16(-2.25)},
        {"add wraps", Vec_Fix16Add(INT32_MAX, 1), INT32_MIN},
        {"add3", Vec_Fix16Add3(F16(1), F16(2), F16(-0.5)), F16(2.5)},
        {"sub", Vec_Fix16Sub(F16(1), F16(2.5)), F16(-1.5)},
        {"sub wraps", Vec_Fix16Sub(INT32_MIN, 1), INT32_MAX},
        {"mul", Vec_Fix16Mul(F16(1.5), F16(2.0)), F16(3.0)},
        {"mul signs", Vec_Fix16Mul(F16(-0.5), F16(0.5)), F16(-0.25)},
        {"mul rounds down", Vec_Fix16Mul(-1, 1), -1},
        {"mul keeps low bits", Vec_Fix16Mul(INT32_MAX, INT32_MAX), -65536},
        {"div", Vec_Fix16Div(F16(1.0), F16(3.0)), 21845},
        {"div truncates", Vec_Fix16Div(F16(-1.0), F16(3.0)), -21845},
        {"div by zero", Vec_Fix16Div(F16(1.0), 0), INT32_MAX},
        {"div by zero negative", Vec_Fix16Div(F16(-1.0), 0), INT32_MIN},
        {"div zero by zero", Vec_Fix16Div(0, 0), 0},
        {"div keeps low bits", Vec_Fix16Div(INT32_MIN, -1), 0},
        {"div by int", Vec_Fix16DivByInt(F16(7.0), 2), F16(3.5)},
        {"div by int truncates", Vec_Fix16DivByInt(-7, 2), -3},
        {"div by int overflow", Vec_Fix16DivByInt(INT32_MIN, -1), INT32_MIN},
        {"div by int zero", Vec_Fix16DivByInt(5, 0), INT32_MAX},
        {"abs", Vec_Fix16Abs(F16(-1.5)), F16(1.5)},
        {"abs of minimum", Vec_Fix16Abs(INT32_MIN), INT32_MIN},
        {"square", Vec_Fix16Square(F16(-3.0)), F16(9.0)},
        {"reciprocal", Vec_Fix16Reciprocal(F16(2.0)), F16(0.5)},
        {"reciprocal of zero", Vec_Fix16Reciprocal(0), INT32_MAX},
        {"sqrt", Vec_Fix16Sqrt(F16(4.0)), F16(2.0)},
        {"sqrt 2", Vec_Fix16Sqrt(F16(2.0)), 92681},
        {"sqrt negative", Vec_Fix16Sqrt(F16(-1.0)), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(FixedTest, Fix16Rounding) {
    // Results are whole numbers, that is multiples of 65536. The smallest step above zero, 1, has
    // the ceiling 65536; the step below zero has the ceiling 0 and the floor -65536.
    const struct {
        Fixed16 in, ceil, floor;
    } cases[] = {
        {F16(1.5), F16(2.0), F16(1.0)},   {F16(-1.5), F16(-1.0), F16(-2.0)}, {F16(2.0), F16(2.0), F16(2.0)},
        {F16(-2.0), F16(-2.0), F16(-2.0)}, {1, F16(1.0), 0},                  {-1, 0, F16(-1.0)},
        {0, 0, 0},                          {INT32_MIN + 1, F16(-32767.0), INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Vec_Fix16Ceil(c.in), c.ceil) << c.in;
        EXPECT_EQ(Vec_Fix16Floor(c.in), c.floor) << c.in;
    }
}

TEST(FixedTest, Fix16Trigonometry) {
    // Results are cut and not rounded: pi/4 is 51471.85 units and gives 51471. The input 102944
    // lies slightly above pi/2, so its sine is just under 1 and becomes 65535.
    const struct {
        const char* what;
        Fixed16 got, expected;
    } cases[] = {
        {"sin 0", Vec_Fix16Sin(0), 0},
        {"cos 0", Vec_Fix16Cos(0), F16(1.0)},
        {"tan 0", Vec_Fix16Tan(0), 0},
        {"atan 1", Vec_Fix16Atan(F16(1.0)), 51471},
        {"sin pi/2", Vec_Fix16Sin(102944), 65535},
        // Degrees pass through pi in 16.16 first, so 90 falls one unit short.
        {"sin 90 degrees", Vec_Fix16SinDegrees(F16(90.0)), 65535},
        {"sin -90 degrees", Vec_Fix16SinDegrees(F16(-90.0)), -65535},
        {"cos 0 degrees", Vec_Fix16CosDegrees(0), F16(1.0)},
        {"cos 90 degrees", Vec_Fix16CosDegrees(F16(90.0)), 0},
        {"tan 45 degrees", Vec_Fix16TanDegrees(F16(45.0)), 65534},
        // The arc tangent's argument is turned from degrees into radians too.
        {"atan of 45 degrees", Vec_Fix16AtanDegrees(F16(45.0)), 43631},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// ---- Fixed point: 8.24 ---------------------------------------------------------------------

TEST(FixedTest, Fix24ConversionsAndArithmetic) {
    const struct {
        // Raw numbers, where 1.0 is 16777216. The whole numbers reach from -128, which is
        // INT32_MIN, to 127, so 200.0 saturates. Going to 16.16 drops 8 bits and rounds down,
        // which keeps -1 at -1.
        const char* what;
        // The wide division works on plain integers and takes its divisor as a low and a high
        // word. Low 0 with high 1 is 2 to the 32nd, so 100 gives 0. Low 0xFFFFFFFF with high -1 is
        // -1, so -100 gives 100.
        int32_t got, expected;
    } cases[] = {
        {"from double", Vec_Fix24FromDouble(1.5), 25165824},
        {"from double saturates", Vec_Fix24FromDouble(200.0), INT32_MAX},
        {"from int", Vec_Fix24FromInt(1), 16777216},
        {"from int -128", Vec_Fix24FromInt(-128), INT32_MIN},
        {"to int", Vec_Fix24ToInt(-1), -1},
        {"to int whole", Vec_Fix24ToInt(F24(3.9)), 3},
        {"from 16.16", Vec_Fix24FromFix16(F16(1.0)), F24(1.0)},
        {"from 16.16 negative", Vec_Fix24FromFix16(F16(-0.5)), F24(-0.5)},
        {"to 16.16", Vec_Fix24ToFix16(F24(1.0)), F16(1.0)},
        {"to 16.16 rounds down", Vec_Fix24ToFix16(-1), -1},
        {"add", Vec_Fix24Add(F24(1.25), F24(-3.5)), F24(-2.25)},
        {"add3", Vec_Fix24Add3(F24(1), F24(2), F24(-0.5)), F24(2.5)},
        {"sub", Vec_Fix24Sub(F24(1), F24(2.5)), F24(-1.5)},
        {"sub wraps", Vec_Fix24Sub(INT32_MIN, 1), INT32_MAX},
        {"mul", Vec_Fix24Mul(F24(1.5), F24(2.0)), F24(3.0)},
        {"mul2", Vec_Fix24Mul2(F24(-0.5), F24(0.5)), F24(-0.25)},
        {"div", Vec_Fix24Div(F24(1.0), F24(3.0)), 5592405},
        {"div by zero", Vec_Fix24Div(F24(1.0), 0), INT32_MAX},
        {"div by int", Vec_Fix24DivByInt(F24(3.0), 2), F24(1.5)},
        {"div by int overflow", Vec_Fix24DivByInt(INT32_MIN, -1), INT32_MIN},
        {"div wide", Vec_Fix24DivWide(100, 7, 0), 14},
        {"div wide by high word", Vec_Fix24DivWide(100, 0, 1), 0},
        {"div wide by -1", Vec_Fix24DivWide(-100, 0xFFFFFFFFu, -1), 100},
        {"div wide by zero", Vec_Fix24DivWide(5, 0, 0), INT32_MAX},
        {"abs", Vec_Fix24Abs(F24(-1.5)), F24(1.5)},
        {"square", Vec_Fix24Square(F24(1.5)), F24(2.25)},
        {"reciprocal", Vec_Fix24Reciprocal(F24(2.0)), F24(0.5)},
        {"sqrt", Vec_Fix24Sqrt(F24(4.0)), F24(2.0)},
        {"sqrt negative", Vec_Fix24Sqrt(F24(-4.0)), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    // Checked outside the table because the result is a float and the rows hold integers. The
    // value -1.5 is held exactly in both forms.
    EXPECT_EQ(Vec_Fix24ToFloat(F24(-1.5)), -1.5f);
}

TEST(FixedTest, Fix24Rounding) {
    // Unlike the 16.16 ceiling, a negative value with a fraction goes to the next
    // lower whole value: ceiling and floor agree there.
    const struct {
        // The raw value 1 goes up to 16777216, yet -1 goes down to -16777216 for the ceiling as
        // well, where the 16.16 version gives 0. Code moved from one format to the other must
        // allow for this. Whole values stay as they are in both functions.
        Fixed24 in, ceil, floor;
    } cases[] = {
        {F24(1.5), F24(2.0), F24(1.0)},     {F24(-1.5), F24(-2.0), F24(-2.0)}, {F24(2.0), F24(2.0), F24(2.0)},
        {F24(-2.0), F24(-2.0), F24(-2.0)},  {1, F24(1.0), 0},                  {-1, F24(-1.0), F24(-1.0)},
        {F24(-0.25), F24(-1.0), F24(-1.0)}, {0, 0, 0},                         {INT32_MIN + 1, INT32_MIN, INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Vec_Fix24Ceil(c.in), c.ceil) << c.in;
        EXPECT_EQ(Vec_Fix24Floor(c.in), c.floor) << c.in;
    }
}

}  // namespace
