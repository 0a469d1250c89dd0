// Vector math: angles, the box-plane test, matrices, integer helpers and the
// value-range log.
#include "core/mathlib.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/sys.h"

// Turns view angles into direction axes, sorts boxes against planes, builds rotations from 3x3
// matrices and does a few integer calculations. The vector functions work on the caller's arrays
// and build on each other: Vec_RotatePointAroundVector gets its side axis from
// Vec_PerpendicularVector, which projects a coordinate axis and normalises it, and then multiplies
// with Vec_ConcatRotations. The value log is the shared state: Vec_LogValue fills Vec_ValueLog up
// to Vec_ValueLogCount, and Vec_WriteValueLog prints that range through a file slot. A bad sign
// code or denominator ends in Sys_FatalError.
const Vec3 Vec_Origin = {0.0f, 0.0f, 0.0f};

static constexpr double DEGREES_TO_RADIANS = 0.017453292519943295;
static constexpr double PI_DOUBLE = 3.141592653589793;

// ---- Angles, planes, normalisation ----------------------------------------------

void Vec_AngleVectors(const Vec3 angles, Vec3 forward, Vec3 right, Vec3 up) {
    // The radians are rounded to float before the double sine and cosine are taken; keeping them
    // in double would change the low bits of the results.
    float angle = (float)((double)angles[YAW] * DEGREES_TO_RADIANS);
    const float sy = (float)std::sin((double)angle);
    const float cy = (float)std::cos((double)angle);
    angle = (float)((double)angles[PITCH] * DEGREES_TO_RADIANS);
    const float sp = (float)std::sin((double)angle);
    const float cp = (float)std::cos((double)angle);
    angle = (float)((double)angles[ROLL] * DEGREES_TO_RADIANS);
    const float sr = (float)std::sin((double)angle);
    const float cr = (float)std::cos((double)angle);

    forward[0] = cp * cy;
    forward[1] = cp * sy;
    forward[2] = -sp;
    // With yaw 90 and no pitch or roll, sy is 1 and cy about 0: forward is (0, 1, 0), right is (1,
    // 0, 0) and up is (0, 0, 1), apart from rounding.
    right[0] = (-1.0f * sr * sp) * cy + (-1.0f * cr) * -sy;
    right[1] = (-1.0f * sr * sp) * sy + (-1.0f * cr) * cy;
    right[2] = -1.0f * sr * cp;
    up[0] = (cr * sp) * cy + (-sr) * -sy;
    up[1] = (cr * sp) * sy + (-sr) * cy;
    up[2] = cr * cp;
}

int BoxOnPlaneSide(const Vec3 mins, const Vec3 maxs, const BspPlane* plane) {
    const unsigned code = plane->signbits;
    // Three axes give three sign bits, so 0 to 7 are the possible codes; a larger one means the
    // plane's data is damaged.
    if (code > 7) Sys_FatalError("BoxOnPlaneSide:  Bad signbits");
    // d1 takes, on each axis, the corner that gives the larger term, d2 the smaller.
    float near_corner[3];
    float far_corner[3];
    for (int k = 0; k < 3; k++) {
        const bool negative = (code >> k) & 1;
        near_corner[k] = negative ? mins[k] : maxs[k];
        far_corner[k] = negative ? maxs[k] : mins[k];
    }
    // For normal (1, 0, 0), dist 10 and a box from x 4 to x 12, d1 is 12 and d2 is 4, so both
    // tests below hold and the result is 3.
    const float d1 = Vec_DotProduct(plane->normal, near_corner);
    const float d2 = Vec_DotProduct(plane->normal, far_corner);
    // With mins <= maxs and signbits that match the normal, d1 is at least d2, so one of the two
    // tests holds and 0 is not returned. Wrong signbits or NaN break that.
    int sides = 0;
    if (d1 >= plane->dist) sides = 1;
    if (d2 < plane->dist) sides |= 2;
    return sides;
}

float Vec_AngleMod(float angle) {
    // The mask wraps in both directions because negative integers are two's complement: -90 gives
    // -16384, masked to 49152, which is 270 degrees. The top step is 65535, so 360 itself never
    // comes out.
    const int32_t steps = COM_SaturateInt((double)angle * (65536.0 / 360.0)) & 65535;
    return (float)((360.0 / 65536.0) * steps);
}

float Vec_Normalize(Vec3 v) {
    const float length = (float)std::sqrt((double)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    // Guards the division. The squares are summed in float, so a vector as tiny as 1e-30 can
    // underflow to length 0 and is then left as it was.
    if (length != 0.0f) {
        const float inverse = 1.0f / length;
        v[0] *= inverse;
        v[1] *= inverse;
        v[2] *= inverse;
    }
    return length;
}

// ---- Matrices and rotation --------------------------------------------------------

void Vec_ConcatRotations(const float in1[3][3], const float in2[3][3], float out[3][3]) {
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            // An element is written while later ones still need the inputs, which is why out has
            // to be separate storage.
            out[i][j] = in1[i][0] * in2[0][j] + in1[i][1] * in2[1][j] + in1[i][2] * in2[2][j];
        }
    }
}

