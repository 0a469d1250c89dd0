// Vector math: the Vec3 type, view angles to direction vectors, the box
// against plane test of every spatial tree walk, angle reduction, matrices and
// a few integer helpers. Everything works on the caller's arrays and keeps no
// state (the value-range log at the end is the one exception, a debugging aid).
//
// Single precision throughout; sums of products run x, then y, then z; sines,
// cosines and square roots are taken in double and rounded back to float. The
// small operations are inline: traces, physics and the renderer call them per
// entity and per surface.
#pragma once

#include <cmath>
#include <cstdint>

// Three floats: x, y, z; as angles pitch, yaw, roll in degrees.
typedef float Vec3[3];

constexpr int PITCH = 0;
constexpr int YAW = 1;
constexpr int ROLL = 2;

// A plane of a brush model, as the model loader keeps it in memory.
struct BspPlane {
    Vec3 normal;
    float dist;
    uint8_t type;      // 0, 1, 2: the normal is the x, y or z axis; larger: any other
    uint8_t signbits;  // bit k set when normal[k] is negative
    uint8_t pad[2];
};

extern const Vec3 Vec_Origin;

// ---- Small inline operations ---------------------------------------------------

inline float Vec_DotProduct(const Vec3 a, const Vec3 b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline void Vec_Copy(const Vec3 in, Vec3 out) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}
inline void Vec_Clear(Vec3 v) {
    v[0] = v[1] = v[2] = 0.0f;
}
inline void Vec_Add(const Vec3 a, const Vec3 b, Vec3 out) {
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
}
inline void Vec_Subtract(const Vec3 a, const Vec3 b, Vec3 out) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}
// out may not alias a or b.
inline void Vec_CrossProduct(const Vec3 a, const Vec3 b, Vec3 out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
// out = a + scale * b.
inline void Vec_MultiplyAdd(const Vec3 a, float scale, const Vec3 b, Vec3 out) {
    out[0] = a[0] + scale * b[0];
    out[1] = a[1] + scale * b[1];
    out[2] = a[2] + scale * b[2];
}
inline void Vec_Scale(const Vec3 in, float scale, Vec3 out) {
    out[0] = in[0] * scale;
    out[1] = in[1] * scale;
    out[2] = in[2] * scale;
}
inline void Vec_Negate(Vec3 v) {
    v[0] = -v[0];
    v[1] = -v[1];
    v[2] = -v[2];
}
// 1 when the three components are equal as floats, else 0.
inline int Vec_Compare(const Vec3 a, const Vec3 b) {
    for (int i = 0; i < 3; i++) {
        if (a[i] != b[i]) return 0;
    }
    return 1;
}
inline float Vec_Length(const Vec3 v) {
    float sum = 0.0f;
    for (int i = 0; i < 3; i++) sum += v[i] * v[i];
    return (float)std::sqrt((double)sum);
}

// ---- Angles, planes, normalisation ----------------------------------------------

// The three unit axes of a view: yaw 0 looks along +x, yaw 90 along +y, positive
// pitch looks down. All three outputs are written.
void Vec_AngleVectors(const Vec3 angles, Vec3 forward, Vec3 right, Vec3 up);
// 1: the box lies in front of the plane (touching it from the front counts as
// in front), 2: behind it, 3: across it. The plane's type is not consulted. A
// sign-bits code above 7 is fatal.
int BoxOnPlaneSide(const Vec3 mins, const Vec3 maxs, const BspPlane* plane);
// The angle reduced to 0 .. 360 in steps of 360/65536 (truncated toward zero).
float Vec_AngleMod(float angle);
// Scales the vector to unit length and gives its former length; a zero vector
// stays zero and gives 0.
float Vec_Normalize(Vec3 v);

// ---- Matrices and rotation --------------------------------------------------------

// out = in1 x in2 (row-major 3x3); out may not alias an input.
void Vec_ConcatRotations(const float in1[3][3], const float in2[3][3], float out[3][3]);
// Product of two 3x4 transforms with an implied last row 0 0 0 1; out may not
// alias an input.
void Vec_ConcatTransforms(const float in1[3][4], const float in2[3][4], float out[3][4]);
// The point projected on the plane through the origin with that normal; exact
// only for a unit normal.
void Vec_ProjectPointOnPlane(Vec3 out, const Vec3 point, const Vec3 normal);
// A unit vector perpendicular to the unit vector source.
void Vec_PerpendicularVector(Vec3 out, const Vec3 source);
// The point rotated about the unit axis by the angle (counter-clockwise seen
// from the axis' tip).
void Vec_RotatePointAroundVector(Vec3 out, const Vec3 axis, const Vec3 point, float degrees);

// ---- Integer helpers -----------------------------------------------------------------

// Floor division: the remainder is never negative. A denominator that is not
// above 0 is fatal.
void FloorDivMod(double numerator, double denominator, int* quotient, int* remainder);
// Greatest common divisor of the magnitudes (the other value when one is 0;
// 2^31 wraps to INT32_MIN).
int Vec_GreatestCommonDivisor(int a, int b);
// Whole part of log2(n) for n > 0; 0 for n <= 0.
int Vec_Log2(int n);
// Reciprocal of an 8.24 value as 16.16; -1 for values below 256, saturated to
// INT32_MAX where the quotient does not fit.
int Vec_Invert24To16(int value);

// ---- Value-range log (debugging aid) ---------------------------------------------------

constexpr int VALUE_LOG_MAX_ITEMS = 1000;
constexpr int VALUE_LOG_NAME_SIZE = 128;

struct ValueLogItem {
    char name[VALUE_LOG_NAME_SIZE];
    float minimum;
    float maximum;
    float precision;  // smallest non-zero magnitude below 1 seen, 1 at first
    int count;
};

extern ValueLogItem Vec_ValueLog[VALUE_LOG_MAX_ITEMS];
extern int Vec_ValueLogCount;

// Records the value under the name ("name[index]" when index >= 0) and gives
// it back. A new name is dropped once the log is full.
float Vec_LogValue(const char* name, int index, float value);
void Vec_ClearValueLog();
// Writes the log as a text table to the file; nothing when it cannot be opened.
void Vec_WriteValueLog(const char* path);
