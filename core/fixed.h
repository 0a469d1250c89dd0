// Fixed-point arithmetic in 16.16 and 8.24: conversions, the four operations,
// rounding, square root and trigonometry. No state, no allocation; everything
// is inline because the rasteriser's inner loops use it.
//
// Sums, products and quotients keep the low 32 bits of the exact result and
// are computed in unsigned or 64-bit arithmetic, so an overflow wraps instead
// of being undefined. Conversions from floating point saturate (through
// COM_SaturateInt). A division by zero gives the largest value of the
// dividend's sign (0 for 0) instead of trapping.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/common.h"

// x stands for x / 65536.
typedef int32_t Fixed16;
// x stands for x / 16777216.
typedef int32_t Fixed24;

constexpr Fixed16 FIX16_ONE = 0x10000;
constexpr Fixed24 FIX24_ONE = 0x1000000;
constexpr int32_t FIX16_FRACTION_MASK = 0xFFFF;
constexpr int32_t FIX24_FRACTION_MASK = 0xFFFFFF;
// Pi in 16.16, truncated (205887.4).
constexpr Fixed16 FIX16_PI = 205887;

// ---- Shared helpers ----------------------------------------------------------

// Low 32 bits of a wider value, as a signed value.
constexpr int32_t Fix_Low32(int64_t value) {
    return (int32_t)(uint32_t)(uint64_t)value;
}
constexpr int32_t Fix_WrapAdd(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a + (uint32_t)b);
}
constexpr int32_t Fix_WrapSub(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a - (uint32_t)b);
}
constexpr int32_t Fix_WrapShiftLeft(int32_t value, int bits) {
    return (int32_t)((uint32_t)value << bits);
}
// Truncated quotient; the saturated value of the dividend's sign for a zero divisor.
constexpr int32_t Fix_Quotient(int64_t dividend, int64_t divisor) {
    if (divisor == 0) return dividend > 0 ? INT32_MAX : dividend < 0 ? INT32_MIN : 0;
    // The only quotient that does not fit 64 bits.
    if (divisor == -1) return Fix_Low32((int64_t)(0ULL - (uint64_t)dividend));
    return Fix_Low32(dividend / divisor);
}
constexpr int32_t Fix_Abs(int32_t x) {
    return x < 0 ? (int32_t)(0U - (uint32_t)x) : x;
}

// ---- 16.16 ---------------------------------------------------------------------

inline Fixed16 Vec_Fix16FromDouble(double d) {
    return COM_SaturateInt(d * 65536.0);
}
inline float Vec_Fix16ToFloat(Fixed16 x) {
    return (float)((double)x / 65536.0);
}
constexpr Fixed16 Vec_Fix16FromInt(int32_t n) {
    return Fix_WrapShiftLeft(n, 16);
}
// Rounds toward minus infinity.
constexpr int32_t Vec_Fix16ToInt(Fixed16 x) {
    return x >> 16;
}
constexpr Fixed16 Vec_Fix16Add(Fixed16 a, Fixed16 b) {
    return Fix_WrapAdd(a, b);
}
constexpr Fixed16 Vec_Fix16Add3(Fixed16 a, Fixed16 b, Fixed16 c) {
    return Fix_WrapAdd(Fix_WrapAdd(a, b), c);
}
constexpr Fixed16 Vec_Fix16Sub(Fixed16 a, Fixed16 b) {
    return Fix_WrapSub(a, b);
}
constexpr Fixed16 Vec_Fix16Mul(Fixed16 a, Fixed16 b) {
    return Fix_Low32(((int64_t)a * b) >> 16);
}
constexpr Fixed16 Vec_Fix16Div(Fixed16 a, Fixed16 b) {
    return Fix_Quotient((int64_t)a * 65536, b);
}
constexpr Fixed16 Vec_Fix16DivByInt(Fixed16 a, int32_t n) {
    return Fix_Quotient(a, n);
}
constexpr Fixed16 Vec_Fix16Abs(Fixed16 x) {
    return Fix_Abs(x);
}
// Toward plus infinity (negative values toward zero).
constexpr Fixed16 Vec_Fix16Ceil(Fixed16 x) {
    if ((x & FIX16_FRACTION_MASK) == 0) return x;
    if (x > 0) return Fix_WrapAdd(x & ~FIX16_FRACTION_MASK, FIX16_ONE);
    return Fix_WrapSub(0, Fix_Abs(x) & ~FIX16_FRACTION_MASK);
}
// Toward minus infinity.
constexpr Fixed16 Vec_Fix16Floor(Fixed16 x) {
    if ((x & FIX16_FRACTION_MASK) == 0) return x;
    if (x > 0) return x & ~FIX16_FRACTION_MASK;
    return Fix_WrapSub(0, Fix_WrapAdd(Fix_Abs(x) & ~FIX16_FRACTION_MASK, FIX16_ONE));
}
inline Fixed16 Vec_Fix16Sqrt(Fixed16 x) {
    return Vec_Fix16FromDouble(std::sqrt((double)Vec_Fix16ToFloat(x)));
}
constexpr Fixed16 Vec_Fix16Square(Fixed16 x) {
    return Vec_Fix16Mul(x, x);
}
constexpr Fixed16 Vec_Fix16Reciprocal(Fixed16 x) {
    return Vec_Fix16Div(FIX16_ONE, x);
}