void Vec_ConcatTransforms(const float in1[3][4], const float in2[3][4], float out[3][4]) {
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            out[i][j] = in1[i][0] * in2[0][j] + in1[i][1] * in2[1][j] + in1[i][2] * in2[2][j];
        }
        // The offset of in2 is turned by in1 and then in1's own offset is added, so the product
        // applies in2 first and in1 second.
        out[i][3] = in1[i][0] * in2[0][3] + in1[i][1] * in2[1][3] + in1[i][2] * in2[2][3] + in1[i][3];
    }
}

void Vec_ProjectPointOnPlane(Vec3 out, const Vec3 point, const Vec3 normal) {
    // The normal must not be zero: its dot product would be 0, the inverse infinite and the output
    // NaN.
    const float inverse = 1.0f / Vec_DotProduct(normal, normal);
    const float d = Vec_DotProduct(normal, point) * inverse;
    Vec3 n;
    // Both d and n are finished before out is first written, so out may be the same array as point
    // or normal.
    for (int i = 0; i < 3; i++) n[i] = normal[i] * inverse;
    for (int i = 0; i < 3; i++) out[i] = point[i] - d * n[i];
}

void Vec_PerpendicularVector(Vec3 out, const Vec3 source) {
    // The axis along which the source is shortest is the furthest from parallel.
    int position = 0;
    // A unit vector has a component of at most about 0.58, so the strict test below finds an axis.
    // For (1, 0, 0) it passes over x and picks y; on a tie the earlier axis stays.
    float minimum = 1.0f;
    for (int i = 0; i < 3; i++) {
        const float magnitude = std::fabs(source[i]);
        if (magnitude < minimum) {
            position = i;
            minimum = magnitude;
        }
    }
    Vec3 axis = {0.0f, 0.0f, 0.0f};
    axis[position] = 1.0f;
    Vec_ProjectPointOnPlane(out, axis, source);
    Vec_Normalize(out);
}

void Vec_RotatePointAroundVector(Vec3 out, const Vec3 axis, const Vec3 point, float degrees) {
    Vec3 vf;
    Vec3 vr;
    Vec3 vup;
    Vec_Copy(axis, vf);
    Vec_PerpendicularVector(vr, axis);
    // The order of the operands sets the turning direction together with the signs in zrot. For
    // axis z, vr is x and vup comes out as -y.
    Vec_CrossProduct(vr, vf, vup);

    float m[3][3];
    float im[3][3];
    for (int i = 0; i < 3; i++) {
        m[i][0] = vr[i];
        m[i][1] = vup[i];
        m[i][2] = vf[i];
    }
    for (int i = 0; i < 3; i++) {
        // The columns of m are perpendicular unit vectors, so the transpose is the inverse. This
        // holds only for a unit axis.
        for (int j = 0; j < 3; j++) im[i][j] = m[j][i];
    }

    const double theta = ((double)degrees * PI_DOUBLE) / 180.0;
    const float c = (float)std::cos(theta);
    const float s = (float)std::sin(theta);
    const float zrot[3][3] = {{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}};

    float tmp[3][3];
    float rot[3][3];
    // Read from the right, the product takes the point into the axis' frame, turns it there and
    // takes it back. About z by 90 degrees, (1, 0, 0) goes to (0, 1, 0).
    Vec_ConcatRotations(m, zrot, tmp);
    Vec_ConcatRotations(tmp, im, rot);
    for (int i = 0; i < 3; i++) {
        // All of point is read for each output element, so out must not be the same array as
        // point.
        out[i] = rot[i][0] * point[0] + rot[i][1] * point[1] + rot[i][2] * point[2];
    }
}

// ---- Integer helpers -----------------------------------------------------------------

static int32_t Vec_ClampInt(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return (int32_t)value;
}

void FloorDivMod(double numerator, double denominator, int* quotient, int* remainder) {
    // NaN counts as bad as well: it would otherwise pass as a quotient of 0.
    if (!(denominator > 0.0))
        Sys_FatalError("FloorDivMod: bad denominator %d\n", COM_SaturateInt(denominator));
    int64_t q;
    int64_t r;
    if (numerator >= 0.0) {
        const double x = std::floor(numerator / denominator);
        q = COM_SaturateInt(x);
        r = COM_SaturateInt(std::floor(numerator - x * denominator));
    } else {
        // Divides the magnitude and then corrects downward: -7 by 3 gives x = 2 and r = 1,
        // adjusted to quotient -3 and remainder 2. An exact multiple such as -6 by 3 has r = 0 and
        // needs no correction.
        const double x = std::floor(-numerator / denominator);
        q = -(int64_t)COM_SaturateInt(x);
        r = COM_SaturateInt(std::floor(-numerator - x * denominator));
        if (r != 0) {
            q -= 1;
            r = (int64_t)COM_SaturateInt(denominator) - r;
        }
    }
    *quotient = Vec_ClampInt(q);
    *remainder = Vec_ClampInt(r);
}

int Vec_GreatestCommonDivisor(int a, int b) {
    // On magnitudes: with a negative operand the repeated remainders would
    // never reach 0.
    uint32_t x = a < 0 ? 0U - (uint32_t)a : (uint32_t)a;
    uint32_t y = b < 0 ? 0U - (uint32_t)b : (uint32_t)b;
    // When a is the smaller magnitude the first round merely swaps the two: 12 and 18 become 18
    // and 12, then 12 and 6, then 6 and 0.
    while (y != 0) {
        const uint32_t t = x % y;
        x = y;
        y = t;
    }
    return (int)x;
}

int Vec_Log2(int n) {
    // An arithmetic shift of a negative value never reaches 0.
    if (n <= 0) return 0;
    // Counts the halvings before 0 is reached: 10 goes to 5, 2 and 1, giving 3.
    int count = 0;
    while ((n >>= 1) != 0) count++;
    return count;
}

int Vec_Invert24To16(int value) {
    if (value < 256) return -1;
    // The constant is 2^40, the product of the scales 2^24 and 2^16, and 0.5 rounds to nearest. An
    // input of 16777216, which is 1.0, gives 65536, again 1.0.
    return COM_SaturateInt(1099511627776.0 / (double)value + 0.5);
}

// ---- Value-range log ---------------------------------------------------------------------

ValueLogItem Vec_ValueLog[VALUE_LOG_MAX_ITEMS];
int Vec_ValueLogCount = 0;

float Vec_LogValue(const char* name, int index, float value) {
    char key[VALUE_LOG_NAME_SIZE];
    // The key is cut to 127 characters, so it fits the entry's name field; longer names that agree
    // that far share one entry.
    if (index >= 0) snprintf(key, sizeof key, "%s[%d]", name, index);
    else snprintf(key, sizeof key, "%s", name);

    ValueLogItem* item = nullptr;
    for (int i = 0; i < Vec_ValueLogCount; i++) {
        if (strcmp(Vec_ValueLog[i].name, key) == 0) {
            item = &Vec_ValueLog[i];
            break;
        }
    }
    if (!item) {
        if (Vec_ValueLogCount >= VALUE_LOG_MAX_ITEMS) return value;
        item = &Vec_ValueLog[Vec_ValueLogCount++];
        memcpy(item->name, key, strlen(key) + 1);
        // Both ends start at 0, so the range includes 0 in any case: logging 5 and 7 gives a
        // minimum of 0 and a maximum of 7.
        item->minimum = 0.0f;
        item->maximum = 0.0f;
        item->precision = 1.0f;
        item->count = 0;
    }
    item->count++;
    if (value > item->maximum) item->maximum = value;
    if (value < item->minimum) item->minimum = value;
    const float magnitude = std::fabs(value);
    if (magnitude < 1.0f && magnitude != 0.0f && magnitude < item->precision) item->precision = magnitude;
    return value;
}

void Vec_ClearValueLog() {
    // Dropping the count is enough, because Vec_LogValue sets every field again when it reuses an
    // entry.
    Vec_ValueLogCount = 0;
}

static void Vec_WriteText(int slot, const char* format, ...) DEV_PRINTF(2, 3);
static void Vec_WriteText(int slot, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0) return;
    // vsnprintf returns the length the full text would have had; without the cut the write would
    // read past the end of line.
    if (length >= (int)sizeof line) length = (int)sizeof line - 1;
    Sys_WriteFile(slot, line, length);
}

void Vec_WriteValueLog(const char* path) {
    const int slot = Sys_OpenWriteFile(path);
    if (slot < 0) return;
    Vec_WriteText(slot, "ID\tMin\tMax\tPrecision\tCount\n\n");
    for (int i = 0; i < Vec_ValueLogCount; i++) {
        const ValueLogItem* item = &Vec_ValueLog[i];
        Vec_WriteText(slot, "%s:\t%f\t%f\t%e\t%d\n", item->name, (double)item->minimum, (double)item->maximum,
                      (double)item->precision, item->count);
    }
    Vec_WriteText(slot, "\nTotal items logged: %d", Vec_ValueLogCount);
    Sys_CloseFile(slot);
}