// Arguments in radians.
inline Fixed16 Vec_Fix16Sin(Fixed16 x) {
    return Vec_Fix16FromDouble(std::sin((double)Vec_Fix16ToFloat(x)));
}
inline Fixed16 Vec_Fix16Cos(Fixed16 x) {
    return Vec_Fix16FromDouble(std::cos((double)Vec_Fix16ToFloat(x)));
}
inline Fixed16 Vec_Fix16Tan(Fixed16 x) {
    return Vec_Fix16FromDouble(std::tan((double)Vec_Fix16ToFloat(x)));
}
inline Fixed16 Vec_Fix16Atan(Fixed16 x) {
    return Vec_Fix16FromDouble(std::atan((double)Vec_Fix16ToFloat(x)));
}

// Arguments in degrees, turned into radians in fixed point first (so the
// conversion's own rounding shows: sin 90 is one unit under 1.0).
constexpr Fixed16 Vec_Fix16DegreesToRadians(Fixed16 degrees) {
    return Vec_Fix16DivByInt(Vec_Fix16Mul(degrees, FIX16_PI), 180);
}
inline Fixed16 Vec_Fix16SinDegrees(Fixed16 x) {
    return Vec_Fix16Sin(Vec_Fix16DegreesToRadians(x));
}
inline Fixed16 Vec_Fix16CosDegrees(Fixed16 x) {
    return Vec_Fix16Cos(Vec_Fix16DegreesToRadians(x));
}
inline Fixed16 Vec_Fix16TanDegrees(Fixed16 x) {
    return Vec_Fix16Tan(Vec_Fix16DegreesToRadians(x));
}
inline Fixed16 Vec_Fix16AtanDegrees(Fixed16 x) {
    return Vec_Fix16Atan(Vec_Fix16DegreesToRadians(x));
}

// ---- 8.24 ----------------------------------------------------------------------

inline Fixed24 Vec_Fix24FromDouble(double d) {
    return COM_SaturateInt(d * 16777216.0);
}
inline float Vec_Fix24ToFloat(Fixed24 x) {
    return (float)((double)x / 16777216.0);
}
constexpr Fixed24 Vec_Fix24FromInt(int32_t n) {
    return Fix_WrapShiftLeft(n, 24);
}
constexpr int32_t Vec_Fix24ToInt(Fixed24 x) {
    return x >> 24;
}
constexpr Fixed24 Vec_Fix24FromFix16(Fixed16 x) {
    return Fix_WrapShiftLeft(x, 8);
}
constexpr Fixed16 Vec_Fix24ToFix16(Fixed24 x) {
    return x >> 8;
}
constexpr Fixed24 Vec_Fix24Add(Fixed24 a, Fixed24 b) {
    return Fix_WrapAdd(a, b);
}
constexpr Fixed24 Vec_Fix24Add3(Fixed24 a, Fixed24 b, Fixed24 c) {
    return Fix_WrapAdd(Fix_WrapAdd(a, b), c);
}
constexpr Fixed24 Vec_Fix24Sub(Fixed24 a, Fixed24 b) {
    return Fix_WrapSub(a, b);
}
constexpr Fixed24 Vec_Fix24Mul(Fixed24 a, Fixed24 b) {
    return Fix_Low32(((int64_t)a * b) >> 24);
}
constexpr Fixed24 Vec_Fix24Mul2(Fixed24 a, Fixed24 b) {
    return Vec_Fix24Mul(a, b);
}
constexpr Fixed24 Vec_Fix24Div(Fixed24 a, Fixed24 b) {
    return Fix_Quotient((int64_t)a * 16777216, b);
}
constexpr Fixed24 Vec_Fix24DivByInt(Fixed24 a, int32_t n) {
    return Fix_Quotient(a, n);
}
// a divided by the 64-bit value high:low; the low 32 bits of the quotient.
constexpr int32_t Vec_Fix24DivWide(int32_t a, uint32_t divisor_low, int32_t divisor_high) {
    return Fix_Quotient(a, (int64_t)(((uint64_t)(uint32_t)divisor_high << 32) | divisor_low));
}
constexpr Fixed24 Vec_Fix24Abs(Fixed24 x) {
    return Fix_Abs(x);
}
// Positive values round up; negative ones just drop their fraction bits, which
// moves them away from zero (-1.5 gives -2.0), unlike the 16.16 ceiling.
constexpr Fixed24 Vec_Fix24Ceil(Fixed24 x) {
    if ((x & FIX24_FRACTION_MASK) == 0) return x;
    if (x > 0) return Fix_WrapAdd(x & ~FIX24_FRACTION_MASK, FIX24_ONE);
    return x & ~FIX24_FRACTION_MASK;
}
// Toward minus infinity.
constexpr Fixed24 Vec_Fix24Floor(Fixed24 x) {
    if ((x & FIX24_FRACTION_MASK) == 0) return x;
    if (x > 0) return x & ~FIX24_FRACTION_MASK;
    return Fix_WrapSub(0, Fix_WrapAdd(Fix_Abs(x) & ~FIX24_FRACTION_MASK, FIX24_ONE));
}
inline Fixed24 Vec_Fix24Sqrt(Fixed24 x) {
    return Vec_Fix24FromDouble(std::sqrt((double)Vec_Fix24ToFloat(x)));
}
constexpr Fixed24 Vec_Fix24Square(Fixed24 x) {
    return Vec_Fix24Mul(x, x);
}
constexpr Fixed24 Vec_Fix24Reciprocal(Fixed24 x) {
    return Vec_Fix24Div(FIX24_ONE, x);
}
